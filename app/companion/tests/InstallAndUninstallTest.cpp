// Installing and updating the companion with its launch agent (the
// commands recorded), turning it off, and the uninstall command.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "CompanionFixture.h"

namespace {

// Installs, updates, turns off and uninstalls the companion inside a test folder tree, with
// systemctl replaced by a function that stores each command line here. InstallTest lays out an
// application folder holding a companion bundle and its service file, and the tests then compare
// files, modes and the exact order of the commands. UninstallTest adds the alias that leads the
// uninstall to the bundle, and the prompts that confirm it. The prompts, the application folder,
// the process entry and QuitPending are global, so they have to be set back between tests.
std::vector<std::string> gSystemctl;

class InstallTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    gSystemctl.clear();
    // Returning 0 makes each command look successful, so the code under test goes on to its next
    // step.
    RegisterCommandStandIn("systemctl", [](const std::vector<std::string>& argv, const CommandOptions&) {
      gSystemctl.push_back(CommandLineText(argv));
      return 0;
    });
    app_ = root_.Path("/Applications/Talvane");
    // This is the version the application brings along, the 5.5 that later tests set against an
    // installed or running one.
    MakeBundle(app_ + "/SharedSupport/Wendral.app", "5.5");
    std::filesystem::create_directories(app_ + "/Resources");
    WriteText(app_ + "/Resources/local.wendral.launchWendral.service", "[Unit]\nDescription=Wendral\n");
    SetApplicationFolder(app_);
  }
  void TearDown() override {
    // The application folder and the command are global, so they are released here before the base
    // class takes its own setup down.
    RegisterCommandStandIn("systemctl", {});
    SetApplicationFolder(std::string());
    CompanionTest::TearDown();
  }
  static void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<UInt8>(text.begin(), text.end()));
  }
  // A companion bundle whose files anyone may write, as a careless archive
  // might leave them.
  static void MakeBundle(const std::string& bundle, const std::string& version) {
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    WriteText(bundle + "/Contents/Info.plist",
              "<plist><dict><key>CFBundleShortVersionString</key><string>" + version +
                  "</string><key>CFBundleSignature</key><string>Wndr</string></dict></plist>");
    WriteText(bundle + "/Contents/MacOS/Wendral", "#!/bin/sh\n");
    // Set with chmod because the process's umask would narrow the modes given at creation. The
    // install has to bring 0777 down to 0755 and 0666 down to 0644.
    chmod((bundle + "/Contents/MacOS/Wendral").c_str(), 0777);
    chmod((bundle + "/Contents/Info.plist").c_str(), 0666);
    chmod((bundle + "/Contents").c_str(), 0777);
  }
  // A missing file gives 0, so comparing a mode also proves that the file is there. Links are not
  // followed.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string AgentPath() const { return config_ + "/systemd/user/local.wendral.launchWendral.service"; }

  std::string app_;
};

TEST_F(InstallTest, AnExplicitInstallCopiesTheCompanionWithSafeModesAndLoadsItsAgent) {
  InstallWendralAlways(true, false);
  const std::string dest = root_.Path("/Applications/Wendral.app");
  EXPECT_EQ(0755u, Mode(dest));
  EXPECT_EQ(0755u, Mode(dest + "/Contents"));
  EXPECT_EQ(0644u, Mode(dest + "/Contents/Info.plist"));
  EXPECT_EQ(0755u, Mode(dest + "/Contents/MacOS/Wendral")) << "execute bits are kept, write bits for others are not";
  EXPECT_EQ(0644u, Mode(AgentPath()));
  EXPECT_EQ(0755u, Mode(config_ + "/systemd/user"));
  // The reload has to come first, since systemd does not know a new unit file until it has read
  // its folder again.
  EXPECT_EQ((std::vector<std::string>{"systemctl --user daemon-reload",
                                      "systemctl --user enable --now local.wendral.launchWendral.service"}),
            gSystemctl);
}

