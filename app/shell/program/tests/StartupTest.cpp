// Start-up: the system version from the file Kelvik writes (read, then
// removed), the start-up and closing lines of the diagnostic log, the
// process's file-creation mask, and the daily clean of the temp folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "CommandRunner.h"
#include "KPPrefsCore.h"
#include "WindowPositions.h"

namespace {

// Puts an application folder in the sandbox and lets a registered function, or a copied program,
// play Kelvik at the path where start-up looks for it. GetSysVersion2 runs that command, reads the
// version file it wrote and answers whether the text settled the system version;
// CheckSystemFeatures then falls back to Gestalt when it did not. The answer is cached, so a test
// that wants a second reading must call ResetSystemVersionCache first. The last two tests go
// beyond the version: one records the order of the start-up and shut-down hooks, the other moves
// the event loop's clock to reach the temp folder's clean.
struct Startup : AppTest {
  std::string app = sandbox.Root() + "/Applications/Talvane";
  std::string kelvik = app + "/SharedSupport/Kelvik";
  std::string documents = sandbox.Home() + "/Documents";
  std::string versionFile = documents + "/.MacOSXVersion";

  void SetUp() override {
    AppTest::SetUp();
    std::filesystem::create_directories(app + "/SharedSupport");
    std::filesystem::create_directories(documents);
    SetApplicationFolder(app);
  }
  void TearDown() override {
    // The registered function holds a pointer to this fixture, so it is replaced before the
    // fixture goes away.
    RegisterCommandStandIn(kelvik, nullptr);
    SetApplicationFolder("");
    AppTest::TearDown();
  }
  // Kelvik as a stand-in that writes `text` and exits with `status`.
  void FakeKelvik(const std::string& text, int status = 0) {
    // A file must exist at this path, because GetKelvikPath answers an empty string when none is
    // there.
    std::ofstream(kelvik) << "stand-in";
    // Text and status are captured by value because the function runs after FakeKelvik has
    // returned.
    RegisterCommandStandIn(kelvik, [this, text, status](const std::vector<std::string>&, const CommandOptions&) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the status is returned.
      std::ofstream(versionFile, std::ios::binary) << text;
      return status;
    });
  }
};

TEST_F(Startup, VersionTextsSetTheSystemFromTenTenOnAndLeaveOlderOnesToGestalt) {
  const struct {
    std::string text;
    bool answer;
    // The expected value is 0x10 for the major number, the minor as one hex digit, then 0: 10.10.5
    // gives 0x10A0 with the 5 dropped. A minor above 15 is held at F, so 10.16.1 gives 0x10F0.
    // 0x1068 is Gestalt's 10.6.8.
    UInt32 version;  // after CheckSystemFeatures
  } cases[] = {
      {"Version 10.10.5 (Build 14F27)", true, 0x10A0},
      {"Version 10.11 (Build 15A284)", true, 0x10B0},
      {"Version 10.16.1", true, 0x10F0},
      {"Version 10.10", false, 0x1068},  // the minor is never ended
      {"Version 10.9.5", false, 0x1068},
  };
  for (const auto& c : cases) {
    // Without this, the later cases would get the first case's cached answer.
    ResetSystemVersionCache();
    FakeKelvik(c.text);
    EXPECT_EQ(c.answer, GetSysVersion2()) << c.text;
    EXPECT_FALSE(std::filesystem::exists(versionFile)) << c.text;  // read, then removed
    CheckSystemFeatures();
    EXPECT_EQ(c.version, gSystemInfo.systemVersion) << c.text;
    EXPECT_TRUE(gSystemInfo.hasAppleEvents);
  }
}

TEST_F(Startup, ASecondCallAnswersAsTheFirstAndRunsNothingAgain) {
  FakeKelvik("Version 10.9.5");
  EXPECT_FALSE(GetSysVersion2());
  // This replacement writes no version file and exits with 9, so a call that ran it would have
  // nothing to read.
  RegisterCommandStandIn(kelvik, [](const std::vector<std::string>&, const CommandOptions&) { return 9; });
  EXPECT_FALSE(GetSysVersion2());  // not "true with nothing set"
  CheckSystemFeatures();
  EXPECT_EQ(0x1068u, gSystemInfo.systemVersion);
}

