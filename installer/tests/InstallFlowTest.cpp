// The installer's flow driven step by step: its timers are fired by the test,
// the authority runs the real install tool at once, as root, in a sandbox root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppProcess.h"
#include "Authority.h"
#include "CommandRunner.h"
#include "DockFavorites.h"
#include "InstallFlow.h"
#include "MachineRoot.h"
#include "MessageLog.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Replaces the flow's window and its privileged launcher with recorders, so that a test can step
// through the phases and look at the state between them. RecordingHost keeps what the flow asks of
// it, TestAuthority keeps the tool's arguments and may run it, and the fixture hands the host and
// sandbox folders to a new InstallFlow. After DoInstall or DoUninstall one Fire(false) starts the
// tool; later ones poll for the done file, then for the Dock or the opened application. With
// authority_.run off, the test writes the done file itself. The last tests call the favourites,
// desktop entry and process search functions directly.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One ShowSheet call as received. The message is a text key such as kBGInstallerError, not the
// wording shown to the user; caret0 is the text passed along with it.
struct Sheet {
  std::string message, explanation, caret0;
  bool completion;
};

class RecordingHost : public InstallerHost {
 public:
  void SetButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
  void SetInstructions(const std::string& text) override { instructions.push_back(text); }
  void ShowSheet(const std::string& m, const std::string& e, const std::string& c, bool completion) override {
    sheets.push_back({m, e, c, completion});
  }
  std::string Text(const std::string& key) override { return key + " ^0"; }
  // Only flags change here and no time passes, so a timer goes off when the test calls Fire. The
  // interval and repeat setting are kept for the wait timer alone, which serves the start, the
  // tool, the Dock and the launched application in turn.
  void StartTimer(bool reenable, double seconds, bool repeats) override {
    (reenable ? reenableRunning : waitRunning) = true;
    if (!reenable) {
      waitSeconds = seconds;
      waitRepeats = repeats;
    }
  }
  void StopTimer(bool reenable) override { (reenable ? reenableRunning : waitRunning) = false; }
  // Reports success without starting anything, so a flow that waits for the application afterwards
  // will not find it running.
  bool OpenApplication(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  void Terminate() override { terminated = true; }

  bool buttonsEnabled = true;
  std::vector<std::string> instructions;
  std::vector<Sheet> sheets;
  bool reenableRunning = false, waitRunning = false, waitRepeats = false;
  double waitSeconds = 0;
  std::vector<std::string> opened;
  bool terminated = false;
};

// Grants or refuses the right; runs the tool at once (or only records it).
class TestAuthority : public Authority {
 public:
  OSStatus CopyRights(bool) override { return grant ? errAuthorizationSuccess : errAuthorizationCanceled; }
  // The tool's own exit status is dropped and success is returned, because success here means only
  // that the tool was started. The flow learns the outcome from the done file.
  OSStatus ExecuteWithPrivileges(const std::string& tool, const std::vector<std::string>& args, int*) override {
    calls.push_back(args);
    // The arguments are already recorded at this point, so a test can check them, or play the
    // tool's part, without root.
    if (!run) return errAuthorizationSuccess;
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOptions options;
    options.stderrPath = "/dev/null";
    (void)RunCommand(argv, options);
    return errAuthorizationSuccess;
  }
  bool grant = true;
  bool run = true;
  std::vector<std::vector<std::string>> calls;
};

class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageLog();
    // The authority is set globally but lives in this fixture, so TearDown has to clear it before
    // the object goes away.
    SetAuthority(&authority_);
    support_ = sandbox_.Path("/Installer/SharedSupport");
    home_ = sandbox_.Home();
    fs::create_directories(home_ + "/Desktop");
    fs::create_directories(home_ + "/.config");
    fs::create_directories(home_ + "/.local/share/applications");
    const std::string bundle = support_ + "/Talvane/Talvane.app/Contents";
    for (const char* d : {"/MacOS", "/SharedSupport/Wendral.app/Contents/MacOS",
                          "/SharedSupport/TalvaneHelper.app/Contents/MacOS"})
      fs::create_directories(bundle + d);
    fs::create_directories(support_ + "/Talvane/Notes");
    for (const char* f : {"/MacOS/Talvane", "/MacOS/Torvik", "/MacOS/Pellam",
                          "/SharedSupport/Wendral.app/Contents/MacOS/Wendral",
                          "/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper"})
      std::ofstream(bundle + f) << "program";
    // The real tool sits beside the Talvane folder, not in it. Removing this copy is how a later
    // test gets the missing-helper errors.
    fs::copy_file(TOOL_PROGRAM, support_ + "/install_talvane");
  }
  void TearDown() override {
    SetAuthority(nullptr);
    ResetMessageLog();
  }
  // Each call gives a flow with fresh state over the same host, home and support folders, so files
  // left by an earlier flow are still there for the next.
  InstallFlow MakeFlow() {
    return InstallFlow(host_, support_, home_, home_ + "/.config", home_ + "/.local/share/applications");
  }
  void WriteDone(const std::string& bytes) { std::ofstream(home_ + "/.talvane_installer_done") << bytes; }

  SandboxRoot sandbox_;
  TestAuthority authority_;
  RecordingHost host_;
  std::string support_, home_;
};

