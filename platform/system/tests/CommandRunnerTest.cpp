#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "CommandRunnerInternal.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a command can read it.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh sandbox folder per test; the seams are reset around each test.
class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it picked.
    char tmpl[] = "/tmp/talvane-cmd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    (void)SetCommandRecorder({});
  }
  void TearDown() override {
    (void)SetCommandRecorder({});
    fs::remove_all(dir_);
  }
  fs::path dir_;  // sandbox
};

// Each word holds something a shell would split, expand, unquote or drop, so one pass through a
// shell would change the output.
TEST_F(CommandRunnerTest, ArgumentsArriveIntactWithoutAShell) {
  const std::vector<std::string> words = {
      "two words", "\"double\"", "'single'", "semi;colon", "$HOME", "`date`", "new\nline", "*", "", "back\\slash",
  };
  // printf repeats its format until the arguments run out, so each word comes back in its own
  // brackets and the empty one shows as [].
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), words.begin(), words.end());
  CommandOptions options;
  options.stdoutPath = (dir_ / "out").string();
  ASSERT_EQ(RunCommand(argv, options), 0);
  std::string expected;
  for (const std::string& w : words) expected += "[" + w + "]";
  EXPECT_EQ(ReadFile(dir_ / "out"), expected);
}

// A normal exit puts its code in the second byte, so 7 becomes 1792. A signal's number sits in the
// low bits instead: SIGTERM gives 15, and there is no exit code to report, hence -1.
TEST_F(CommandRunnerTest, WaitStatusIsExitCodeTimes256) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    int exitCode;
  };
  const Case cases[] = {
      {{"true"}, 0, 0},
      {{"false"}, 256, 1},
      {{"sh", "-c", "exit 7"}, 7 * 256, 7},
      {{"/bin/sh", "-c", "exit 255"}, 255 * 256, 255},
      {{"sh", "-c", "kill -TERM $$"}, 15, -1},  // ended by a signal
  };
  for (const Case& c : cases) {
    const int status = RunCommand(c.argv);
    EXPECT_EQ(status, c.status) << CommandLineText(c.argv);
    EXPECT_EQ(CommandExitCode(status), c.exitCode) << CommandLineText(c.argv);
  }
  EXPECT_EQ(CommandWaitStatusForExit(3), 768);
}

// A file without execute permission and a folder both count as not found, so they give ENOENT and
// not EACCES; an empty command or program name is EINVAL.
TEST_F(CommandRunnerTest, ProgramsThatCannotStartFailWithErrno) {
  struct Case {
    std::vector<std::string> argv;
    int err;
  };
  WriteFile(dir_ / "not-executable", "#!/bin/sh\nexit 0\n");
  const Case cases[] = {
      {{}, EINVAL},
      {{""}, EINVAL},
      {{"talvane-no-such-program"}, ENOENT},
      {{(dir_ / "missing").string()}, ENOENT},
      {{(dir_ / "not-executable").string()}, ENOENT},
      {{dir_.string()}, ENOENT},  // a folder
  };
  for (const Case& c : cases) {
    // Cleared so that a value left by the previous case can't satisfy the check.
    errno = 0;
    EXPECT_EQ(RunCommand(c.argv), -1) << CommandLineText(c.argv);
    EXPECT_EQ(errno, c.err) << CommandLineText(c.argv);
    EXPECT_EQ(CommandExitCode(-1), -1);
  }
}

TEST_F(CommandRunnerTest, BareNamesAreNeverLookedUpInTheCallersPath) {
  const fs::path probe = dir_ / "talvane-path-probe";
  WriteFile(probe, "#!/bin/sh\nexit 0\n");
  chmod(probe.c_str(), 0755);
  const char* old = getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("PATH", (dir_.string() + ":" + saved).c_str(), 1);
  errno = 0;
  const int status = RunCommand({"talvane-path-probe"});
  const int err = errno;
  const std::string resolved = ResolveCommandProgram("talvane-path-probe");
  // PATH is put back before the expectations; status, errno and the resolved name were saved above
  // because later calls could change them.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(resolved, "");
  EXPECT_EQ(RunCommand({probe.string()}), 0) << "a full path runs as given";
  EXPECT_EQ(ResolveCommandProgram("sh").rfind("/", 0), 0u) << "found in the fixed search path";
}