TEST_F(InstallTest, AnOlderRunningCompanionIsOfferedAnUpdateThatInstallsAndReloadsTheAgent) {
  // An older companion is installed and runs.
  MakeBundle(root_.Path("/Applications/Wendral.app"), "5.4");
  // The 5.5 bundle has no such file, so it can survive only if the new bundle is copied over the
  // old one.
  WriteText(root_.Path("/Applications/Wendral.app/Contents/stale file"), "old");
  WriteText(prefs_ + "/Wendral Version", "5.4");
  std::filesystem::create_directories(config_ + "/systemd/user");
  // An agent already in place is what makes the update start with a disable command.
  WriteText(AgentPath(), "[Unit]\n");
  // The prompts capture nothing, so all they record goes into statics, set afresh at the start of
  // the test.
  static bool running;
  running = true;
  // The companion counts as running through this entry, which the wait prompt takes away again.
  ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/Applications/Wendral.app"));
  static std::string offered;
  WendralPrompts prompts;
  prompts.askUpdate = [](const std::string& support, const std::string& runningText) {
    offered = support + " over " + runningText;
    return Boolean(true);
  };
  // The process goes away during the wait, as it would when the companion quits. With false
  // returned here the update carries on.
  prompts.waitForQuit = []() {
    UnregisterProcess();  // the companion quits
    running = false;
    return Boolean(false);
  };
  static int notes;
  notes = 0;
  // Counts one particular note, item 2 of list 2801. Other alerts leave the count as it is.
  prompts.noteAlert = [](SInt16 list, SInt16 item) { notes += list == 2801 && item == 2; };
  SetWendralPrompts(prompts);

  // One call goes through the whole path: compare the versions, ask, wait for the quit, replace
  // the bundle and load the agent again.
  InitWendralLink();
  EXPECT_EQ("5.5 over 5.4", offered);
  EXPECT_FALSE(running);
  EXPECT_EQ(1, notes);
  const std::string dest = root_.Path("/Applications/Wendral.app");
  EXPECT_EQ(PackVersionString("5.5"), GetWendralAppVersion(dest, nullptr));
  EXPECT_FALSE(std::filesystem::exists(dest + "/Contents/stale file")) << "the old bundle is replaced, not merged";
  // The old agent is stopped before the new one is read and started. In another order the disable
  // would hit the agent just installed.
  EXPECT_EQ((std::vector<std::string>{"systemctl --user disable --now local.wendral.launchWendral.service",
                                      "systemctl --user daemon-reload",
                                      "systemctl --user enable --now local.wendral.launchWendral.service"}),
            gSystemctl);
}

TEST_F(InstallTest, ARunningCompanionOfTheSameVersionIsLeftAlone) {
  // No bundle is installed in this test, so the running version can only come from this file.
  WriteText(prefs_ + "/Wendral Version", "5.5");
  ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/x"));
  static int asked;
  asked = 0;
  WendralPrompts prompts;
  // Counts and agrees in one expression, so a question asked by mistake would also start an
  // install and fail the checks below.
  prompts.askUpdate = [](const std::string&, const std::string&) { return Boolean(++asked > 0); };
  SetWendralPrompts(prompts);
  InitWendralLink();
  // The process entry is global and would make the companion look running to the next test.
  UnregisterProcess();
  EXPECT_EQ(0, asked);
  EXPECT_TRUE(gSystemctl.empty());
  EXPECT_FALSE(std::filesystem::exists(root_.Path("/Applications/Wendral.app")));
}

TEST_F(InstallTest, WithoutSystemdTheAgentIsAnAutostartEntryAndNoCommandLoadsIt) {
  SetWendralAgentKind(WendralAgentKind::kXdgAutostart);
  // The autostart kind takes its own file from the same resources folder, told apart by the
  // extension.
  WriteText(app_ + "/Resources/local.wendral.launchWendral.desktop", "[Desktop Entry]\nExec=/Applications/Wendral.app\n");
  EXPECT_TRUE(SetWendralToStartupWithLaunchd());
  EXPECT_EQ(0644u, Mode(config_ + "/autostart/local.wendral.launchWendral.desktop"));
  EXPECT_TRUE(gSystemctl.empty());
  // Removal follows the agent kind too, so it looks in the autostart folder and needs no command.
  UnloadAndRemoveWendralPlist();
  EXPECT_FALSE(std::filesystem::exists(config_ + "/autostart/local.wendral.launchWendral.desktop"));
}