TEST_F(InstallFlowTest, InstallWithNoRunningCopyRunsTheToolUpdatesTheDockAndShowsCompletion) {
  if (geteuid() != 0) GTEST_SKIP() << "the install tool runs as root";
  InstallFlow flow = MakeFlow();
  // Called before the install starts, so that the tool's log is gathered into the installer's own;
  // the checks on both log files below depend on it.
  flow.EnableInstallLog();
  flow.DoInstall();
  EXPECT_FALSE(host_.buttonsEnabled);
  EXPECT_TRUE(host_.reenableRunning);
  flow.Fire(false);  // start timer: no running copy, the tool runs
  ASSERT_EQ(authority_.calls.size(), 1u);
  // The source and target are paths inside the machine root, with the sandbox prefix taken off,
  // because the root itself is passed once in the first argument.
  const std::vector<std::string> expected{"--machine-root=" + sandbox_.Root(), MacPathFromHostPath(home_),
                                          "/Installer/SharedSupport/Talvane", "/Applications", "vs"};
  EXPECT_EQ(authority_.calls[0], expected);
  EXPECT_TRUE(host_.instructions.empty());  // the waiting text never shows
  // The count is now that of the wait for the tool: 200 polls before the flow gives up.
  EXPECT_EQ(flow.WaitTimeoutCount(), 200);
  // The tool ran to its end inside the previous Fire, so a single poll finds its result, removes
  // the file, updates the Dock's list and shows the sheet.
  flow.Fire(false);  // tool wait: the done file is there
  EXPECT_EQ(flow.DoneFileResult(), 0);
  EXPECT_FALSE(fs::exists(flow.DoneFilePath()));
  ASSERT_EQ(host_.sheets.size(), 1u);
  EXPECT_EQ(host_.sheets[0].message, "kInstallationComplete");
  EXPECT_TRUE(host_.sheets[0].completion);

  EXPECT_EQ(Bytes(home_ + "/.config/dock-favorites"), "Talvane\t/Applications/Talvane/Talvane.app\n");
  const std::string entry = Bytes(home_ + "/.local/share/applications/Talvane.desktop");
  // The desktop entry holds the full host path, sandbox included, while the favourites list above
  // holds the path inside the machine root.
  EXPECT_NE(entry.find("Exec=\"" + sandbox_.Path("/Applications/Talvane/Talvane.app/Contents/MacOS/Talvane") + "\"\n"),
            std::string::npos);
  // The log switch: the installer's log holds the tool's.
  const std::string log = Bytes(home_ + "/Desktop/Talvane Install Log.txt");
  EXPECT_NE(log.find("--- BG INSTALL LOG ---\rinstall_talvane version 1.0.3\r"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ + "/Desktop/install_talvane log.txt"));

  flow.CompletionSheetDone();
  ASSERT_EQ(host_.opened.size(), 1u);
  EXPECT_EQ(host_.opened[0], sandbox_.Path("/Applications/Talvane/Talvane.app"));
  // The wait must end within 50 polls, and an application that never appears counts as an
  // installer error even though the installation itself worked.
  for (int i = 0; i < 50; ++i) flow.Fire(false);  // the application never shows up
  EXPECT_TRUE(host_.terminated);
  EXPECT_EQ(flow.InstallerError(), 1u);
}