TEST_F(CommandRunnerTest, OutputGoesToTheNamedFiles) {
  const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
  CommandOptions separate;
  separate.stdoutPath = (dir_ / "o").string();
  separate.stderrPath = (dir_ / "e").string();
  ASSERT_EQ(RunCommand(both, separate), 0);
  EXPECT_EQ(ReadFile(dir_ / "o"), "out\n");
  EXPECT_EQ(ReadFile(dir_ / "e"), "err\n");

  CommandOptions errOnly;
  errOnly.stderrPath = (dir_ / "e").string();
  ASSERT_EQ(RunCommand({"sh", "-c", "echo again >&2"}, errOnly), 0);
  EXPECT_EQ(ReadFile(dir_ / "e"), "again\n") << "emptied first";

  CommandOptions together;
  // Naming one path for both streams must give a single file with the lines in the order written,
  // neither stream overwriting the other.
  together.stdoutPath = together.stderrPath = (dir_ / "both").string();
  ASSERT_EQ(RunCommand(both, together), 0);
  EXPECT_EQ(ReadFile(dir_ / "both"), "out\nerr\n");

  together.appendOutput = true;
  ASSERT_EQ(RunCommand(both, together), 0);
  EXPECT_EQ(ReadFile(dir_ / "both"), "out\nerr\nout\nerr\n");

  struct stat st{};
  ASSERT_EQ(stat((dir_ / "o").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits: owner read and write only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A link as the output path is refused with ELOOP, and createNew refuses any existing file with
// EEXIST. Both failures must come before the target is truncated, so its text is read again each
// time.
TEST_F(CommandRunnerTest, OutputFilesAreNotFollowedThroughLinksNorReused) {
  const fs::path victim = dir_ / "victim";
  WriteFile(victim, "precious");
  fs::create_symlink(victim, dir_ / "link");
  CommandOptions viaLink;
  viaLink.stdoutPath = (dir_ / "link").string();
  errno = 0;
  EXPECT_EQ(RunCommand({"echo", "clobber"}, viaLink), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(ReadFile(victim), "precious");

  CommandOptions fresh;
  fresh.stdoutPath = victim.string();
  fresh.createNew = true;
  errno = 0;
  EXPECT_EQ(RunCommand({"echo", "clobber"}, fresh), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(victim), "precious");
}

TEST_F(CommandRunnerTest, ChildInheritsNoDescriptorsBeyondTheStandardThree) {
  const int fd = open((dir_ / "secret").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  // A high number that the child would not open by itself, so finding 57 in the listing could only
  // mean it was inherited.
  ASSERT_EQ(dup2(fd, 57), 57);
  CommandOptions options;
  options.stdoutPath = (dir_ / "fds").string();
  ASSERT_EQ(RunCommand({"ls", "/proc/self/fd"}, options), 0);
  close(57);
  close(fd);
  std::istringstream listing(ReadFile(dir_ / "fds"));
  std::vector<std::string> fds;
  for (std::string line; std::getline(listing, line);) fds.push_back(line);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "57"), 0);
  // ls needs a descriptor of its own to read the folder and gets the lowest free one, 3. If the
  // test's file also had number 3, that entry shows up once without having been inherited.
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(fd)), fd <= 3 ? 1 : 0);
}

TEST_F(CommandRunnerTest, SetUserIDCallersPassOnlyTheFixedSearchPath) {
  struct Case {
    bool privileged;
    bool probeSeen;
  };
  setenv("TALVANE_PROBE", "from-the-caller", 1);
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    command_detail::OverridePrivilegedCaller(c.privileged);
    CommandOptions options;
    options.stdoutPath = (dir_ / "env").string();
    const int status = RunCommand({"env"}, options);
    // Reset before any assertion, since a failing ASSERT leaves the test at once and would keep
    // the override on for later tests.
    command_detail::OverridePrivilegedCaller(std::nullopt);
    ASSERT_EQ(status, 0);
    const std::string env = ReadFile(dir_ / "env");
    EXPECT_EQ(env.find("TALVANE_PROBE=from-the-caller") != std::string::npos, c.probeSeen) << env;
    if (c.privileged) {
      // Compares the whole environment, so any other variable passed along fails the test too.
      EXPECT_EQ(env, std::string("PATH=") + kCommandSearchPath + "\n");
    }
  }
  unsetenv("TALVANE_PROBE");
}