TEST_F(InstallTest, TurningTheCompanionOffRemovesItsAgentAndLoginItems) {
  ASSERT_TRUE(SetWendralToStartupWithLaunchd());
  std::filesystem::create_directories(config_ + "/autostart");
  // To recognise this entry the quotes have to be taken off, the argument left out and the last
  // path component, My Wendral Tool.app, searched for the name instead of compared with it.
  WriteText(config_ + "/autostart/wendral.desktop", "[Desktop Entry]\nExec=\"/Applications/My Wendral Tool.app\" --hidden\n");
  WriteText(config_ + "/autostart/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
  WriteText(config_ + "/autostart/slash.desktop", "[Desktop Entry]\nExec=/Applications/Wendral.app/\n");
  // Drops the commands of the install above, leaving those of DisableWendral to compare.
  gSystemctl.clear();
  DisableWendral();
  EXPECT_FALSE(std::filesystem::exists(AgentPath()));
  EXPECT_FALSE(std::filesystem::exists(config_ + "/autostart/wendral.desktop"));
  EXPECT_TRUE(std::filesystem::exists(config_ + "/autostart/other.desktop"));
  EXPECT_TRUE(std::filesystem::exists(config_ + "/autostart/slash.desktop")) << "an empty last component is not the companion";
  EXPECT_EQ((std::vector<std::string>{"systemctl --user disable --now local.wendral.launchWendral.service",
                                      "systemctl --user daemon-reload"}),
            gSystemctl);
}

TEST_F(InstallTest, LoginItemsAreCountedReadAddedAndTheCompanionsFound) {
  EXPECT_EQ(0, CountLoginItems(LoginItemDomain::kCurrentUser));
  ASSERT_TRUE(AddLoginItem(LoginItemDomain::kCurrentUser, "/usr/bin/other", false));
  ASSERT_TRUE(AddLoginItem(LoginItemDomain::kCurrentUser, "/Applications/Wendral.app", true));
  EXPECT_FALSE(AddLoginItem(LoginItemDomain::kOther, "/usr/bin/x", false)) << "another domain is refused";
  EXPECT_FALSE(AddLoginItem(LoginItemDomain::kCurrentUser, "/bad\"path", false)) << "a quote would end the entry";
  // The two refused calls must not have left an entry behind.
  ASSERT_EQ(2, CountLoginItems(LoginItemDomain::kCurrentUser));
  // In name order: "Wendral.app.desktop" before "other.desktop".
  std::string text;
  // The properties are 1 for the path, 2 for the name and 3 for the hidden flag, and the last
  // number is the item, counted from 0. A capital W sorts before a small o, so the companion added
  // second is item 0.
  ASSERT_TRUE(GetLoginItemProperty(LoginItemDomain::kCurrentUser, 1, 0, &text));
  EXPECT_EQ("/Applications/Wendral.app", text);
  ASSERT_TRUE(GetLoginItemProperty(LoginItemDomain::kCurrentUser, 2, 0, &text));
  EXPECT_EQ("Wendral.app", text);
  ASSERT_TRUE(GetLoginItemProperty(LoginItemDomain::kCurrentUser, 3, 0, &text));
  EXPECT_EQ("true", text);
  ASSERT_TRUE(GetLoginItemProperty(LoginItemDomain::kCurrentUser, 3, 1, &text));
  EXPECT_EQ("false", text);
  EXPECT_FALSE(GetLoginItemProperty(LoginItemDomain::kCurrentUser, 1, 2, &text)) << "past the last item";
  // Starts at a value no search here returns, so the 0 below must have been written by the call.
  SInt32 index = 7;
  // The result tells how good the match is: 2 for the very path, 1 for the same name in another
  // folder and 0 for none. The index is set in each case, to -1 when nothing is found.
  EXPECT_EQ(2, FindWendralApp("/Applications/Wendral.app", &index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(1, FindWendralApp("/elsewhere/Wendral.app", &index));
  // With two items the highest index is 1, so 2 is refused and nothing is removed.
  EXPECT_FALSE(RemoveLoginItem(LoginItemDomain::kCurrentUser, 2));
  RemoveWendralAsStartupItem();
  EXPECT_EQ(0, FindWendralApp("", &index));
  EXPECT_EQ(-1, index);
  // The entry for the other program has to outlive the removal of the companion's.
  EXPECT_EQ(1, CountLoginItems(LoginItemDomain::kCurrentUser));
}

class UninstallTest : public InstallTest {
 protected:
  // The alias is made from a file reference, so the target must exist when this is called.
  void PointWendralAliasAt(const std::string& target) {
    FSRef ref{};
    Boolean isDir = false;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(target.c_str()), &ref, &isDir));
    ASSERT_EQ(noErr, MakeAppAliasFile(kWendralAliasName, ref));
  }
  // Agrees to the uninstall and keeps the text of the final note. The note goes into a static
  // member because the prompt captures nothing.
  static void Confirm() {
    WendralPrompts prompts;
    prompts.confirmUninstall = []() { return Boolean(true); };
    prompts.uninstallDone = [](const std::string& failures) { gFailures = failures; };
    SetWendralPrompts(prompts);
  }
  static inline std::string gFailures;
};

TEST_F(UninstallTest, UninstallRemovesTheCompanionItsAgentAndThePreferencesFolder) {
  InstallWendralAlways(true, false);
  const std::string bundle = root_.Path("/Applications/Wendral.app");
  ASSERT_TRUE(std::filesystem::exists(bundle));
  // Has to follow the install, which creates the bundle that the alias refers to.
  PointWendralAliasAt(bundle);
  Confirm();
  // Starts from false, so a true afterwards can only have been set by UninstallAll.
  QuitPending = false;
  EXPECT_TRUE(UninstallAll());
  EXPECT_FALSE(std::filesystem::exists(bundle));
  EXPECT_FALSE(std::filesystem::exists(AgentPath()));
  EXPECT_FALSE(std::filesystem::exists(prefs_));
  EXPECT_TRUE(std::filesystem::exists(app_)) << "the application stays";
  EXPECT_TRUE(gFailures.empty());
  EXPECT_TRUE(QuitPending);
  QuitPending = false;
  // Nothing saves the preferences back on the way out.
  gPrefsChanged = true;
  // With the changed flag set a normal save would write, and so bring back the folder just
  // removed.
  SavePrefs();
  EXPECT_FALSE(std::filesystem::exists(prefs_));
}

TEST_F(UninstallTest, AnAliasPointingElsewhereRemovesNothingButThePreferences) {
  const std::string home = root_.Home();
  const std::string precious = root_.Path("/Applications/Precious");
  std::filesystem::create_directories(precious);
  const std::string fake = home + "/Wendral.app";  // the right name, no companion inside
  std::filesystem::create_directories(fake);
  // The targets are the home folder, an unrelated folder, the folder that holds applications and a
  // folder with the right name but no companion. Each must give an error and stay, so the name
  // alone is not enough to delete something.
  for (const std::string& target : {home, precious, root_.Path("/Applications"), fake}) {
    PointWendralAliasAt(target);
    EXPECT_NE(noErr, DeleteWendral()) << target;
    EXPECT_TRUE(std::filesystem::exists(target)) << target;
  }
  Confirm();
  // The alias still points at the last target, the empty bundle. The uninstall counts as done even
  // so, and reports what it left in the final note.
  EXPECT_TRUE(UninstallAll());
  EXPECT_TRUE(std::filesystem::exists(fake));
  EXPECT_FALSE(std::filesystem::exists(prefs_));
  EXPECT_FALSE(gFailures.empty()) << "the final note lists what was left";
  QuitPending = false;
}

TEST_F(UninstallTest, ARefusedAuthenticationRemovesNothing) {
  InstallWendralAlways(true, false);
  const std::string bundle = root_.Path("/Applications/Wendral.app");
  PointWendralAliasAt(bundle);
  WendralPrompts prompts;
  prompts.confirmUninstall = []() { return Boolean(true); };
  // Bundle and preferences are both still there afterwards, so this question has to be asked
  // before the first removal.
  prompts.uninstallTorvik = []() { return Boolean(false); };
  SetWendralPrompts(prompts);
  QuitPending = false;
  EXPECT_FALSE(UninstallAll());
  EXPECT_TRUE(std::filesystem::exists(bundle));
  EXPECT_TRUE(std::filesystem::exists(prefs_));
  EXPECT_FALSE(QuitPending);
}

TEST_F(UninstallTest, CancellingRemovesNothing) {
  WendralPrompts prompts;
  prompts.confirmUninstall = []() { return Boolean(false); };
  SetWendralPrompts(prompts);
  EXPECT_FALSE(UninstallAll());
  EXPECT_TRUE(std::filesystem::exists(prefs_));
  // The flag is not set to false in this test. That holds because each test whose uninstall goes
  // through clears it at its end.
  EXPECT_FALSE(QuitPending);
}

TEST_F(UninstallTest, APreferencesFolderWithShellCharactersIsRemovedLikeAnyOther) {
  // If this path were put into a shell command, the $( ) part would run touch and the quotes would
  // split the name. The check for a file x looks for a trace of that.
  const std::string odd = config_ + "/odd $(touch x) !;|'\"";
  std::filesystem::create_directories(odd + "/inner");
  WriteText(odd + "/inner/f", "x");
  // The preferences already open are closed first, so that InitPrefs can start again in the odd
  // folder, where it uses a Velmar folder of its own.
  SaveAndClosePrefs();
  InitPrefs(odd.c_str(), odd.c_str(), PrefsAppInfo{}, Now());
  ASSERT_EQ(odd + "/Velmar", GetPrefsFolderPath());
  Confirm();
  EXPECT_TRUE(UninstallAll());
  EXPECT_FALSE(std::filesystem::exists(odd + "/Velmar"));
  EXPECT_FALSE(std::filesystem::exists(root_.Home() + "/x"));
  QuitPending = false;
}

}  // namespace