TEST_F(InstallFlowTest, StaleOrShortDoneFilesAreFailuresNeverSuccess) {
  authority_.run = false;
  InstallFlow flow = MakeFlow();
  // Four zero bytes stand for success, so an old file taken for the new result would report an
  // install that never happened. The length is given because a plain C string would end at the
  // first zero byte.
  WriteDone(std::string("\0\0\0\0", 4));  // left by an earlier run
  flow.DoInstall();
  flow.Fire(false);
  EXPECT_FALSE(fs::exists(flow.DoneFilePath()));
  // The old file is gone and the recorded-only tool writes none, so this poll finds nothing and
  // the wait goes on.
  flow.Fire(false);
  EXPECT_TRUE(host_.sheets.empty());  // still waiting
  // Both bytes are zero on purpose: a reader that filled only part of a zeroed number would see 0
  // and call it success.
  WriteDone(std::string("\0\0", 2));  // short
  flow.Fire(false);
  EXPECT_EQ(flow.DoneFileResult(), -1);
  ASSERT_EQ(host_.sheets.size(), 1u);
  EXPECT_EQ(host_.sheets[0].message, "kBGInstallerError");
  EXPECT_EQ(host_.sheets[0].caret0, "Talvane Install Log.txt");
  EXPECT_FALSE(host_.buttonsEnabled);  // until the re-enable timer
  // Passing true fires the other timer, the one that gives the buttons back after a failure.
  flow.Fire(true);
  EXPECT_TRUE(host_.buttonsEnabled);

  // After a success, a second attempt's short file still counts as failure.
  WriteDone(std::string("\0\0\0\0", 4));
  InstallFlow second = MakeFlow();
  second.DoInstall();
  second.Fire(false);
  WriteDone(std::string("\0\0\0\0", 4));
  second.Fire(false);
  EXPECT_EQ(second.DoneFileResult(), 0);
  // The same flow is used again, so its result still holds 0 from the install. The one-byte file
  // must replace that with -1 instead of leaving the old success in place.
  second.DoUninstall();
  second.Fire(false);
  WriteDone("x");
  second.Fire(false);
  EXPECT_EQ(second.DoneFileResult(), -1);
  EXPECT_NE(MessageLogBytes().find("\r---\r"), std::string::npos);
}

TEST_F(InstallFlowTest, PrivilegedRunFailuresReportAsThePartsTableSays) {
  struct Case {
    bool grant;
    bool removeTool;
    bool uninstall;
    const char* sheet;  // "" for none
    std::uint32_t error;
    const char* line;
  };
  // A cancelled authorization is no error and shows no sheet. A missing tool gives result 1 in
  // both directions, but only the install sets the installer's error; the uninstall leaves it 0.
  const Case cases[] = {
      {false, false, false, "", 0, "User cancelled running install helper.\r"},
      {true, true, false, "kCantFindHelperAppInstall", 1, "ci: result from RunInstallHelper = 1.\r"},
      {true, true, true, "kCantFindHelperAppUninstall", 0, "ci: result from RunHelperToUninstall = 1.\r"},
  };
  for (const Case& c : cases) {
    ResetMessageLog();
    // The host is assigned in place, which clears the sheets and flags left by the row before.
    host_ = RecordingHost();
    authority_.grant = c.grant;
    authority_.run = false;
    // The rows share one sandbox, so the tool removed in the second row is still gone in the
    // third, where fs::remove finds nothing and returns false.
    if (c.removeTool) fs::remove(support_ + "/install_talvane");
    InstallFlow flow = MakeFlow();
    if (c.uninstall) flow.DoUninstall(); else flow.DoInstall();
    flow.Fire(false);
    EXPECT_TRUE(host_.buttonsEnabled) << c.line;
    EXPECT_EQ(flow.InstallerError(), c.error) << c.line;
    EXPECT_EQ(host_.sheets.empty() ? std::string() : host_.sheets[0].message, c.sheet) << c.line;
    EXPECT_NE(MessageLogBytes().find(c.line), std::string::npos) << c.line;
  }
}

