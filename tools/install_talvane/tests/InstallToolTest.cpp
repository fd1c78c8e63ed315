// install_talvane run as root on an installer's edition folder in a sandbox root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "MachineRoot.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// No argument names this id. SetUp gives it the home and its Desktop, and the tests then expect
// the installed edition folder and the Desktop log to belong to it. It must differ from 0, or a
// file handed to the user would look the same as one left to root.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

struct ToolRun {
  // Stays -1 when the command did not exit normally, so it can't match the 0 or 1 the tests
  // compare with.
  int status = -1;
  std::string err;  // standard error
};

// Reads in binary so that zero bytes and the log's '\r' line ends arrive unchanged. A file that
// can't be opened gives an empty string, the same as an empty file.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// googletest builds a new fixture for each test, so every test starts with its own sandbox root.
// Paths come in two forms: host paths inside the sandbox, used to prepare and check files, and Mac
// paths, which go to the tool as arguments and are resolved there under --machine-root.
class InstallTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running. The chown calls below
    // need root too, since they give folders to another user.
    if (geteuid() != 0) GTEST_SKIP() << "install_talvane runs as root: it makes a program set-user-ID root";
    home_ = sandbox_.Home();
    homeMac_ = MacPathFromHostPath(home_);
    fs::create_directories(home_ + "/Desktop");
    // Folders created by root belong to root, so the home must be handed over explicitly. chown
    // does not descend, which is why Desktop gets a call of its own.
    ASSERT_EQ(chown(home_.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chown((home_ + "/Desktop").c_str(), kUser, kGroup), 0);
    MakeEdition("Talvane");
  }
  // An edition folder as the installer carries it.
  void MakeEdition(const std::string& app) {
    // For "Talvane" the base is Installer/SharedSupport/Talvane under the sandbox root, and the
    // bundle is Talvane/Talvane.app/Contents below that. Edition folder and app share one name, so
    // two editions can lie side by side.
    const std::string base = Source(app);
    const std::string bundle = base + "/" + app + ".app/Contents";
    for (const char* dir : {"/MacOS", "/SharedSupport/Wendral.app/Contents/MacOS",
                            "/SharedSupport/TalvaneHelper.app/Contents/MacOS"})
      fs::create_directories(bundle + dir);
    fs::create_directories(base + "/Notes");
    // The literals are wrapped in std::string because the braced list needs a single element type
    // and its first entry is already a string.
    for (const std::string& file : {"/MacOS/" + app, std::string("/MacOS/Torvik"), std::string("/MacOS/Pellam"),
                                    std::string("/SharedSupport/Wendral.app/Contents/MacOS/Wendral"),
                                    std::string("/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper")}) {
      // The unnamed stream closes at the end of the statement, so the file is complete before its
      // mode is set.
      std::ofstream(bundle + file) << "program";
      // Starting from 0700 shows what the install adds. The helper goes from 0700 to 04711:
      // execute for group and others plus the set-user-ID bit. A test that wants another starting
      // mode changes it after SetUp.
      chmod((bundle + file).c_str(), 0700);
    }
  }
  std::string Source(const std::string& app) const { return sandbox_.Path("/Installer/SharedSupport/" + app); }
  std::string SourceMac(const std::string& app) const { return "/Installer/SharedSupport/" + app; }
  std::string Helper() const {
    return sandbox_.Path("/Applications/Talvane/Talvane.app/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper");
  }
  std::string DoneFile() const { return home_ + "/.talvane_installer_done"; }
  std::string DesktopLog() const { return home_ + "/Desktop/install_talvane log.txt"; }
  // Uses lstat so that a link is reported as itself, not as its target. If the call fails the
  // zeroed struct comes back, which reads as uid 0 and mode 0; an owner of 0 alone therefore
  // doesn't prove that the path exists.
  struct stat Stat(const std::string& path) const {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st;
  }
  // Runs the tool through the shell and waits for it. Single quotes keep an argument with spaces
  // whole and let an empty one through as an argument of its own, which the blank source case
  // needs. An argument must not contain a single quote itself.
  ToolRun Run(const std::vector<std::string>& args) const {
    ToolRun run;
    // Each run truncates this file, so err holds the output of the latest run only.
    const std::string errFile = sandbox_.Path("/Library/tool-err");
    std::string command = std::string("'") + TOOL_PROGRAM + "' --machine-root=" + sandbox_.Root();
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>'" + errFile + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256
    // and has to be unpacked.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = FileBytes(errFile);
    return run;
  }
  // The default leaves out s, so a clean run writes no Desktop log. Tests that read the log of a
  // successful run pass "vs".
  ToolRun Install(const std::string& options = "v") const {
    return Run({homeMac_, SourceMac("Talvane"), "/Applications", options});
  }
  std::string DoneBytes() const { return FileBytes(DoneFile()); }

  SandboxRoot sandbox_;
  std::string home_;
  std::string homeMac_;
};

