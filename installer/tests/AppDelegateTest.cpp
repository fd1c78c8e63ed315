// The installer's start-up for the edition it carries, the instructions
// that follow the mouse over its buttons, their tool tips, and the read-me
// window, on the toolkit model with the installer's own resource file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AppDelegate.h"
#include "ImageView.h"
#include "MacMemory.h"
#include "Menus.h"
#include "MessageLog.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "UIDriver.h"

namespace fs = std::filesystem;

namespace {

// Starts the installer's delegate on a made-up SharedSupport folder and checks what the user would
// see, partly through toolkit calls and partly through the text of the driver's snapshot. A test
// first calls MakeApp to lay out an edition and then Launch, which builds the delegate from that
// folder and finishes its start-up. Clock, event loop, menus, windows, button help and log are
// shared by the whole process, so SetUp and TearDown both reset them. The resource file must be
// open before Launch, since the windows and menus come from it.
class InstallerStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearMenuBarForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
    (void)HMHideTag();
    // Puts the mouse at a known place, so that no test begins with the position an earlier hover
    // left behind.
    MoveMouseTo(Point{0, 0});
    ASSERT_EQ(noErr, OpenApplicationResources(INSTALLER_RSRC));
    support_ = sandbox_.Path("/Installer/SharedSupport");
    fs::create_directories(support_);
  }
  void TearDown() override {
    // The delegate is released before the windows, menus and resource file it was launched with
    // are taken away.
    delegate_.reset();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ClearMenuBarForTesting();
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
    CloseResFile(ApplicationResFile());
    ResetEventLoopForTesting();
    UseRealClock();
  }
  // Lays out the least an edition needs here: <app>/<app>.app/Contents with a version in
  // Info.plist and one language folder. The language folder stays empty, so only its name can tell
  // the language.
  void MakeApp(const std::string& app, const char* lproj) {
    const std::string contents = support_ + "/" + app + "/" + app + ".app/Contents";
    fs::create_directories(contents + "/Resources/" + lproj);
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleVersion</key>\n<string>6.8.2</string>\n</dict>\n</plist>\n";
  }
  // The new delegate is built before the assignment releases the old one, so a test that launches
  // twice must reset delegate_ first or both exist for a while. The window check is an EXPECT
  // because an ASSERT can't be used in a function that returns a value.
  AppDelegate& Launch() {
    delegate_ = std::make_unique<AppDelegate>(support_, sandbox_.Home(), sandbox_.Path("/Installer/Info.plist"));
    EXPECT_NE(delegate_->window(), nullptr);
    delegate_->applicationDidFinishLaunching();
    return *delegate_;
  }
  // Returns the snapshot line of one control from its key to the end of the line, or an empty
  // string when the control is not listed. The space after the number keeps id 1 from matching 10
  // or 11.
  static std::string ControlText(SInt32 id) {
    const std::string snapshot = UIDriver::Snapshot();
    const std::string key = "control 'INST' " + std::to_string(id) + " ";
    const std::size_t at = snapshot.find(key);
    return at == std::string::npos ? "" : snapshot.substr(at, snapshot.find('\n', at) - at);
  }
  static ControlRef ControlOf(WindowRef w, SInt32 id) {
    const ControlID cid{FourCC("INST"), id};
    ControlRef c = nullptr;
    (void)GetControlByID(w, &cid, &c);
    return c;
  }

  SandboxRoot sandbox_;
  std::string support_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(InstallerStartUp, WindowMenusButtonsAndToolTipsNameTheEditionCarried) {
  struct Case {
    const char* app;
    const char* lproj;
    const char* version;
    OSType creator;
  };
  // Both editions carry the same version number, so the two rounds differ in name, language folder
  // and creator.
  for (const Case& c : {Case{"Talvane", "English.lproj", "Version 6.8.2 (EN)", FourCC("Krev")},
                        Case{"Kestrane", "German.lproj", "Version 6.8.2 (DE)", FourCC("Kvet")}}) {
    SCOPED_TRACE(c.app);
    // Launch passes no edition name, only the support folder, so the first round's edition must be
    // gone before the second is laid out.
    fs::remove_all(support_);
    MakeApp(c.app, c.lproj);
    ButtonHelp::ResetForTesting();
    // Releases the first round's delegate now, since Launch would otherwise build the second while
    // the first still exists.
    delegate_.reset();
    AppDelegate& d = Launch();
    const std::string name = c.app;
    EXPECT_EQ(d.buttonHelp().appCreator, c.creator);
    EXPECT_EQ(GetWindowTitleUTF8(d.window()), name + " Installer");
    // "6.8.2" is the CFBundleVersion that MakeApp wrote, and the letters in brackets follow the
    // language folder: English.lproj gives EN and German.lproj gives DE.
    EXPECT_NE(ControlText(5).find("<" + std::string(c.version) + ">"), std::string::npos) << ControlText(5);
    EXPECT_NE(ControlText(4).find("<Click Install to install " + name + ".>"), std::string::npos);
    EXPECT_NE(ControlText(1).find("button <Install>"), std::string::npos);
    EXPECT_NE(ControlText(2).find("button <Uninstall>"), std::string::npos);
    EXPECT_EQ(d.installButton().whichButton, 1);
    EXPECT_EQ(d.uninstallButton().whichButton, 2);
    EXPECT_EQ(GetControlHelpTextUTF8(ControlOf(d.window(), 1)), "Installs " + name + " in the Applications folder");
    EXPECT_EQ(GetControlHelpTextUTF8(ControlOf(d.window(), 2)), "Removes " + name + " from the Applications folder");
    EXPECT_EQ(GetControlHelpTextUTF8(ControlOf(d.window(), 3)), "Keeps a log of the installation on your Desktop");
    // The edition's name and tagline pictures, from the installer's bundle
    // beside its resource file: the nib's for Talvane, set for Kestrane.
    const std::string bundle = fs::path(INSTALLER_RSRC).parent_path().string() + "/";
    EXPECT_EQ(d.productNameImage(), ControlOf(d.window(), 7));
    EXPECT_EQ(d.taglineImage(), ControlOf(d.window(), 8));
    EXPECT_EQ(GetImageViewFile(d.productNameImage()), bundle + name + ".png");
    EXPECT_EQ(GetImageViewFile(d.taglineImage()), bundle + name + "-tagline.png");
    // The path comparisons above would pass even if no picture had been put there, so the files
    // themselves are checked too.
    EXPECT_TRUE(fs::is_regular_file(GetImageViewFile(d.productNameImage())));
    EXPECT_TRUE(fs::is_regular_file(GetImageViewFile(d.taglineImage())));
    // The application menu without About and Preferences; Hide and Quit
    // name the edition's installer.
    MenuRef app = GetMenuHandle(kInstallerAppMenuID);
    ASSERT_NE(app, nullptr);
    // Menu items are numbered from 1, so item 9 of 9, Quit, is the last.
    EXPECT_EQ(CountMenuItems(app), 9);
    EXPECT_EQ(GetMenuItemTextUTF8(app, 5), "Hide " + name + " Installer");
    EXPECT_EQ(GetMenuItemTextUTF8(app, 9), "Quit " + name + " Installer");
    EXPECT_EQ(GetMenuItemTextUTF8(GetMenuHandle(kInstallerFileMenuID), 4), "Version History");
  }
}

