// The TalvaneInstaller program.
//
//   TalvaneInstaller [--machine-root=<folder>] [--shared-support=<folder>] [--ui-script=<script>]
//
// Shows one window with the Install and Uninstall buttons, the instructions,
// the log switch and the two version texts, and runs the install flow on the
// event loop's timers. The edition folders, the install tool and the read-me
// documents are in the installer's SharedSupport folder: the one beside the
// program's MacOS folder unless --shared-support names one. With --ui-script
// the toolkit's driver runs the script once the window is up, and the
// installer quits after it.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ButtonHelp.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "Dialogs.h"
#include "InstallFlow.h"
#include "MacWindows.h"
#include "MachineRoot.h"
#include "Menus.h"
#include "MessageLog.h"
#include "Processes.h"
#include "UIDriver.h"
#include "WindowResources.h"

namespace {

constexpr OSType kSignature = FourCC("INST");
constexpr UInt32 kInstallCommand = FourCC("inst");
constexpr UInt32 kUninstallCommand = FourCC("unin");
constexpr UInt32 kLogCommand = FourCC("ilog");
constexpr UInt32 kCloseCommand = FourCC("clos");
constexpr UInt32 kVersionHistoryCommand = FourCC("vhis");
constexpr MenuID kFileMenuID = 129;
constexpr MenuID kEditMenuID = 130;

// The File and Edit menus, titled in the installer's texts.
void MakeMenus() {
  unsigned char title[256];
  const std::string file = InstallerText("kFileMenuTitle");
  title[0] = static_cast<unsigned char>(file.size());
  std::memcpy(title + 1, file.data(), file.size());
  MenuRef fileMenu = NewMenu(kFileMenuID, title);
  (void)AppendMenuItemTextUTF8(fileMenu, InstallerText("kInstall"), kInstallCommand);
  (void)AppendMenuItemTextUTF8(fileMenu, InstallerText("kUninstall"), kUninstallCommand);
  (void)AppendMenuItemTextUTF8(fileMenu, InstallerText("kClose"), kCloseCommand);
  (void)AppendMenuItemTextUTF8(fileMenu, InstallerText("kVersionHistory"), kVersionHistoryCommand);
  InsertMenu(fileMenu, 0);
  const std::string edit = InstallerText("kEditMenuTitle");
  title[0] = static_cast<unsigned char>(edit.size());
  std::memcpy(title + 1, edit.data(), edit.size());
  MenuRef editMenu = NewMenu(kEditMenuID, title);
  for (const char* key : {"kUndo", "kRedo", "kCut", "kCopy", "kPaste", "kSelectAll"})
    (void)AppendMenuItemTextUTF8(editMenu, InstallerText(key), 0);
  InsertMenu(editMenu, 0);
  DrawMenuBar();
}

std::string OptionValue(const std::string& arg, const std::string& name) {
  return arg.rfind(name + "=", 0) == 0 ? arg.substr(name.size() + 1) : std::string();
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

CFStringRef MakeCF(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

void SetText(ControlRef control, const std::string& text) {
  CFStringRef s = MakeCF(text);
  (void)SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof s, &s);
  CFRelease(s);
}

void SetTitle(ControlRef control, const std::string& text) {
  CFStringRef s = MakeCF(text);
  (void)SetControlTitleWithCFString(control, s);
  CFRelease(s);
}

// The main window and the flow's host on the toolkit.
class InstallerWindow : public InstallerHost {
 public:
  InstallerWindow(const std::string& support, const std::string& home, ButtonHelp& help)
      : help_(help),
        support_(support),
        flow_(*this, support, home, home + "/.config", home + "/.local/share/applications") {
    flow_.SetEdition(help.isTalvaneInstaller || help.appName == "Talvane");
    const Rect bounds{100, 100, 340, 560};
    if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window_) != noErr) return;
    CFStringRef title = MakeCF(InstallerText("kWindowTitle", help.appName));
    (void)SetWindowTitleWithCFString(window_, title);
    CFRelease(title);
    install_ = Button({180, 300, 200, 420}, InstallerText("kInstallButton"), kInstallCommand, 1);
    uninstall_ = Button({180, 40, 200, 160}, InstallerText("kUninstallButton"), kUninstallCommand, 2);
    logSwitch_ = Button({210, 40, 230, 160}, "", kLogCommand, 3);
    instructions_ = Text({120, 40, 170, 420}, 4);
    version_ = Text({20, 40, 40, 420}, 5);
    installerVersion_ = Text({40, 40, 60, 420}, 6);
    const EventTypeSpec events[] = {{kEventClassCommand, kEventProcessCommand},
                                    {kEventClassWindow, kEventWindowClose}};
    (void)InstallEventHandler(GetWindowEventTarget(window_), NewEventHandlerUPP(HandleEvent), 2, events, this,
                              nullptr);
    // Menu commands.
    (void)InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(HandleEvent), 1, events, this,
                              &appHandler_);
    ShowWindow(window_);
  }
  ~InstallerWindow() override {
    StopTimer(true);
    StopTimer(false);
    if (appHandler_) (void)RemoveEventHandler(appHandler_);
    if (readMe_) DisposeWindow(readMe_);
    if (window_) DisposeWindow(window_);
  }
  InstallFlow& Flow() { return flow_; }
  void SetVersions(const std::string& version, const std::string& installerVersion) {
    SetText(version_, version);
    SetText(installerVersion_, installerVersion);
  }
  void ShowHelp(int which) {
    if (which == 0) SetText(instructions_, "");
    else SetText(instructions_, InstallerText(which == 2 ? "kClickUninstall" : "kClickInstall", help_.appName));
  }
  bool Done() const { return done_; }

  // Opens the read-me window, or brings it forward when it is open.
  void ShowVersionHistory() {
    if (readMe_ != nullptr) {
      ShowWindow(readMe_);
      SelectWindow(readMe_);
      return;
    }
    Rect frame{};
    (void)GetWindowBounds(window_, kWindowStructureRgn, &frame);
    const Rect bounds{static_cast<SInt16>(frame.top + 24 + 22), static_cast<SInt16>(frame.left + 24),
                      static_cast<SInt16>(frame.top + 24 + 22 + 400), static_cast<SInt16>(frame.left + 24 + 500)};
    if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &readMe_) != noErr) return;
    CFStringRef title = MakeCF(InstallerText("kVersionHistoryWindowTitle"));
    (void)SetWindowTitleWithCFString(readMe_, title);
    CFRelease(title);
    ControlRef text = nullptr;
    const Rect r{10, 10, 390, 490};
    (void)CreateStaticTextControl(readMe_, &r, nullptr, nullptr, &text);
    const ControlID cid{kSignature, 10};
    (void)SetControlID(text, &cid);
    std::string bytes;
    if (LoadReadMe(help_, support_, &bytes)) SetText(text, RtfPlainText(bytes));
    ShowWindow(readMe_);
  }

  // InstallerHost
  void SetButtonsEnabled(bool enabled) override {
    for (ControlRef c : {install_, uninstall_}) (void)(enabled ? EnableControl(c) : DisableControl(c));
  }
  void SetInstructions(const std::string& text) override { SetText(instructions_, text); }
  void ShowSheet(const std::string& messageKey, const std::string& explanationKey, const std::string& caret0,
                 bool completion) override {
    CFStringRef message = MakeCF(InstallerText(messageKey, caret0.empty() ? help_.appName : caret0));
    CFStringRef explanation =
        explanationKey.empty() ? nullptr : MakeCF(InstallerText(explanationKey, caret0.empty() ? help_.appName : caret0));
    AlertStdCFStringAlertParamRec param;
    (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
    DialogRef alert = nullptr;
    if (CreateStandardAlert(completion ? kAlertNoteAlert : kAlertStopAlert, message, explanation, &param, &alert) ==
        noErr) {
      DialogItemIndex hit = 0;
      (void)RunStandardAlert(alert, nullptr, &hit);
    }
    CFRelease(message);
    if (explanation) CFRelease(explanation);
    if (completion) flow_.CompletionSheetDone();
  }
  std::string Text(const std::string& key) override { return InstallerText(key); }
  void StartTimer(bool reenable, double seconds, bool repeats) override {
    StopTimer(reenable);
    EventLoopTimerRef& timer = reenable ? reenableTimer_ : waitTimer_;
    (void)InstallEventLoopTimer(GetMainEventLoop(), seconds, repeats ? seconds : 0,
                                reenable ? FireReenable : FireWait, this, &timer);
  }
  void StopTimer(bool reenable) override {
    EventLoopTimerRef& timer = reenable ? reenableTimer_ : waitTimer_;
    if (timer) (void)RemoveEventLoopTimer(timer);
    timer = nullptr;
  }
  bool OpenApplication(const std::string& path) override {
    const std::string program = path + "/Contents/MacOS/" + help_.appName;
    pid_t pid = 0;
    return LaunchProgramWithDocument(program, "", &pid) == noErr;
  }
  void Terminate() override {
    done_ = true;
    QuitApplicationEventLoop();
  }

 private:
  ControlRef Button(Rect r, const std::string& title, UInt32 command, SInt32 id) {
    ControlRef c = nullptr;
    CFStringRef t = MakeCF(title);
    (void)CreatePushButtonControl(window_, &r, t, &c);
    CFRelease(t);
    (void)SetControlCommandID(c, command);
    const ControlID cid{kSignature, id};
    (void)SetControlID(c, &cid);
    return c;
  }
  ControlRef Text(Rect r, SInt32 id) {
    ControlRef c = nullptr;
    (void)CreateStaticTextControl(window_, &r, nullptr, nullptr, &c);
    const ControlID cid{kSignature, id};
    (void)SetControlID(c, &cid);
    return c;
  }
  static void FireReenable(EventLoopTimerRef, void* self) {
    auto* w = static_cast<InstallerWindow*>(self);
    w->reenableTimer_ = nullptr;
    w->flow_.Fire(true);
  }
  static void FireWait(EventLoopTimerRef timer, void* self) {
    auto* w = static_cast<InstallerWindow*>(self);
    (void)timer;
    w->flow_.Fire(false);
  }
  static OSStatus HandleEvent(EventHandlerCallRef, EventRef event, void* self) {
    auto* w = static_cast<InstallerWindow*>(self);
    if (GetEventClass(event) == kEventClassWindow) {
      w->Terminate();
      return noErr;
    }
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr)
      return eventNotHandledErr;
    switch (command.commandID) {
      case kInstallCommand: w->flow_.DoInstall(); return noErr;
      case kUninstallCommand: w->flow_.DoUninstall(); return noErr;
      case kCloseCommand: w->Terminate(); return noErr;
      case kVersionHistoryCommand: w->ShowVersionHistory(); return noErr;
      case kLogCommand:
        w->flow_.EnableInstallLog();
        SetTitle(w->logSwitch_, w->flow_.SaveLogAlways() ? InstallerText("kInstallLogEnabled") : "");
        return noErr;
      default: return eventNotHandledErr;
    }
  }

  ButtonHelp& help_;
  std::string support_;
  InstallFlow flow_;
  WindowRef window_ = nullptr;
  WindowRef readMe_ = nullptr;
  ControlRef install_ = nullptr, uninstall_ = nullptr, logSwitch_ = nullptr;
  ControlRef instructions_ = nullptr, version_ = nullptr, installerVersion_ = nullptr;
  EventLoopTimerRef reenableTimer_ = nullptr, waitTimer_ = nullptr;
  EventHandlerRef appHandler_ = nullptr;
  bool done_ = false;
};