// The explicit length is needed: built from the literal alone, the string would end at the first
// zero byte and be empty. The result is four bytes with the low byte last, so result 1 is 00 00 00
// 01.
const std::string kDone0("\0\0\0\0", 4);
const std::string kDone1("\0\0\0\1", 4);

TEST_F(InstallTool, InstallCopiesTheEditionAndMakesTheHelperSetUserIDRoot) {
  // Daemon folders already in order, so the run reports success.
  for (const char* d : {"/Library/PrivilegedHelperTools", "/Library/LaunchDaemons"}) {
    fs::create_directories(sandbox_.Path(d));
    chmod(sandbox_.Path(d).c_str(), 0755);
  }
  // Opens the source helper to writing by everyone, so the mode check below proves that the
  // install takes those bits away: 0777 without 022 is 0755, and with the set-user-ID bit 04755.
  chmod(sandbox_.Path("/Installer/SharedSupport/Talvane/Talvane.app/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper").c_str(), 0777);
  const ToolRun run = Install("vs");
  EXPECT_EQ(run.status, 0) << FileBytes(DesktopLog());
  // The same version line ends in '\n' on standard error and in '\r' in the Desktop log.
  EXPECT_NE(run.err.find("install_talvane version 1.0.3\n"), std::string::npos);
  EXPECT_NE(run.err.find("argv[4] = 'vs'\n"), std::string::npos);
  EXPECT_EQ(DoneBytes(), kDone0);
  EXPECT_FALSE(fs::exists(home_ + "/.talvane_installer_done_temp"));

  const struct stat folder = Stat(sandbox_.Path("/Applications/Talvane"));
  EXPECT_EQ(folder.st_uid, kUser);
  EXPECT_EQ(folder.st_gid, kGroup);
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Talvane/Notes")));
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Wendral.app/Contents/MacOS/Wendral")));
  // The source program had 0700, so the execute bits for group and others can only come from the
  // install.
  EXPECT_EQ(Stat(sandbox_.Path("/Applications/Talvane/Talvane.app/Contents/MacOS/Talvane")).st_mode & 0111, 0111u);

  const struct stat helper = Stat(Helper());
  EXPECT_EQ(helper.st_uid, 0u);
  EXPECT_EQ(helper.st_mode & 07777, 04755u);  // no write bit for group or others
  // Every folder that holds the helper belongs to root and only root writes it.
  for (fs::path p = fs::path(Helper()).parent_path(); p != sandbox_.Path("/Applications/Talvane"); p = p.parent_path()) {
    // The walk covers six folders, from the helper's MacOS up to Talvane.app. It stops before
    // /Applications/Talvane, which belongs to the user as checked above.
    const struct stat st = Stat(p);
    EXPECT_EQ(st.st_uid, 0u) << p;
    EXPECT_EQ(st.st_mode & 022, 0u) << p;
  }
  const std::string log = FileBytes(DesktopLog());
  // rfind with position 0 can match only at the very start, so this checks that the log begins
  // with the version line.
  EXPECT_EQ(log.rfind("install_talvane version 1.0.3\r", 0), 0u);
  EXPECT_NE(log.find("HelperAppSetUID: OK - root privs set.\r"), std::string::npos);
  EXPECT_NE(log.find("Talvane installation complete, no errors.\r"), std::string::npos);
  EXPECT_EQ(Stat(DesktopLog()).st_uid, kUser);
}