TEST_F(InstallerStartUp, InstructionsFollowTheMouseIntoEachButtonAndStayWhenItLeaves) {
  MakeApp("Talvane", "English.lproj");
  AppDelegate& d = Launch();
  UIDriver driver;
  std::string out, error;
  struct Step {
    const char* hover;
    const char* instructions;
    const char* tag;  // "" none
  };
  // The steps share one window and their order matters. Empty space takes the tag away but keeps
  // the Uninstall text of the step before. The log switch, control 3, shows its own tag yet leaves
  // the Install text standing.
  const Step steps[] = {
      {"hover <Talvane Installer> 'INST' 2", "Click Uninstall to remove Talvane.",
       "tag <Removes Talvane from the Applications folder>"},
      {"hover <Talvane Installer> 200 100", "Click Uninstall to remove Talvane.", ""},  // empty space
      {"hover <Talvane Installer> 'INST' 1", "Click Install to install Talvane.",
       "tag <Installs Talvane in the Applications folder>"},
      {"hover <Talvane Installer> 'INST' 3", "Click Install to install Talvane.",
       "tag <Keeps a log of the installation on your Desktop>"},
  };
  for (const Step& s : steps) {
    // Emptied so that each step is judged by its own snapshot and not by an earlier one.
    out.clear();
    ASSERT_EQ(noErr, driver.RunScript(std::string(s.hover) + "\nsnapshot\n", &out, &error)) << error;
    EXPECT_NE(out.find("statictext <" + std::string(s.instructions) + ">"), std::string::npos) << s.hover << out;
    if (*s.tag != 0) EXPECT_NE(out.find(s.tag), std::string::npos) << s.hover << out;
    else EXPECT_EQ(out.find("\ntag <"), std::string::npos) << s.hover << out;
  }
  // 0 is neither button's number (1 and 2), and the instructions then become empty: the snapshot
  // goes from "statictext" straight to "bounds" with no <text> between them.
  d.showWhichHelp = 0;
  d.setInstallHelp();
  EXPECT_NE(ControlText(4).find("statictext bounds"), std::string::npos) << ControlText(4);
}