TEST_F(InstallFlowTest, ToolThatNeverFinishesTimesOutAfterTwoHundredPolls) {
  authority_.run = false;
  InstallFlow flow = MakeFlow();
  flow.DoInstall();
  flow.Fire(false);
  // The Fire above started the tool and is not a poll. These 199 leave one of the 200 polls, and
  // the next Fire uses it up.
  for (int i = 0; i < 199; ++i) flow.Fire(false);
  EXPECT_TRUE(host_.sheets.empty());
  flow.Fire(false);
  ASSERT_EQ(host_.sheets.size(), 1u);
  EXPECT_EQ(host_.sheets[0].message, "kInstallHelperDidntFinish");
  EXPECT_EQ(flow.InstallerError(), 1u);
  // EnableInstallLog was not called here, yet the log must be on the Desktop once the flow has
  // been told of the end, so that a timeout leaves a trace.
  flow.WillTerminate();
  EXPECT_NE(Bytes(home_ + "/Desktop/Talvane Install Log.txt").find("timed out waiting for installer helper"),
            std::string::npos);
}

// The Dock's restart is the desktop's database of applications brought up to
// date, through the command runner; where that can't run, a line says so.
TEST_F(InstallFlowTest, DockUpdateRefreshesTheDesktopDatabaseAfterEditingTheFavourites) {
  struct Case {
    int status;         // what the runner reports
    bool noToolLine;    // the log says the desktop reads the entries itself
  };
  for (const Case c : {Case{0, false}, Case{-1, true}}) {
    ResetMessageLog();
    host_ = RecordingHost();
    authority_.run = false;
    std::vector<std::vector<std::string>> commands;
    bool listWrittenFirst = false;
    // The recorder takes the place of running the command and returns the row's status. It holds
    // references to the locals of this pass, so the previous recorder must be put back before they
    // go out of scope.
    const CommandRecorder previous = SetCommandRecorder([&](const std::vector<std::string>& argv, const CommandOptions&) {
      commands.push_back(argv);
      // Looks at the moment the command is issued: refreshing the desktop before the list exists
      // would make it read the old state.
      listWrittenFirst = fs::exists(home_ + "/.config/dock-favorites");
      return c.status;
    });
    // A list left by the first row would make listWrittenFirst true without any edit, and the log
    // would no longer say that the app was not found.
    fs::remove(home_ + "/.config/dock-favorites");
    InstallFlow flow = MakeFlow();
    flow.DoInstall();
    flow.Fire(false);  // the tool is started (recorded only)
    WriteDone(std::string("\0\0\0\0", 4));
    flow.Fire(false);  // done: the Dock is not running, the favourites are edited at once
    (void)SetCommandRecorder(previous);
    const std::vector<std::vector<std::string>> expected{
        {"update-desktop-database", "-q", home_ + "/.local/share/applications"}};
    EXPECT_EQ(commands, expected);
    EXPECT_TRUE(listWrittenFirst);
    const std::string log = MessageLogBytes();
    EXPECT_NE(log.find("Dock is not running, proceed directly to update dock prefs,\r"
                       "App was not found in the dock prefs, adding app to dock prefs.\r"
                       "Telling Dock to activate...\r"),
              std::string::npos)
        << log;
    // Compares two truth values, so the line must appear when the command can't run (-1) and must
    // be absent when it returned 0.
    EXPECT_EQ(log.find("no desktop database to update") != std::string::npos, c.noToolLine) << log;
    ASSERT_EQ(host_.sheets.size(), 1u);
    EXPECT_EQ(host_.sheets[0].message, "kInstallationComplete");
    EXPECT_FALSE(host_.waitRunning);
  }
}

