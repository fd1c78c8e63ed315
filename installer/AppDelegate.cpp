/*
 * Runs the window, menus and events of an installer, and leaves the installation itself to flow_.
 * Control passes both ways: commands and timers call flow_, and flow_ calls back here to set
 * texts, enable buttons, show alerts, start timers, launch the application and quit. The
 * constructor builds the menus and looks up the controls; applicationDidFinishLaunching must
 * follow, because it sets buttonHelp_, on which titles, tool tips and the version history depend.
 * Event handlers and timers hold a plain pointer to their object, so they are removed before it
 * goes away.
 */
#include "AppDelegate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CFString.h"
#include "Dialogs.h"
#include "IBCarbonRuntime.h"
#include "ImageView.h"
#include "MachineRoot.h"
#include "Menus.h"
#include "MessageLog.h"
#include "Processes.h"
#include "Resources.h"

namespace {

// A control is looked up by this signature together with one of the numbers below, so both must
// match the IDs given in the nib.
constexpr OSType kSignature = FourCC("INST");
constexpr SInt32 kInstallButtonID = 1;
constexpr SInt32 kUninstallButtonID = 2;
constexpr SInt32 kLogSwitchID = 3;
constexpr SInt32 kInstructionsID = 4;
constexpr SInt32 kVersionID = 5;
constexpr SInt32 kInstallerVersionID = 6;
constexpr SInt32 kProductNameImageID = 7;
constexpr SInt32 kTaglineImageID = 8;
// HandleEvent switches on these codes. The menu items made in MakeMenus carry them, except for the
// log command, which no menu item there uses.
constexpr UInt32 kInstallCommand = FourCC("inst");
constexpr UInt32 kUninstallCommand = FourCC("unin");
constexpr UInt32 kLogCommand = FourCC("ilog");
constexpr UInt32 kCloseCommand = FourCC("clos");
constexpr UInt32 kVersionHistoryCommand = FourCC("vhis");
constexpr UInt32 kQuitCommand = FourCC("quit");

// The caller owns the returned string and must release it. The text has to be valid UTF-8, since
// Core Foundation returns null for bytes it cannot convert.
CFStringRef MakeCF(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// A control that the nib did not supply is null and is skipped, so callers need no check of their
// own. The data passed is the string reference itself, hence the size of s and not of the text.
void SetText(ControlRef control, const std::string& text) {
  if (control == nullptr) return;
  CFStringRef s = MakeCF(text);
  (void)SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof s, &s);
  CFRelease(s);
}

void SetTitle(ControlRef control, const std::string& text) {
  if (control == nullptr) return;
  CFStringRef s = MakeCF(text);
  (void)SetControlTitleWithCFString(control, s);
  CFRelease(s);
}

void SetToolTip(ControlRef control, const std::string& text) {
  if (control == nullptr) return;
  HMHelpContentRec help{};
  help.content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
  help.content[kHMMinimumContentIndex].tagCFString = MakeCF(text);
  (void)HMSetControlHelpContent(control, &help);
  CFRelease(help.content[kHMMinimumContentIndex].tagCFString);
}

// Item numbers start at 1. A number past the end of the menu is ignored, so a shorter menu keeps
// its other titles.
void SetItemText(MenuRef menu, MenuItemIndex item, const std::string& text) {
  if (menu == nullptr || item == 0 || item > CountMenuItems(menu)) return;
  CFStringRef s = MakeCF(text);
  (void)SetMenuItemTextWithCFString(menu, item, s);
  CFRelease(s);
}

// NewMenu takes a Pascal string, whose length byte limits the title to 255 bytes; anything longer
// is cut. Inserting before menu 0 puts the menu after those already in the bar, so the order of
// calls is the order on screen.
MenuRef MakeMenu(MenuID id, const std::string& title) {
  unsigned char pascal[256];
  pascal[0] = static_cast<unsigned char>(std::min<std::size_t>(title.size(), 255));
  std::memcpy(pascal + 1, title.data(), pascal[0]);
  MenuRef menu = NewMenu(id, pascal);
  InsertMenu(menu, 0);
  return menu;
}

}  // namespace

