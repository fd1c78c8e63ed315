// privset run as root on a bundle in a sandbox root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Result of one run of the tool. The status stays -1 unless the process exited normally, so a test
// expecting 0 or 1 also fails when the shell can't be started or is ended by a signal.
struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

class Privset : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here returns before anything is created, and gtest then doesn't run the test body.
    if (geteuid() != 0) GTEST_SKIP() << "privset runs as root: it makes a program set-user-ID root";
    fs::create_directories(Support());
    fs::copy_file(TOOL_PROGRAM, Tool());
    fs::create_directories(fs::path(Helper()).parent_path());
    fs::copy_file("/bin/true", Helper());
    chmod(Helper().c_str(), 0755);
    // The copy made by root belongs to root, so it is given to uid 65534; a later owner of 0 then
    // has to come from the tool.
    chown(Helper().c_str(), 65534, 65534);
  }
  std::string Support() const { return sandbox_.Path("/Applications/Talvane.app/Contents/SharedSupport"); }
  std::string Tool() const { return Support() + "/privset"; }
  std::string Helper() const { return Support() + "/TalvaneHelper.app/Contents/MacOS/TalvaneHelper"; }
  // Uses lstat, so a link is described itself and not its target. If the path is missing the
  // result stays zeroed, which looks like owner root; the mode has to be checked as well.
  struct stat Stat(const std::string& path) const {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st;
  }
  // popen passes on standard output only, so standard error goes to a file, read after pclose has
  // waited for the command to end. The extra text is unquoted, so "extra words" reaches the tool
  // as two arguments.
  ToolRun RunTool(const std::string& tool, const std::string& extra = "") const {
    ToolRun run;
    const std::string errFile = sandbox_.Path("/Library/privset-err");
    const std::string command = "'" + tool + "' --machine-root=" + sandbox_.Root() + " " + extra + " 2>'" + errFile + "'";
    FILE* p = popen(command.c_str(), "r");
    char buf[1024];
    while (p && std::fgets(buf, sizeof buf, p)) run.out += buf;
    const int status = p ? pclose(p) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }
  SandboxRoot sandbox_;
};

TEST_F(Privset, HelperOfModeSevenFiveFiveIsMadeSetUserIDRoot) {
  const ToolRun run = RunTool(Tool(), "extra words");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("OK - root privs set.\n")) << run.out;
  EXPECT_EQ(0u, Stat(Helper()).st_uid);
  // The mask drops the file type bits and keeps set-user-ID, set-group-ID, sticky and the
  // permissions.
  EXPECT_EQ(04755u, Stat(Helper()).st_mode & 07777);
  // The daemon's folders were put in order on the way.
  for (const char* f : {"/Library/PrivilegedHelperTools", "/Library/LaunchDaemons"}) {
    EXPECT_EQ(0755u, Stat(sandbox_.Path(f)).st_mode & 07777) << f;
    // The message names the path without the sandbox root, while the check above needs the real
    // one.
    EXPECT_NE(std::string::npos, run.err.find(std::string("privset: Directory at the path '") + f +
                                              "' doesn't exist (errno = 2), creating it.\n"));
  }
}

TEST_F(Privset, HelperAlreadySetIsLeftAsItIs) {
  chown(Helper().c_str(), 0, 0);
  // Must follow chown, which can clear the set-user-ID bit.
  chmod(Helper().c_str(), 04755);
  const ToolRun run = RunTool(Tool());
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("OK - owner = root and mode = 004xxx already set.\n"));
  EXPECT_EQ(04755u, Stat(Helper()).st_mode & 07777);
}

TEST_F(Privset, WriteBitsForOthersAreDroppedWhenTheBitIsSet) {
  // From 0777 the result loses 022 and gains 04000, giving 04755.
  chmod(Helper().c_str(), 0777);
  const ToolRun run = RunTool(Tool());
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(04755u, Stat(Helper()).st_mode & 07777);
}

TEST_F(Privset, ToolWithoutTheHelperBesideItFails) {
  // The helper from SetUp still exists in its own folder, so the failure shows that the tool looks
  // beside itself.
  const std::string lone = sandbox_.Path("/Library/privset");
  fs::copy_file(TOOL_PROGRAM, lone);
  const ToolRun run = RunTool(lone);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos,
            run.err.find("privset: Couldn't get an FSRef for the dir 'TalvaneHelper.app', file system error = -43.\n"));
}

TEST_F(Privset, HelperInAFolderAUserCanChangeIsRefused) {
  ASSERT_EQ(0, chown(fs::path(Helper()).parent_path().c_str(), 65534, 65534));
  const ToolRun run = RunTool(Tool());
  EXPECT_EQ(1, run.status);
  // Mode and owner are still those from SetUp: the refusal comes without a change to the helper.
  EXPECT_EQ(0755u, Stat(Helper()).st_mode & 07777);
  EXPECT_EQ(65534u, Stat(Helper()).st_uid);
}

TEST_F(Privset, HelperThatIsALinkIsRefused) {
  const std::string target = sandbox_.Path("/Library/other-program");
  fs::copy_file("/bin/true", target);
  chmod(target.c_str(), 0755);
  // create_symlink fails if the name is taken.
  fs::remove(Helper());
  fs::create_symlink(target, Helper());
  const ToolRun run = RunTool(Tool());
  EXPECT_EQ(1, run.status);
  // Checks the target, since Stat on the helper would describe the link.
  EXPECT_EQ(0755u, Stat(target).st_mode & 07777);
}

}  // namespace