TEST_F(Startup, AVersionFileOf127BytesIsReadAndOneOf128StaysUnread) {
  std::string text = "Version 10.12 ";
  // The prefix is 14 characters long, so 113 fillers make 127 bytes and, below, 114 make 128. Its
  // trailing space ends the minor number, without which the text would be refused.
  FakeKelvik(text + std::string(127 - text.size(), 'x'));
  EXPECT_TRUE(GetSysVersion2());
  // GetSysVersion2 stores the version itself when it answers true; CheckSystemFeatures has not run
  // yet.
  EXPECT_EQ(0x10C0u, gSystemInfo.systemVersion);
  ResetSystemVersionCache();
  FakeKelvik(text + std::string(128 - text.size(), 'x'));
  EXPECT_FALSE(GetSysVersion2());
  // An oversized file is left in place with its full length, unlike one that was read.
  EXPECT_EQ(128u, std::filesystem::file_size(versionFile));
  EXPECT_NE(std::string::npos, LogText().find("is TOO BIG (> 127)"));
}

TEST_F(Startup, AFailingKelvikIsLoggedAndGestaltDecides) {
  // The text alone would give 0x10C0. The nonzero exit status is what makes it count for nothing.
  FakeKelvik("Version 10.12 (x)", 2);
  CheckSystemFeatures();
  EXPECT_EQ(0x1068u, gSystemInfo.systemVersion);
  EXPECT_NE(std::string::npos, LogText().find("from 'system' executing 'Kelvik'."));
  EXPECT_NE(std::string::npos, LogText().find("cmd: '" + kelvik + "'"));
}

// SetUp creates the SharedSupport folder but puts nothing in it, so the path is empty and the
// answer is a plain false.
TEST_F(Startup, WithoutKelvikInSharedSupportNothingRuns) {
  EXPECT_EQ("", GetKelvikPath());
  EXPECT_FALSE(GetSysVersion2());
}

TEST_F(Startup, TheRealKelvikFileIsReadAndRemoved) {
  std::filesystem::copy_file(KELVIK_PROGRAM, kelvik);
  ASSERT_EQ(kelvik, GetKelvikPath());
  EXPECT_FALSE(GetSysVersion2());  // 10.6 is left to Gestalt
  EXPECT_FALSE(std::filesystem::exists(versionFile));
  EXPECT_NE(std::string::npos, LogText().find("Mac OS X Version 10.6.8 (Build 10K549), major = 10, minor = 6."));
}