// A Dock that ignores the quit: after 300 polls the completion sheet
// follows, with the favourites untouched and the desktop not asked again.
TEST_F(InstallFlowTest, DockThatWontQuitLeavesTheFavouritesAloneAndCompletes) {
  const std::string command = std::string("'") + RUNNING_COPY_PROGRAM + "' --machine-root=" + sandbox_.Root() +
                              " 60 Dock dock";
  FILE* dock = popen(command.c_str(), "r");
  ASSERT_NE(dock, nullptr);
  char line[64] = {0};
  // Reading the ready line blocks until the helper is up, so the flow can't look for the Dock too
  // early. The line also gives the process ID, which popen doesn't.
  ASSERT_NE(std::fgets(line, sizeof line, dock), nullptr);
  int pid = 0;
  ASSERT_EQ(std::sscanf(line, "ready %d", &pid), 1) << line;
  authority_.run = false;
  std::vector<std::vector<std::string>> commands;
  const CommandRecorder previous = SetCommandRecorder([&](const std::vector<std::string>& argv, const CommandOptions&) {
    commands.push_back(argv);
    return 0;
  });
  InstallFlow flow = MakeFlow();
  flow.DoInstall();
  flow.Fire(false);
  WriteDone(std::string("\0\0\0\0", 4));
  flow.Fire(false);  // done: the Dock is asked to quit
  // 300 polls of 0.01 seconds make a wait of about three seconds before the flow stops waiting for
  // the Dock.
  EXPECT_EQ(flow.WaitTimeoutCount(), 300);
  EXPECT_DOUBLE_EQ(host_.waitSeconds, 0.01);
  for (int i = 0; i < 299; ++i) flow.Fire(false);
  EXPECT_TRUE(host_.sheets.empty());
  flow.Fire(false);
  (void)SetCommandRecorder(previous);
  // The signal must come before pclose, which waits for the helper to end, and both come before
  // the ASSERT below, which could leave the test early with the helper still running.
  kill(pid, SIGTERM);
  pclose(dock);
  ASSERT_EQ(host_.sheets.size(), 1u);
  EXPECT_EQ(host_.sheets[0].message, "kInstallationComplete");
  EXPECT_FALSE(fs::exists(home_ + "/.config/dock-favorites"));
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(host_.waitRunning);
}

TEST(DockFavorites, EditsFollowTheLabelAndKeepPositions) {
  SandboxRoot sandbox;
  const std::string prefs = sandbox.Path("/Library");
  const std::string file = prefs + "/dock-favorites";
  struct Case {
    std::string before;
    bool uninstall;
    std::string after;
  };
  // Only the first entry with the exact label is touched: its path is corrected on install and the
  // entry is dropped on uninstall, while a second one stays. A trailing slash counts as the same
  // path, "talvane" is another label, and a line without a tab is kept as it is.
  const Case cases[] = {
      {"", false, "Talvane\t/Applications/Talvane/Talvane.app\n"},
      {"A\t/a\nTalvane\t/Applications/Talvane/Talvane.app/\nB\t/b\n", false,
       "A\t/a\nTalvane\t/Applications/Talvane/Talvane.app/\nB\t/b\n"},
      {"A\t/a\nTalvane\t/old\nTalvane\t/other\n", false,
       "A\t/a\nTalvane\t/Applications/Talvane/Talvane.app\nTalvane\t/other\n"},
      {"talvane\t/x\n", false, "talvane\t/x\nTalvane\t/Applications/Talvane/Talvane.app\n"},
      {"A\t/a\nTalvane\t/x\nTalvane\t/y\n", true, "A\t/a\nTalvane\t/y\n"},
      {"A\t/a\n# note\n", true, "A\t/a\n# note\n"},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    // An empty "before" means no file at all, so the first row also covers creating the list.
    if (!c.before.empty()) std::ofstream(file) << c.before;
    UpdateAppInDockFavorites(prefs, "Talvane", c.uninstall);
    EXPECT_EQ(Bytes(file), c.after) << c.before;
  }
}