TEST_F(CommandRunnerTest, RecorderTakesCommandsInsteadOfRunningThem) {
  std::vector<std::vector<std::string>> recorded;
  std::vector<std::string> stderrPaths;
  (void)SetCommandRecorder([&](const std::vector<std::string>& argv, const CommandOptions& o) {
    recorded.push_back(argv);
    stderrPaths.push_back(o.stderrPath);
    // The recorder's result is used as the wait status unchanged: 0 for the first command, 512 for
    // later ones.
    return recorded.size() == 1 ? 0 : 2 * 256;
  });
  CommandOptions options;
  options.stderrPath = "/tmp/err";
  EXPECT_EQ(RunCommand({"diskutil", "unmount", "force", "/dev/disk2s1"}, options), 0);
  EXPECT_EQ(RunCommand({"rm", "-R", (dir_ / "keep me").string()}), 512);
  WriteFile(dir_ / "keep me", "x");
  pid_t pid = 99;
  // A detached start reports 0 although the recorder returned 512 for it, and the pid is
  // overwritten with 0 because no process exists.
  EXPECT_EQ(StartCommandDetached({"Kelvik"}, {}, &pid), 0);
  EXPECT_EQ(pid, 0);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0], (std::vector<std::string>{"diskutil", "unmount", "force", "/dev/disk2s1"}));
  EXPECT_EQ(stderrPaths[0], "/tmp/err");
  EXPECT_EQ(recorded[1][2], (dir_ / "keep me").string());
  EXPECT_EQ(recorded[2], (std::vector<std::string>{"Kelvik"}));
  EXPECT_TRUE(fs::exists(dir_ / "keep me")) << "nothing ran";
  (void)SetCommandRecorder({});
  EXPECT_EQ(RunCommand({"talvane-no-such-program"}), -1) << "real running again";
}

TEST_F(CommandRunnerTest, StandInsRunInPlaceOfMissingPrograms) {
  std::vector<std::string> got;
  RegisterCommandStandIn("talvane-launchctl", [&](const std::vector<std::string>& argv, const CommandOptions& o) {
    got = argv;
    if (!o.stdoutPath.empty()) WriteFile(o.stdoutPath, "unloaded\n");
    return 3;
  });
  CommandOptions options;
  options.stdoutPath = (dir_ / "out").string();
  struct Case {
    std::string argv0;
    bool standsIn;
  };
  const Case cases[] = {
      {"talvane-launchctl", true},
      {"/bin/talvane-launchctl", true},  // matched by its last component
      {"talvane-launchctl2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasCommandStandIn(c.argv0), c.standsIn) << c.argv0;
    // Emptied for each case, so words from an earlier call can't pass for a new one.
    got.clear();
    const int status = RunCommand({c.argv0, "unload", "/Library/x.plist"}, options);
    if (c.standsIn) {
      EXPECT_EQ(status, 3 * 256) << c.argv0;
      EXPECT_EQ(got, (std::vector<std::string>{c.argv0, "unload", "/Library/x.plist"}));
      EXPECT_EQ(ReadFile(dir_ / "out"), "unloaded\n");
    } else {
      EXPECT_EQ(status, -1) << c.argv0;
      EXPECT_TRUE(got.empty());
    }
  }
  RegisterCommandStandIn("talvane-launchctl", {});
  EXPECT_FALSE(HasCommandStandIn("talvane-launchctl"));
  EXPECT_EQ(RunCommand({"talvane-launchctl"}), -1);
}

TEST_F(CommandRunnerTest, DetachedCommandRunsWithoutBeingWaitedFor) {
  const fs::path marker = dir_ / "started";
  pid_t pid = 0;
  ASSERT_EQ(StartCommandDetached({"touch", marker.string()}, {}, &pid), 0);
  EXPECT_GT(pid, 0);
  // The start returns without waiting, so the test polls for the file every 5 ms, for about 10
  // seconds at most.
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) usleep(5000);
  EXPECT_TRUE(fs::exists(marker));
  errno = 0;
  EXPECT_EQ(StartCommandDetached({"talvane-no-such-program"}, {}, &pid), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The text adds no quotes, so a word containing a blank can't be told from two words; it can't be
// split back into the same arguments.
TEST(CommandLineTextTest, JoinsWordsWithBlanks) {
  EXPECT_EQ(CommandLineText({"rm", "-R", "/a b/c"}), "rm -R /a b/c");
  EXPECT_EQ(CommandLineText({"Kelvik"}), "Kelvik");
  EXPECT_EQ(CommandLineText({}), "");
}

}  // namespace