TEST_F(InstallerStartUp, ReturnClicksInstallOnlyWhileItIsEnabled) {
  MakeApp("Talvane", "English.lproj");
  (void)Launch();
  UIDriver driver;
  driver.PressKey('\r');
  EXPECT_NE(ControlText(1).find(" disabled"), std::string::npos) << ControlText(1);
  driver.PressKey('\r');  // the buttons are off while the flow runs
  const std::string log = MessageLogBytes();
  // The second search starts one byte past the first match, so it finds only another start of the
  // flow, which a Return on a disabled button must not cause.
  const std::size_t first = log.find("Starting install of Talvane\r");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Starting install of Talvane\r", first + 1), std::string::npos) << log;
}

TEST_F(InstallerStartUp, ClosingTheMainWindowQuitsTheInstaller) {
  MakeApp("Talvane", "English.lproj");
  AppDelegate& d = Launch();
  UIDriver driver;
  EXPECT_EQ(noErr, driver.CloseWindow("Talvane Installer"));
  EXPECT_TRUE(d.Done());
}

TEST_F(InstallerStartUp, TheReadMeWindowOpensOnceBesideTheMainWindowWithTheDocumentsStyles) {
  MakeApp("Talvane", "English.lproj");
  // The bold group closes before \par, so the bold style covers the version line alone.
  std::ofstream(support_ + "/Talvane/ReadMe.rtf") << "{\\rtf1{\\fonttbl\\f0 Helvetica;}{\\b Version 6.8.2}\\par Notes}";
  AppDelegate& d = Launch();
  d.showVersionHistory();
  ReadMeWindow* readMe = d.readMeWindow();
  ASSERT_NE(readMe, nullptr);
  ASSERT_NE(readMe->readMeWindow, nullptr);
  EXPECT_EQ(GetWindowTitleUTF8(readMe->readMeWindow), "Version History");
  Rect main{}, placed{};
  (void)GetWindowBounds(d.window(), kWindowStructureRgn, &main);
  (void)GetWindowBounds(readMe->readMeWindow, kWindowStructureRgn, &placed);
  // The new window stands 24 to the right of the main window and 24 below it, measured on the
  // outer frames.
  EXPECT_EQ(placed.left, main.left + 24);
  EXPECT_EQ(placed.top, main.top + 24);
  ASSERT_NE(readMe->textView, nullptr);
  Handle text = TEGetText(readMe->textView);
  EXPECT_EQ(std::string(*text, std::size_t(TEGetTextLength(readMe->textView))), "Version 6.8.2\rNotes");
  const std::vector<ScrpSTElement> runs = TEGetStyleRuns(readMe->textView);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].scrpFace, bold);
  // "Version 6.8.2" fills offsets 0 to 12, so the plain run begins at 13, on the carriage return
  // that \par became.
  EXPECT_EQ(runs[1].scrpStartChar, 13);
  EXPECT_EQ(runs[1].scrpFace, 0);
  // The second time only brings the same window to the front, where it is.
  MoveWindow(readMe->readMeWindow, 300, 300, false);
  // Hidden and behind the main window, the read-me window must be both shown and brought forward
  // by the second call. Its left edge staying at 300 shows that it is not placed afresh.
  HideWindow(readMe->readMeWindow);
  SelectWindow(d.window());
  d.showVersionHistory();
  EXPECT_EQ(d.readMeWindow(), readMe);
  EXPECT_EQ(FrontWindow(), readMe->readMeWindow);
  (void)GetWindowBounds(readMe->readMeWindow, kWindowContentRgn, &placed);
  EXPECT_EQ(placed.left, 300);
  // Counts by title over all windows, which would also find a second window that the delegate
  // doesn't report.
  int shown = 0;
  for (WindowRef w : GetWindowList()) shown += GetWindowTitleUTF8(w) == "Version History";
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(MessageLogBytes().find("ERROR reading"), std::string::npos);
}

TEST_F(InstallerStartUp, AMissingReadMeOpensAnEmptyWindowAndLogsReadMeWhateverTheLanguage) {
  MakeApp("Talvane", "French.lproj");
  // This file exists, yet the window stays empty: the English document does not stand in for a
  // missing French one.
  std::ofstream(support_ + "/Talvane/ReadMe.rtf") << "{\\rtf1 English}";  // not the French one
  AppDelegate& d = Launch();
  d.showVersionHistory();
  ReadMeWindow* readMe = d.readMeWindow();
  ASSERT_NE(readMe, nullptr);
  EXPECT_TRUE(readMe->isFrenchVersion);
  EXPECT_TRUE(IsWindowVisible(readMe->readMeWindow));
  EXPECT_EQ(TEGetTextLength(readMe->textView), 0);
  const std::string log = MessageLogBytes();
  // The log names 'ReadMe.rtf' although a file of that name is present, because the message keeps
  // this name for every language.
  EXPECT_NE(log.find("ERROR reading 'ReadMe.rtf' file: 'No such file or directory'\r"), std::string::npos) << log;
}

}  // namespace