TEST(DockFavorites, ListIsReplacedWholeAndNeverWrittenThroughALink) {
  SandboxRoot sandbox;
  const std::string prefs = sandbox.Path("/Library");
  const std::string victim = sandbox.Path("/Library/victim");
  std::ofstream(victim) << "keep";
  // The list's name is a link to another file. Opening it for writing would overwrite the target,
  // so the update has to replace the link itself with a regular file.
  fs::create_symlink(victim, prefs + "/dock-favorites");
  UpdateAppInDockFavorites(prefs, "Talvane", false);
  EXPECT_EQ(Bytes(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(prefs + "/dock-favorites"));
  // The dot at the end of the searched name spares the list itself and catches leftover temporary
  // files named after it.
  for (const auto& e : fs::directory_iterator(prefs))
    EXPECT_EQ(e.path().filename().string().find("dock-favorites."), std::string::npos) << e.path();
}

TEST(DesktopEntry, ProgramPathIsQuotedAndALineBreakIsRefused) {
  SandboxRoot sandbox;
  const std::string apps = sandbox.Path("/Library");
  // The Exec value is unescaped twice, as an entry string and as a quoted argument, so a quote or
  // a dollar sign gets two backslashes. A percent sign would start a field code and is doubled.
  ASSERT_TRUE(WriteDesktopEntry(apps, "Talvane", "/a b/\"q\"/$x/%f"));
  EXPECT_EQ(Bytes(apps + "/Talvane.desktop"),
            "[Desktop Entry]\nType=Application\nName=Talvane\nExec=\"/a b/\\\\\"q\\\\\"/\\\\$x/%%f\"\nTerminal=false\n");
  // A line break would end the Exec line and turn the rest of the path into a line of its own, so
  // nothing is written for such a path.
  EXPECT_FALSE(WriteDesktopEntry(apps, "Kestrane", "/a\nExec=evil"));
  RemoveDesktopEntry(apps, "Talvane");
  EXPECT_FALSE(fs::exists(apps + "/Talvane.desktop"));
}

TEST(AppProcess, SearchFindsBytesExactly) {
  unsigned char text[256], pattern[256];
  CopyCToPString255("TalvaneInstaller", text);
  CopyCToPString255("Installer", pattern);
  // Positions count from 1, with the length byte at 0: "Talvane" fills 1 to 7, so the match starts
  // at 8. A result of 0 means not found, and an empty pattern gives it too.
  EXPECT_EQ(SearchPString(pattern, text), 8);
  CopyCToPString255("installer", pattern);
  EXPECT_EQ(SearchPString(pattern, text), 0);
  CopyCToPString255("", pattern);
  EXPECT_EQ(SearchPString(pattern, text), 0);
  // The text has 34 characters and is cut to the 31 that the shorter string type can hold.
  CopyCToPString31("0123456789012345678901234567890123", pattern);
  EXPECT_EQ(pattern[0], 31);
}

TEST(AppProcess, TheInstallerIsNeverTakenForARunningCopy) {
  SandboxRoot sandbox;
  // The test process registers itself under the installer's name but with the application's
  // creator, so a search by creator alone would find it and the installer would wait for itself to
  // quit.
  ASSERT_EQ(RegisterProcess("TalvaneInstaller", kTalvaneCreator, 0x4150504C, "/bin/true"), noErr);
  EXPECT_FALSE(FindAppProcess(nullptr, kTalvaneCreator));
  UnregisterProcess();
}

}  // namespace