TEST_F(InstallTool, CorrectedDaemonFoldersReportFailureOnceAndASecondRunFindsThemInOrder) {
  const std::string daemons = sandbox_.Path("/Library/LaunchDaemons");
  fs::create_directories(daemons);
  // Set explicitly because the mode from create_directories depends on the umask. Owner and mode
  // are both wrong here while the group stays 0, so the log is searched for an owner and a mode
  // error.
  chmod(daemons.c_str(), 0775);
  chown(daemons.c_str(), kUser, 0);
  const ToolRun first = Install();
  // The run repairs the folder and finishes the install, yet still reports 1, because it found
  // something out of order.
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(DoneBytes(), kDone1);
  const std::string log = FileBytes(DesktopLog());
  EXPECT_NE(log.find("SetHelperFolderPrivs: ERROR: Owner of '" + daemons + "' is 65534, should be 0 (root).\r"),
            std::string::npos);
  EXPECT_NE(log.find("SetHelperFolderPrivs: ERROR: Perms of '" + daemons + "' is 775, should be 00755.\r"),
            std::string::npos);
  EXPECT_EQ(Stat(daemons).st_mode & 07777, 0755u);
  EXPECT_EQ(Stat(daemons).st_uid, 0u);
  // A folder made by the run, root's with 0755, counts as in order.
  EXPECT_NE(log.find("SetHelperFolderPrivs: Permissions of '" + sandbox_.Path("/Library/PrivilegedHelperTools") +
                     "' are OK.\r"),
            std::string::npos);
  // The rest of the install went through.
  EXPECT_EQ(Stat(Helper()).st_mode & 07777, 04711u);

  // Removed so that the bytes read below must come from the second run.
  fs::remove(DoneFile());
  const ToolRun second = Install();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(DoneBytes(), kDone0);
  // Without the s option a clean run writes no Desktop log of its own.
  EXPECT_EQ(FileBytes(DesktopLog()), log);
}

TEST_F(InstallTool, BadArgumentsWriteTheFailureLineAndResultOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // All cases leave out the options argument, so the failure line has to reach the Desktop log
  // without s. The destination must match exactly, down to the trailing slash.
  const Case cases[] = {
      {{homeMac_, SourceMac("Talvane"), "/Applications/"},
       "install_talvane: 'talvaneDestParentFolderPath' is '/Applications/', shouldn't it be '/Applications'?\r"},
      {{homeMac_, "/Installer/SharedSupport/Other", "/Applications"},
       "install_talvane: 'gAppName' (Other) is not 'Talvane' or 'Kestrane', can't continue.\r"},
      {{homeMac_, "", "/Applications"}, "install_talvane: The app source folder path is blank.\r"},
      {{"uninstall", homeMac_, "Other"},
       "uninstall talvane: 'gAppName' (Other) is not 'Talvane' or 'Kestrane', can't continue.\r"},
  };
  for (const Case& c : cases) {
    // Clears both files, so that a result or line left by the case before can't satisfy this one.
    fs::remove(DoneFile());
    fs::remove(DesktopLog());
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_EQ(DoneBytes(), kDone1) << c.line;
    EXPECT_NE(FileBytes(DesktopLog()).find(c.line), std::string::npos) << c.line;
  }
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane")));
}