TEST_F(Startup, StartUpAndShutDownReachThePartsInOrderWriteTheirLinesAndKeepTheFileCreationMask) {
  const std::string diagnostics = sandbox.Home() + "/Desktop/Talvane Diagnostics";
  std::filesystem::create_directories(diagnostics);
  std::ofstream(diagnostics + "/logging") << "MEMORY_LOGGING_ON\nFILE_LOGGING_ON\n";
  // Doubles of the parts start-up and shut-down reach, in their order.
  static std::vector<std::string> calls;
  // The list is static so that the hooks can reach it without a capture, and is emptied in case
  // the test runs twice in one process.
  calls.clear();
  DocumentWindowsUI windows{};
  windows.installDragHandlers = []() { calls.push_back("drag on"); };
  windows.removeDragHandlers = []() { calls.push_back("drag off"); };
  windows.openMainLogWindow = []() { calls.push_back("main log"); };
  windows.closeMainLogWindow = []() { calls.push_back("main log closed"); };
  windows.initStatus = []() { calls.push_back("status"); };
  windows.openScanWindow = []() { calls.push_back("scan window"); };
  InstallDocumentWindowsUI(windows);
  RunControllerUI run{};
  run.initRunControl = []() { calls.push_back("run control"); };
  run.createWaitingListWindow = []() { calls.push_back("waiting list"); };
  InstallRunControllerUI(run);
  CompanionUI companion{};
  companion.initWendralLink = []() { calls.push_back("companion"); };
  companion.createScheduleListWindow = []() { calls.push_back("schedule list"); };
  InstallCompanionUI(companion);
  RootHelperLinkUI helper{};
  helper.quitRootHelper = []() { calls.push_back("quit helper"); };
  InstallRootHelperLinkUI(helper);
  // The mask can be read only by setting it, so this call saves the process's own mask for the
  // last line to restore.
  const mode_t mask = umask(022);
  umask(022);
  ASSERT_TRUE(Initialize());
  // Comparing whole lists also catches a hook called twice or one that should not have run.
  EXPECT_EQ((std::vector<std::string>{"run control", "drag on", "main log", "companion", "status", "waiting list",
                                      "scan window", "schedule list"}),
            calls);
  calls.clear();
  // umask returns the mask it replaces, so 022 here means Initialize left it as it was.
  EXPECT_EQ(mode_t(022), umask(022));
  const std::string started = LogText();
  for (const char* line : {"TalvaneMain:Initialize: App text encoding = 0.",
                           "TalvaneMain:InitUID: Running on Intel, system version",
                           "DenySleep:InitDenySleep: 'IORegisterForSystemPower' returned root_port = NULL"})
    EXPECT_NE(std::string::npos, started.find(line)) << line;
  EXPECT_NE(nullptr, GetMenuHandle(kWindowMenuID));
  // Window places are kept in the preferences from start-up on.
  ASSERT_EQ(noErr, SetSavedWindowPosition(0x00780050, FourCC("Tst1")));
  CloseApp();
  EXPECT_EQ((std::vector<std::string>{"quit helper", "drag off", "main log closed"}), calls);
  SetWindowPositionsFromPrefs(nullptr);
  // The preferences are opened afresh after CloseApp, so the position has to come back from what
  // was saved.
  InitPrefs(GetApplicationFolder().c_str(), PrefsAppInfo{}, 0);
  EXPECT_EQ(0x00780050u, GetSavedWindowPosition(FourCC("Tst1")));
  SaveAndClosePrefs();
  // Read from disk after the logs are closed, so it must hold the closing lines as well as the
  // start-up ones.
  const std::string file = ReadFileText(diagnostics + "/talvaneApp.log");
  for (const char* line : {"TalvaneMain:Initialize: App text encoding = 0.", "TalvaneMain:CloseApp: quitting RootHelper, ",
                           "TalvaneMain:CloseApp: closing logs, "})
    EXPECT_NE(std::string::npos, file.find(line)) << line;
  umask(mask);
}

TEST_F(Startup, TheTempFolderLosesThisUsersDayOldFilesAboutThreeSecondsAfterTheLoopStarts) {
  UseGestaltSystem();
  const std::string temp = sandbox.Path("/.talvane_tmp");
  const double now = ProcessWallSeconds();
  auto make = [&](const std::string& name, double age) {
    const std::string path = temp + "/" + name;
    std::ofstream(path) << name;
    const timespec times[2] = {{time_t(now - age), 0}, {time_t(now - age), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return path;
  };
  // Already over a day old, so only the delay before the first clean keeps it at 2.85 s; it is
  // gone by 2.95 s.
  const std::string old = make("old", 86401);
  const std::string fresh = make("fresh", 86396);  // 86,399 s old when the clean runs
  // Old enough to be cleaned, so only its owner can save it. Giving a file to another user needs
  // root; otherwise it stays this user's and is not checked.
  const std::string others = make("others", 90000);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(others.c_str(), 65534, 65534));
  }
  const std::string link = temp + "/link";
  ASSERT_EQ(0, symlink(old.c_str(), link.c_str()));
  const timespec linkTimes[2] = {{time_t(now - 90000), 0}, {time_t(now - 90000), 0}};
  // Ages the link itself, not its target, so its age cannot be what spares it.
  utimensat(AT_FDCWD, link.c_str(), linkTimes, AT_SYMLINK_NOFOLLOW);

  ASSERT_EQ(noErr, SetupPeriodicTasks());
  AdvanceEventLoopClock(2.85);
  EXPECT_TRUE(std::filesystem::exists(old));
  AdvanceEventLoopClock(0.1);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  // The link's target has just been removed, so exists(), which follows links, would answer false
  // even though the link is still there.
  EXPECT_TRUE(std::filesystem::is_symlink(link));  // a link is never cleaned
  if (root) {
    EXPECT_TRUE(std::filesystem::exists(others));  // nor another user's file
  }
  // The next clean is a day later.
  make("later", 86401);
  // The clock stands at 7.95 s after this. The file is old enough to go, but no clean is due.
  AdvanceEventLoopClock(5);
  EXPECT_TRUE(std::filesystem::exists(temp + "/later"));
}

}  // namespace
