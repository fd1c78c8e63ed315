// Dovrel run as root on a sandbox root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// `status` is the wait status from pclose, not the bare exit code: 0 means exit 0, and -1 that the
// command could not be started.
struct ToolRun {
  int status = -1;
  std::string err;  // standard error
};

// The order of the redirections matters: standard error goes to the pipe first, then standard
// output is thrown away. `extra` is left unquoted, so the shell splits it into options.
ToolRun RunDovrel(const std::string& root, const std::string& extra = "") {
  ToolRun run;
  const std::string command = std::string("'") + TOOL_PROGRAM + "' --machine-root=" + root + " " + extra +
                              " 2>&1 1>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char buf[1024];
  while (p && std::fgets(buf, sizeof buf, p)) run.err += buf;
  run.status = p ? pclose(p) : -1;
  return run;
}

class Dovrel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "Dovrel runs as root: it gives the folder to root";
    fs::remove_all(Temp());
  }
  std::string Temp() const { return sandbox_.Path("/.talvane_tmp"); }
  // lstat shows a link as a link, and a missing item leaves the mode 0, which is no folder.
  mode_t Mode() const {
    struct stat st{};
    lstat(Temp().c_str(), &st);
    return st.st_mode;
  }
  SandboxRoot sandbox_;
};

// The mode must hold whatever the process's mask: with mask 022, mkdir alone would give 01755, and
// the tool's chmod brings it to 01777.
TEST_F(Dovrel, MissingFolderIsMadeStickyAndWritableByEveryone) {
  const ToolRun run = RunDovrel(sandbox_.Root());
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(S_ISDIR(Mode()));
  EXPECT_EQ(01777u, Mode() & 07777);
}

TEST_F(Dovrel, FolderInOrderIsLeftAlone) {
  fs::create_directory(Temp());
  chmod(Temp().c_str(), 01777);
  const ToolRun run = RunDovrel(sandbox_.Root());
  EXPECT_EQ("", run.err);
  EXPECT_EQ(01777u, Mode() & 07777);
}

// The first pass only removes the file; the second finds nothing there and makes the folder.
TEST_F(Dovrel, FileInThePlaceOfTheFolderIsReplaced) {
  std::ofstream(Temp()) << "x";
  const ToolRun run = RunDovrel(sandbox_.Root());
  EXPECT_NE(std::string::npos, run.err.find("Item at path '/.talvane_tmp' is  file, not a folder. Will try to remove..."));
  EXPECT_NE(std::string::npos, run.err.find("No error from 'remove' of item at path '/.talvane_tmp'."));
  EXPECT_TRUE(S_ISDIR(Mode()));
  EXPECT_EQ(01777u, Mode() & 07777);
}

// Comparing the whole text also shows that the second pass, finding the folder in order, adds no
// line.
TEST_F(Dovrel, FolderWithOtherBitsIsCorrectedInTheFirstPass) {
  fs::create_directory(Temp());
  chmod(Temp().c_str(), 0755);
  const ToolRun run = RunDovrel(sandbox_.Root());
  EXPECT_EQ("Temp folder privs are 755, s/be 777. Will try to correct...\n"
            "No error from 'chmod' after setting temp folder permissions.\n",
            run.err);
  EXPECT_EQ(01777u, Mode() & 07777);
}

TEST_F(Dovrel, QuietRepairPrintsNothing) {
  fs::create_directory(Temp());
  chmod(Temp().c_str(), 0700);
  EXPECT_EQ("", RunDovrel(sandbox_.Root(), "-q").err);
  EXPECT_EQ(01777u, Mode() & 07777);
}

// Had the chmod gone through the link, the target would be 01777 instead of 0700.
TEST_F(Dovrel, LinkInThePlaceOfTheFolderIsRemovedNotFollowed) {
  const std::string target = sandbox_.Path("/Library/elsewhere");
  fs::create_directory(target);
  chmod(target.c_str(), 0700);
  fs::create_directory_symlink(target, Temp());
  (void)RunDovrel(sandbox_.Root());
  struct stat st{};
  ASSERT_EQ(0, lstat(target.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_TRUE(S_ISDIR(Mode()));
  EXPECT_FALSE(fs::is_symlink(Temp()));
}

// The mode is already right, so only the owner differs; the second pass sets it before it returns
// for a folder in order.
TEST_F(Dovrel, FolderOfAUserIsGivenToRoot) {
  fs::create_directory(Temp());
  chmod(Temp().c_str(), 01777);
  ASSERT_EQ(0, chown(Temp().c_str(), 65534, 65534));
  (void)RunDovrel(sandbox_.Root());
  struct stat st{};
  ASSERT_EQ(0, lstat(Temp().c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
}

}  // namespace