TEST_F(InstallTool, TooFewArgumentsOrTheQuitOptionLeaveNoFiles) {
  // Unlike the bad arguments above, too few arguments fail with status 1 but write neither a done
  // file nor a log.
  EXPECT_EQ(Run({homeMac_, SourceMac("Talvane")}).status, 1);
  const ToolRun quit = Run({homeMac_, SourceMac("Talvane"), "/Applications", "vq"});
  EXPECT_EQ(quit.status, 0);
  EXPECT_NE(quit.err.find("install_talvane version 1.0.3\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(DoneFile()));
  EXPECT_FALSE(fs::exists(DesktopLog()));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane")));
}

TEST_F(InstallTool, DoneFileAndLogNeverWriteThroughLinksInTheHome) {
  const std::string victim = sandbox_.Path("/Library/victim");
  // Root creates this file with the mode the umask leaves, so the 0644 expected below assumes a
  // umask of 022. The links planted next all point at it.
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, home_ + "/.talvane_installer_done_temp");
  fs::create_symlink(victim, DesktopLog());
  fs::create_symlink(victim, home_ + "/.tvInstallErrorFile.txt");
  EXPECT_EQ(Install("vs").status, 0);
  // Content, owner and mode are checked separately, because a write, a chown or a chmod through
  // one of the links would each show in a different one.
  EXPECT_EQ(FileBytes(victim), "keep");
  EXPECT_EQ(Stat(victim).st_uid, 0u);
  EXPECT_EQ(Stat(victim).st_mode & 07777, 0644u);
  EXPECT_EQ(DoneBytes(), kDone0);
  EXPECT_FALSE(fs::is_symlink(DesktopLog()));
}

TEST_F(InstallTool, DocumentsComeBackAfterAnInstallAndAfterAFailedCopy) {
  fs::create_directories(sandbox_.Path("/Applications/Talvane"));
  std::ofstream(sandbox_.Path("/Applications/Talvane/Work.talvane")) << "doc";
  EXPECT_EQ(Install().status, 0);
  EXPECT_EQ(FileBytes(sandbox_.Path("/Applications/Talvane/Work.talvane")), "doc");

  // The source vanishes: the copy fails and the document still comes back.
  fs::remove_all(Source("Talvane"));
  // The edition from the first install is still in place at this point, so the document has to
  // survive a copy that fails over an existing folder.
  EXPECT_EQ(Install().status, 1);
  EXPECT_NE(FileBytes(DesktopLog()).find("CopyToAppFolder: ERROR from '"), std::string::npos);
  EXPECT_EQ(FileBytes(sandbox_.Path("/Applications/Talvane/Work.talvane")), "doc");
  // Nothing is left parked, and nothing was ever in the shared temp folder.
  for (const auto& e : fs::directory_iterator(sandbox_.Path("/Applications")))
    EXPECT_EQ(e.path().filename().string().rfind(".talvane_parked", 0), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(sandbox_.Path("/.talvane_tmp/Work.talvane")));
}

TEST_F(InstallTool, KestraneGetsNoHelperStepsButItsCompanion) {
  MakeEdition("Kestrane");
  const ToolRun run = Run({homeMac_, SourceMac("Kestrane"), "/Applications", "v"});
  EXPECT_EQ(run.status, 0) << FileBytes(DesktopLog());
  EXPECT_EQ(DoneBytes(), kDone0);
  // This folder's absence shows that the daemon folder steps were skipped, as the Talvane run
  // creates it when it is missing.
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Library/PrivilegedHelperTools")));
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Wendral.app")));
  // This bundle carries a TalvaneHelper too, so only the edition's name keeps it from becoming
  // set-user-ID.
  EXPECT_EQ(Stat(sandbox_.Path("/Applications/Kestrane/Kestrane.app/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper")).st_mode & 04000, 0u);
}

TEST_F(InstallTool, UninstallRemovesWhatInstallMade) {
  (void)Install();
  fs::create_directories(home_ + "/.config/Velmar");
  fs::create_directories(sandbox_.Path("/Library/Application Support/Velmar"));
  // The install left a done file of its own, which would otherwise pass for the uninstall's
  // result.
  fs::remove(DoneFile());
  // Uninstall takes the keyword, the home, the app name and then the options; it gets no source or
  // destination path.
  const ToolRun run = Run({"uninstall", homeMac_, "Talvane", "vs"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("'uninstall' found.\n"), std::string::npos);
  EXPECT_EQ(DoneBytes(), kDone0);
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane")));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Wendral.app")));
  EXPECT_FALSE(fs::exists(home_ + "/.config/Velmar"));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Library/Application Support/Velmar")));
  const std::string log = FileBytes(DesktopLog());
  EXPECT_NE(log.find("Wendral app remove from Applications folder is OK.\r"), std::string::npos);
  EXPECT_NE(log.find("uninstall is complete.\r"), std::string::npos);
}