int RunScript(const std::string& scriptPath) {
  std::ifstream in(scriptPath);
  if (!in) {
    std::fprintf(stderr, "TalvaneInstaller: can't read the script %s\n", scriptPath.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  UIDriver driver;
  std::string output, error;
  const OSErr err = driver.RunScript(text.str(), &output, &error);
  std::fputs(output.c_str(), stdout);
  std::fflush(stdout);
  if (err != noErr) std::fprintf(stderr, "TalvaneInstaller: script: %s\n", error.c_str());
  return err == noErr ? 0 : 1;
}

std::string HomeFolder() {
  const passwd* pw = getpwuid(getuid());
  return MachinePath(pw ? pw->pw_dir : "/");
}

}  // namespace

int main(int argc, char** argv) {
  std::string support, script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--shared-support=", 0) == 0) support = OptionValue(arg, "--shared-support");
    else if (arg.rfind("--ui-script=", 0) == 0) script = OptionValue(arg, "--ui-script");
  }
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    std::fprintf(stderr, "TalvaneInstaller: the machine root must be an existing absolute folder\n");
    return 2;
  }
  const std::string program = ProgramPath();
  const std::string macOS = program.substr(0, program.rfind('/'));
  if (support.empty()) support = macOS.substr(0, macOS.rfind('/')) + "/SharedSupport";
  if (RegisterProcess("TalvaneInstaller", kSignature, FourCC("APPL"), program) != noErr)
    std::fprintf(stderr, "TalvaneInstaller: can't receive Apple events; running without them\n");
  AllocMessageLog();
  ButtonHelp& help = ButtonHelp::Instance(support);
  std::string version;
  (void)GetAppNameAndVersion(help, support, &version);
  int status = 0;
  MakeMenus();
  {
    InstallerWindow window(support, HomeFolder(), help);
    window.SetVersions(version, InstallerVersionText(macOS.substr(0, macOS.rfind('/')) + "/Info.plist"));
    window.ShowHelp(1);
    if (!script.empty()) status = RunScript(script);
    else RunApplicationEventLoop();
    window.Flow().WillTerminate();
  }
  UnregisterProcess();
  return status;
}