// ---- CursorButton ----

CursorButton::~CursorButton() { release(); }

// Undoes createTrackingArea and forgets the control. The pointers are cleared so that a second
// call does nothing, which matters because AppDelegate calls this before it disposes of the window
// and the destructor calls it again later.
void CursorButton::release() {
  if (handler_ != nullptr) (void)RemoveEventHandler(handler_);
  if (area_ != nullptr) (void)HIViewDisposeTrackingArea(area_);
  handler_ = nullptr;
  area_ = nullptr;
  button = nullptr;
}

// The control and the delegate are borrowed. The control must be set before the tracking area is
// made, as the area is attached to it.
void CursorButton::awakeFromNib(ControlRef control, AppDelegate* delegate) {
  button = control;
  delegate_ = delegate;
  createTrackingArea();
}

void CursorButton::createTrackingArea() {
  if (button == nullptr) return;
  // A zero rectangle: the area is the button's bounds, wherever they are.
  if (HIViewNewTrackingArea(button, nullptr, 0, &area_) != noErr) return;
  // The handler receives this object's address, so the object must stay where it is until release
  // removes the handler.
  static const EventTypeSpec kTypes[] = {{kEventClassControl, kEventControlTrackingAreaEntered},
                                         {kEventClassControl, kEventControlTrackingAreaExited}};
  (void)InstallEventHandler(GetControlEventTarget(button), NewEventHandlerUPP(HandleArea), 2, kTypes, this,
                            &handler_);
}

// Moving over a button changes the help text in the window to that button's. A whichButton other
// than 2 counts as the Install button.
void CursorButton::mouseEntered() {
  if (delegate_ == nullptr) return;
  delegate_->showWhichHelp = whichButton == 2 ? 2 : 1;
  delegate_->setInstallHelp();
}

OSStatus CursorButton::HandleArea(EventHandlerCallRef, EventRef event, void* self) {
  auto* b = static_cast<CursorButton*>(self);
  // The handler is registered for two kinds of event, so one that is not an entry is an exit.
  if (GetEventKind(event) == kEventControlTrackingAreaEntered) b->mouseEntered();
  else b->mouseExited();
  return noErr;
}

// ---- AppDelegate ----

AppDelegate::AppDelegate(std::string sharedSupport, std::string home, std::string installerInfoPlist)
    : sharedSupportPath_(std::move(sharedSupport)),
      userHomeFolderPath_(std::move(home)),
      installerInfoPlist_(std::move(installerInfoPlist)),
      flow_(*this, sharedSupportPath_, userHomeFolderPath_, userHomeFolderPath_ + "/.config",
            userHomeFolderPath_ + "/.local/share/applications") {
  // The menus come first so that they exist even if the nib or the window cannot be loaded. In
  // that case the constructor returns early with a null window_, which later code has to allow
  // for.
  MakeMenus();
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("MainMenu"), &nib) != noErr) return;
  (void)CreateWindowFromNib(nib, CFSTR("MainWindow"), &window_);
  DisposeNibReference(nib);
  if (window_ == nullptr) return;
  // The lookups need window_, so they follow its creation. An ID that is not found leaves a null
  // control, which the setters above skip.
  installButton_.awakeFromNib(Control(kInstallButtonID), this);
  uninstallButton_.awakeFromNib(Control(kUninstallButtonID), this);
  installLogEnable_ = Control(kLogSwitchID);
  instructionsTextField_ = Control(kInstructionsID);
  versionLabel_ = Control(kVersionID);
  installerTextField_ = Control(kInstallerVersionID);
  productNameImage_ = Control(kProductNameImageID);
  taglineImage_ = Control(kTaglineImageID);
  // The command event must stay first in this list: the window handler registers all three
  // entries, while the application handler below passes a count of 1 and takes just that one.
  const EventTypeSpec events[] = {{kEventClassCommand, kEventProcessCommand},
                                  {kEventClassWindow, kEventWindowClose},
                                  {kEventClassKeyboard, kEventRawKeyDown}};
  (void)InstallEventHandler(GetWindowEventTarget(window_), NewEventHandlerUPP(HandleEvent), 3, events, this,
                            &windowHandler_);
  // The menu commands.
  (void)InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(HandleEvent), 1, events, this,
                            &appHandler_);
}