TEST_F(InstallTool, DryRunOfAnUninstallStopsAtItsFirstCheck) {
  (void)Install();
  fs::remove(DoneFile());
  // With these options the app folder stays, so the tool's own check that it is gone fails. Status
  // 1 is the expected outcome here.
  EXPECT_EQ(Run({"uninstall", homeMac_, "Talvane", "dl"}).status, 1);
  EXPECT_EQ(DoneBytes(), kDone1);
  EXPECT_NE(FileBytes(DesktopLog()).find("RemoveTalvane: ERROR removing Talvane app, folder still exists.\r"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Talvane")));
}

TEST_F(InstallTool, SourceWithATrailingSlashCopiesTheFolderItself) {
  const ToolRun run = Run({homeMac_, SourceMac("Talvane") + "/", "/Applications", "vs"});
  EXPECT_EQ(run.status, 0) << FileBytes(DesktopLog());
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Talvane/Talvane.app/Contents/MacOS/Talvane")));
  // Some copy tools take a trailing slash to mean the folder's contents. These checks show that
  // nothing spilled directly into /Applications.
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane.app")));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Notes")));
}

TEST_F(InstallTool, CompanionThatWontQuitIsReplacedAfterTheWait) {
  fs::create_directories(sandbox_.Path("/Applications/Wendral.app/Contents/MacOS"));
  // This file exists only in the earlier bundle, so its absence afterwards shows the bundle was
  // replaced and not merged.
  std::ofstream(sandbox_.Path("/Applications/Wendral.app/Contents/MacOS/Old")) << "old";
  const std::string command =
      std::string("'") + RUNNING_COPY_PROGRAM + "' --machine-root=" + sandbox_.Root() + " 30 Wendral Wndr";
  FILE* companion = popen(command.c_str(), "r");
  ASSERT_NE(companion, nullptr);
  char line[64] = {0};
  // Blocks until the companion prints its ready line, so the install can't start before the
  // companion is running.
  ASSERT_NE(std::fgets(line, sizeof line, companion), nullptr);
  int pid = 0;
  ASSERT_EQ(std::sscanf(line, "ready %d", &pid), 1) << line;
  const ToolRun run = Install("vs");
  // The pid comes from the ready line because popen returns only a stream. The signal has to
  // precede pclose, which waits for the command to end.
  kill(pid, SIGTERM);
  pclose(companion);
  EXPECT_EQ(run.status, 0);
  const std::string log = FileBytes(DesktopLog());
  EXPECT_NE(log.find("UnloadWendral: Wendral is running, sending 'unload' to launchctl...\r"), std::string::npos) << log;
  EXPECT_NE(log.find("UnloadWendral: After 100 mSec, 'wendralIsRunning' = 1\r"), std::string::npos) << log;
  EXPECT_NE(log.find("CopyWendralApp: Wendral wouldn't quit after 5 seconds.\r"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Wendral.app/Contents/MacOS/Old")));
  EXPECT_TRUE(fs::exists(sandbox_.Path("/Applications/Wendral.app/Contents/MacOS/Wendral")));
}

TEST_F(InstallTool, CompanionNotRunningGetsNoUnloadOrQuit) {
  // The s option makes this clean run write its log, which the two absence checks then search.
  EXPECT_EQ(Install("vs").status, 0);
  const std::string log = FileBytes(DesktopLog());
  EXPECT_EQ(log.find("UnloadWendral"), std::string::npos) << log;
  EXPECT_EQ(log.find("launchctl"), std::string::npos) << log;
}

TEST_F(InstallTool, HelperReachedThroughALinkIsNeverMadeSetUserID) {
  // The bundle's SharedSupport is a link to a root-owned folder elsewhere.
  const std::string support = Source("Talvane") + "/Talvane.app/Contents/SharedSupport";
  const std::string elsewhere = sandbox_.Path("/Library/Elsewhere");
  // The helper keeps its root owner and 0700 mode in the new place, so the link is the only thing
  // that sets this install apart from an ordinary one.
  fs::rename(support, elsewhere);
  fs::create_directory_symlink(elsewhere, support);
  const ToolRun run = Install("vs");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(DoneBytes(), kDone1);
  EXPECT_NE(FileBytes(DesktopLog()).find("HelperAppSetUID: Couldn't get cat info for the app, file system error = "),
            std::string::npos);
  // Looks at the helper's real location, where a mode change made through the link would show.
  EXPECT_EQ(Stat(elsewhere + "/TalvaneHelper.app/Contents/MacOS/TalvaneHelper").st_mode & 04000, 0u);
}

}  // namespace