// Teardown goes from callbacks to the things they use: timers and handlers first, since they point
// to this object, then the buttons' tracking areas, and the window with its controls last. The
// buttons must let go before DisposeWindow, because their areas belong to controls in that window.
AppDelegate::~AppDelegate() {
  StopTimer(true);
  StopTimer(false);
  if (appHandler_ != nullptr) (void)RemoveEventHandler(appHandler_);
  if (windowHandler_ != nullptr) (void)RemoveEventHandler(windowHandler_);
  readMeWindow_.reset();
  installButton_.release();
  uninstallButton_.release();
  if (window_ != nullptr) DisposeWindow(window_);
  for (MenuID id : {kInstallerAppMenuID, kInstallerFileMenuID, kInstallerEditMenuID}) DeleteMenu(id);
}

// Returns null both when there is no window and when the window has no control with this ID.
ControlRef AppDelegate::Control(SInt32 id) const {
  const ControlID cid{kSignature, id};
  ControlRef c = nullptr;
  return window_ != nullptr && GetControlByID(window_, &cid, &c) == noErr ? c : nullptr;
}

// The menus of the main nib; removeExtraMenuItems fits the application menu
// and the item titles to the edition.
void AppDelegate::MakeMenus() {
  // The order of these eleven items matters, because removeExtraMenuItems deletes and renames them
  // by position. Quit is the one item here with a command; the others get 0.
  MenuRef app = MakeMenu(kInstallerAppMenuID, "TalvaneInstaller");
  for (const char* item : {"About TalvaneInstaller", "-", "Preferences...", "-", "Services", "-",
                           "Hide TalvaneInstaller", "Hide Others", "Show All", "-", "Quit TalvaneInstaller"})
    (void)AppendMenuItemTextUTF8(app, item, std::strcmp(item, "Quit TalvaneInstaller") == 0 ? kQuitCommand : 0);
  MenuRef file = MakeMenu(kInstallerFileMenuID, InstallerText("kFileMenuTitle"));
  (void)AppendMenuItemTextUTF8(file, "Install", kInstallCommand);
  (void)AppendMenuItemTextUTF8(file, "Uninstall", kUninstallCommand);
  (void)AppendMenuItemTextUTF8(file, "Close", kCloseCommand);
  (void)AppendMenuItemTextUTF8(file, "Version History", kVersionHistoryCommand);
  MenuRef edit = MakeMenu(kInstallerEditMenuID, InstallerText("kEditMenuTitle"));
  for (const char* item : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"})
    (void)AppendMenuItemTextUTF8(edit, item, 0);
  DrawMenuBar();
}

// The order matters: buttonHelp_ has to be set before the steps that read it, and the button
// numbers before the pointer can enter a button. The window is shown last, so it appears with its
// final titles and help text.
void AppDelegate::applicationDidFinishLaunching() {
  installButton_.whichButton = 1;
  uninstallButton_.whichButton = 2;
  showInstallerVersion();
  buttonHelp_ = &ButtonHelp::init(sharedSupportPath_);
  getAppNameAndVersion();
  removeExtraMenuItems();
  setupButtonNames();
  setupToolTips();
  showWhichHelp = 1;
  setInstallHelp();
  if (window_ != nullptr) ShowWindow(window_);
}

void AppDelegate::applicationWillTerminate() { flow_.WillTerminate(); }

void AppDelegate::getAppNameAndVersion() {
  std::string label;
  (void)GetAppNameAndVersion(*buttonHelp_, sharedSupportPath_, &label);
  SetText(versionLabel_, label);
  // Either sign is enough to select the edition: the flag, or the application name itself.
  flow_.SetEdition(buttonHelp_->isTalvaneInstaller || buttonHelp_->appName == "Talvane");
}

void AppDelegate::showInstallerVersion() { SetText(installerTextField_, InstallerVersionText(installerInfoPlist_)); }

// Fits the menus and the window title to the edition. It must run just once per set of menus,
// since a second run would delete two more items from the application menu.
void AppDelegate::removeExtraMenuItems() {
  const bool talvane = buttonHelp_->isTalvaneInstaller;
  if (MenuRef app = GetMenuHandle(kInstallerAppMenuID); app != nullptr && CountMenuItems(app) >= 3) {
    // The higher position goes first so that the lower one does not shift. Removing Preferences
    // (3) and About (1) moves Hide from position 7 to 5 and Quit from 11 to 9, the two positions
    // renamed below.
    DeleteMenuItem(app, 3);  // index 2
    DeleteMenuItem(app, 1);  // index 0
    SetItemText(app, 5, InstallerText(talvane ? "kHideTalvaneInstaller" : "kHideKestraneInstaller"));
    SetItemText(app, 9, InstallerText(talvane ? "kQuitTalvaneInstaller" : "kQuitKestraneInstaller"));
  }
  if (window_ != nullptr) {
    CFStringRef title = MakeCF(InstallerText("kWindowTitle", buttonHelp_->appName));
    (void)SetWindowTitleWithCFString(window_, title);
    CFRelease(title);
  }
  if (MenuRef file = GetMenuHandle(kInstallerFileMenuID); file != nullptr) {
    SetItemText(file, 1, InstallerText("kInstall"));
    SetItemText(file, 2, InstallerText("kUninstall"));
    SetItemText(file, 3, InstallerText("kClose"));
    SetItemText(file, 4, InstallerText("kVersionHistory"));
  }
  if (MenuRef edit = GetMenuHandle(kInstallerEditMenuID); edit != nullptr) {
    // The keys follow the order in which MakeMenus added the items, so the position simply counts
    // up from 1.
    MenuItemIndex i = 1;
    for (const char* key : {"kUndo", "kRedo", "kCut", "kCopy", "kPaste", "kSelectAll"}) SetItemText(edit, i++, InstallerText(key));
  }
}

// A picture of the installer's bundle: a file beside its resource file.
static std::string BundleImagePath(const std::string& name) {
  std::string resources;
  bool dataFork = false;
  // If the resource file cannot be located, the bare name is returned and the picture is looked up
  // relative to the current folder.
  if (GetResourceFilePath(ApplicationResFile(), &resources, &dataFork) != noErr) return name;
  // Keeps the path up to and including its last slash, so "/a/b.rsrc" gives "/a/" plus the name.
  // Without a slash, npos + 1 wraps to 0 and the prefix is empty.
  return resources.substr(0, resources.rfind('/') + 1) + name;
}

void AppDelegate::setupButtonNames() {
  // The pictures from the nib stay for one edition and are replaced for the other.
  if (!buttonHelp_->isTalvaneInstaller) {
    (void)SetImageViewFile(productNameImage_, BundleImagePath("Kestrane.png"));
    (void)SetImageViewFile(taglineImage_, BundleImagePath("Kestrane-tagline.png"));
  }
  SetTitle(installButton_.button, InstallerText("kInstallButton"));
  SetTitle(uninstallButton_.button, InstallerText("kUninstallButton"));
}

void AppDelegate::setupToolTips() {
  SetToolTip(uninstallButton_.button, InstallerText("kUninstallButtonToolTip", buttonHelp_->appName));
  SetToolTip(installButton_.button, InstallerText("kInstallButtonToolTip", buttonHelp_->appName));
  SetToolTip(installLogEnable_, InstallerText("kEnableInstallLogToolTip", buttonHelp_->appName));
}

// Chooses the text by showWhichHelp: 0 clears the field, 2 explains Uninstall, any other value
// explains Install. It copes with a null buttonHelp_ because a button can report the pointer
// before launching has finished.
void AppDelegate::setInstallHelp() {
  if (showWhichHelp == 0) {
    SetText(instructionsTextField_, "");
    return;
  }
  const std::string text =
      InstallerText(showWhichHelp == 2 ? "kClickUninstall" : "kClickInstall", buttonHelp_ ? buttonHelp_->appName : "");
  // An empty result leaves the previous instructions in place instead of blanking them.
  if (!text.empty()) SetText(instructionsTextField_, text);
}

// The window is created at the first request and kept, so later requests just show it again. Its
// edition, language and parent frame are set before the first showWindow; the frame stays all zero
// when there is no main window.
void AppDelegate::showVersionHistory() {
  if (readMeWindow_ != nullptr) {
    readMeWindow_->showWindow();
    return;
  }
  Rect frame{};
  if (window_ != nullptr) (void)GetWindowBounds(window_, kWindowStructureRgn, &frame);
  readMeWindow_ = std::make_unique<ReadMeWindow>("ReadMeWindow", sharedSupportPath_);
  readMeWindow_->isTalvaneInstaller = buttonHelp_->isTalvaneInstaller;
  readMeWindow_->isFrenchVersion = buttonHelp_->isFrenchVersion;
  readMeWindow_->isGermanVersion = buttonHelp_->isGermanVersion;
  readMeWindow_->isJapaneseVersion = buttonHelp_->isJapaneseVersion;
  readMeWindow_->parentFrame = frame;
  readMeWindow_->showWindow();
}

// ---- InstallerHost ----

void AppDelegate::SetButtonsEnabled(bool enabled) {
  for (ControlRef c : {installButton_.button, uninstallButton_.button})
    if (c != nullptr) (void)(enabled ? EnableControl(c) : DisableControl(c));
}

void AppDelegate::SetInstructions(const std::string& text) { SetText(instructionsTextField_, text); }

// Shows a message and waits until the user dismisses it. An empty caret0 means that the
// application's name is put into the texts. Despite the name, this is a modal alert and not a
// sheet attached to the window.
void AppDelegate::ShowSheet(const std::string& messageKey, const std::string& explanationKey, const std::string& caret0,
                            bool completion) {
  const std::string name = caret0.empty() ? flow_.AppName() : caret0;
  CFStringRef message = MakeCF(InstallerText(messageKey, name));
  // An empty key gives a null explanation, which shows the message alone, and the release below is
  // guarded for it.
  CFStringRef explanation = explanationKey.empty() ? nullptr : MakeCF(InstallerText(explanationKey, name));
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  CFStringRef ok = MakeCF(InstallerText("OK"));
  // The parameter record just refers to this string, so it is released after the alert has run and
  // not before.
  param.defaultText = ok;
  DialogRef alert = nullptr;
  if (CreateStandardAlert(completion ? kAlertNoteAlert : kAlertStopAlert, message, explanation, &param, &alert) ==
      noErr) {
    DialogItemIndex hit = 0;
    (void)RunStandardAlert(alert, nullptr, &hit);
  }
  CFRelease(ok);
  CFRelease(message);
  if (explanation != nullptr) CFRelease(explanation);
  // This comes after the alert and the releases, and also when the alert could not be created, so
  // the flow goes on in either case.
  if (completion) flow_.CompletionSheetDone();
}

std::string AppDelegate::Text(const std::string& key) { return InstallerText(key); }

// There is one timer of each kind. The old one is stopped first, because overwriting its reference
// would leave it running with no way to remove it. An interval of 0 makes the timer fire once;
// otherwise it repeats at the same spacing as the first delay.
void AppDelegate::StartTimer(bool reenable, double seconds, bool repeats) {
  StopTimer(reenable);
  EventLoopTimerRef& timer = reenable ? reenableTimer_ : waitTimer_;
  (void)InstallEventLoopTimer(GetMainEventLoop(), seconds, repeats ? seconds : 0, reenable ? FireReenable : FireWait,
                              this, &timer);
}

// Clears the reference after removal, so stopping a timer that is not running does nothing.
void AppDelegate::StopTimer(bool reenable) {
  EventLoopTimerRef& timer = reenable ? reenableTimer_ : waitTimer_;
  if (timer != nullptr) (void)RemoveEventLoopTimer(timer);
  timer = nullptr;
}

// Builds the path of the program inside the bundle: "/x/A.app" with the application name "A" gives
// "/x/A.app/Contents/MacOS/A". The result tells whether the launch succeeded; the process ID is
// not kept.
bool AppDelegate::OpenApplication(const std::string& path) {
  const std::string program = path + "/Contents/MacOS/" + flow_.AppName();
  pid_t pid = 0;
  return LaunchProgramWithDocument(program, "", &pid) == noErr;
}

void AppDelegate::Terminate() {
  done_ = true;
  QuitApplicationEventLoop();
}

void AppDelegate::FireReenable(EventLoopTimerRef, void* self) {
  auto* d = static_cast<AppDelegate*>(self);
  // The reference is cleared before flow_ is called, because the flow may start a new timer of
  // this kind, and clearing afterwards would lose that one.
  d->reenableTimer_ = nullptr;  // a one-shot timer is gone once it fired
  d->flow_.Fire(true);
}

// The reference is kept here because this timer may repeat; it is StopTimer that ends it.
void AppDelegate::FireWait(EventLoopTimerRef, void* self) { static_cast<AppDelegate*>(self)->flow_.Fire(false); }

// Serves both the window and the application target. Returning eventNotHandledErr passes an event
// on to the next handler, so it is used for whatever is not dealt with here.
OSStatus AppDelegate::HandleEvent(EventHandlerCallRef, EventRef event, void* self) {
  auto* d = static_cast<AppDelegate*>(self);
  if (GetEventClass(event) == kEventClassWindow) {
    d->Terminate();  // closing the main window quits the installer
    return noErr;
  }
  if (GetEventClass(event) == kEventClassKeyboard) {
    // Return (or Enter) is the Install button's key equivalent.
    char key = 0;
    if (GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key) != noErr ||
        (key != '\r' && key != 3))
      return eventNotHandledErr;
    ControlRef install = d->installButton_.button;
    // The key does what a click would do: nothing while the button is disabled or hidden. The key
    // press counts as handled even then, so it goes no further.
    if (install != nullptr && IsControlEnabled(install) && IsControlVisible(install)) d->flow_.DoInstall();
    return noErr;
  }
  HICommand command;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
      noErr)
    return eventNotHandledErr;
  switch (command.commandID) {
    case kInstallCommand: d->flow_.DoInstall(); return noErr;
    case kUninstallCommand: d->flow_.DoUninstall(); return noErr;
    case kCloseCommand:
    // Close and Quit both end the program, in line with closing the window.
    case kQuitCommand: d->Terminate(); return noErr;
    case kVersionHistoryCommand: d->showVersionHistory(); return noErr;
    case kLogCommand:
      // The setting is changed first, so the title and the switch value below show the new state.
      // The title is empty while the log is off.
      d->flow_.EnableInstallLog();
      SetTitle(d->installLogEnable_, d->flow_.SaveLogAlways() ? InstallerText("kInstallLogEnabled") : "");
      if (d->installLogEnable_ != nullptr) SetControl32BitValue(d->installLogEnable_, d->flow_.SaveLogAlways() ? 1 : 0);
      return noErr;
    default: return eventNotHandledErr;
  }
}
