// The application's side of the root helper in one process: unique block
// names, the daemon's pid file, process liveness, the temp folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Authority.h"
#include "ProcessClock.h"
#include "RHComm.h"
#include "SandboxRoot.h"
#include "SysCalls.h"
#include "ShmTempFiles.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

class RHComm : public ::testing::Test {
 protected:
  // The folder's location is remembered outside the fixture, while each test has its own sandbox.
  // Forgetting it before and after keeps a test from working in the folder of another.
  void SetUp() override { ForgetTempFolderLocation(); }
  void TearDown() override {
    ForgetTempFolderLocation();
    UseRealClock();
  }
  std::string Temp() const { return sandbox_.Path("/.talvane_tmp"); }
  SandboxRoot sandbox_;
};

// The second name is asked for at the same clock reading and the third at one an hour earlier, yet
// the numbers must run n, n + 1, n + 2. A name taken from the clock alone would repeat or go back.
TEST_F(RHComm, UniqueNamesGoOnFromTheLastOneWhenTheClockGoesBack) {
  UseVirtualClock(1.8e9);
  std::string first, second, third;
  ASSERT_TRUE(MakeUniqueFile(&first));
  ASSERT_TRUE(MakeUniqueFile(&second));
  UseVirtualClock(1.8e9 - 3600);
  ASSERT_TRUE(MakeUniqueFile(&third));
  const auto number = [](const std::string& p) { return std::stoull(p.substr(p.rfind('/') + 1)); };
  EXPECT_EQ(number(first) + 1, number(second));
  EXPECT_EQ(number(second) + 1, number(third));
  // Counts the characters after the last slash: the name has ten digits.
  EXPECT_EQ(10u, first.size() - first.rfind('/') - 1);
}

TEST_F(RHComm, HundredTakenNamesGiveNoName) {
  UseVirtualClock(1.9e9);
  std::string path;
  ASSERT_TRUE(MakeUniqueFile(&path));
  const unsigned long long next = std::stoull(path.substr(path.rfind('/') + 1)) + 1;
  // Takes the hundred numbers that follow the one just given, next to next + 99, while the virtual
  // clock stands still.
  for (unsigned long long n = next; n < next + 100; ++n) std::ofstream(Temp() + "/" + std::to_string(n)) << "";
  EXPECT_FALSE(MakeUniqueFile(&path));
}

struct PidFileCase {
  const char* what;
  uid_t owner;
  bool link;
  std::string secondLine;  // "<temp>" is replaced by the temp folder
  pid_t pid;               // expected
  bool path;               // a block path is taken
};

class PidFiles : public RHComm, public ::testing::WithParamInterface<PidFileCase> {};

TEST_P(PidFiles, OnlyARootOwnedFileNamesTheHelperAndItsBlock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a root-owned pid file and a user's one";
  const PidFileCase& c = GetParam();
  std::string second = c.secondLine;
  // The cases are built before any sandbox exists, so the folder is filled in here:
  // "<temp>/3900000000" becomes Temp() + "/3900000000".
  if (second.rfind("<temp>", 0) == 0) second = Temp() + second.substr(6);
  const std::string file = sandbox_.Path("/.talvane_tmp/talvanehelper_pid");
  // In the link case root owns the real file, which lies elsewhere. A check that followed the link
  // would accept it, so the expected 0 shows that the link itself is refused.
  const std::string real = c.link ? sandbox_.Path("/Library/pid") : file;
  std::ofstream(real) << "4321\n" << second << "\n";
  ASSERT_EQ(0, chown(real.c_str(), c.owner, c.owner));
  if (c.link) fs::create_symlink(real, file);
  // The pid file is read first, then the block path is asked for. A refused file gives pid 0 and
  // an empty path.
  EXPECT_EQ(c.pid, ReadRootHelperPidFile());
  EXPECT_EQ(c.path ? second : std::string(), RootHelperBlockPath());
}

// The last three cases keep pid 4321 but take no path: a bad second line does not cost the helper
// its pid.
INSTANTIATE_TEST_SUITE_P(
    Cases, PidFiles,
    ::testing::Values(PidFileCase{"root's", 0, false, "<temp>/3900000000", 4321, true},
                      PidFileCase{"forged by a user", 65534, false, "<temp>/3900000000", 0, false},
                      PidFileCase{"a link to root's", 0, true, "<temp>/3900000000", 0, false},
                      PidFileCase{"block outside the folder", 0, false, "/etc/shadow", 4321, false},
                      PidFileCase{"block in a subfolder", 0, false, "<temp>/x/3900000000", 4321, false},
                      PidFileCase{"block path too long", 0, false, "<temp>/" + std::string(300, '1'), 4321, false}));

TEST_F(RHComm, MissingPidFileGivesNoHelper) { EXPECT_EQ(0, ReadRootHelperPidFile()); }

TEST_F(RHComm, ZombieAndGoneProcessesAreNotRunning) {
  EXPECT_TRUE(IsProcessOK(getpid()));
  // To kill(), 0 means the caller's own process group, so a plain signal test would succeed. Here
  // 0 stands for no helper, as ReadRootHelperPidFile returns it.
  EXPECT_FALSE(IsProcessOK(0));
  const pid_t child = fork();
  // _exit keeps the child from running the test program's exit handlers and flushing its copied
  // output buffers.
  if (child == 0) _exit(0);
  // Not reaped yet: a zombie.
  for (int i = 0; i < 200 && IsProcessOK(child); ++i) usleep(10000);
  // A zombie still has its pid and accepts signal 0, so existence alone is not enough. The loop
  // above gives the child about two seconds to end.
  EXPECT_FALSE(IsProcessOK(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsProcessOK(child));
}

TEST_F(RHComm, DisconnectOfAnotherBlockChangesNothing) {
  SharedMemBlock* mine = CreateSharedMemFile();
  ASSERT_NE(nullptr, mine);
  const std::string path = GetSharedMemPath();
  SharedMemBlock other{};
  // The block passed in is a local one that was never mapped, so the current block must keep its
  // pointer, its file and a command of 0.
  DisconnectFromRootHelper(&other, true);
  EXPECT_EQ(mine, GetSharedMemPtr());
  EXPECT_EQ(0u, mine->request.command);
  EXPECT_TRUE(fs::exists(path));
  // Unmapping also deletes the file and clears the pointer; the path was saved earlier to check
  // for that.
  UnmapSharedMemFile();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(nullptr, GetSharedMemPtr());
}

TEST_F(RHComm, NewBlockIsZeroedPrivateAndMadeOnce) {
  SharedMemBlock* block = CreateSharedMemFile();
  ASSERT_NE(nullptr, block);
  struct stat st{};
  ASSERT_EQ(0, lstat(GetSharedMemPath().c_str(), &st));
  // The mask 07777 drops the file type and keeps the set-ID and sticky bits, so a stray one of
  // those would fail the test too.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(65536, st.st_size);
  EXPECT_EQ(kSharedMemLength, block->memLength);
  EXPECT_EQ(kShmDataAreaStart, block->dataOffset);
  EXPECT_EQ(0u, block->ready);
  UnmapSharedMemFile();
}

// ---- the temp folder -----------------------------------------------------------------

class CountingAuthority : public Authority {
 public:
  // Grants the rights but changes nothing on disk, so the folder keeps its wrong bits and
  // EnsureTempFolder still has to fail.
  OSStatus CopyRights(bool) override {
    ++rights;
    return errAuthorizationSuccess;
  }
  OSStatus ExecuteWithPrivileges(const std::string&, const std::vector<std::string>&, int*) override {
    ++runs;
    return errAuthorizationSuccess;
  }
  int rights = 0;
  int runs = 0;
};

TEST_F(RHComm, StickyFolderIsFoundAndAFolderOfOtherBitsIsNot) {
  EXPECT_TRUE(CreateTempFolder());
  FSVolumeRefNum vRef = 0;
  UInt32 dirID = 0;
  EXPECT_TRUE(FindTempFolder(nullptr, &vRef, &dirID));
  EXPECT_NE(0u, dirID);
  // Takes away the sticky bit and write access for others. CreateTempFolder must then report
  // failure, although a folder is there.
  chmod(Temp().c_str(), 0755);
  EXPECT_FALSE(CreateTempFolder());
}

TEST_F(RHComm, FolderOfOtherBitsAsksForRightsOncePerEnsure) {
  chmod(Temp().c_str(), 0755);
  CountingAuthority authority;
  SetAuthority(&authority);
  EXPECT_FALSE(EnsureTempFolder());
  EXPECT_FALSE(EnsureTempFolder());
  // The authority is a local object, so the global pointer to it is cleared before the test
  // returns.
  SetAuthority(nullptr);
  // Two calls, two requests: a grant from the first call is not reused by the second.
  EXPECT_EQ(2, authority.rights);
  // This program lies in no bundle: there is no Dovrel to run.
  EXPECT_EQ(0, authority.runs);
}

TEST_F(RHComm, LinkAtTheFolderPathIsReplacedByAFolder) {
  fs::remove_all(Temp());
  const std::string elsewhere = sandbox_.Path("/Library/elsewhere");
  fs::create_directory(elsewhere);
  // The link's target is a real folder open to everyone, so a check that followed the link would
  // find a directory there.
  chmod(elsewhere.c_str(), 0777);
  fs::create_directory_symlink(elsewhere, Temp());
  EXPECT_TRUE(CreateTempFolder());
  EXPECT_FALSE(fs::is_symlink(Temp()));
  struct stat st{};
  // lstat looks at the path itself, so a link left in place would not pass as a directory.
  ASSERT_EQ(0, lstat(Temp().c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(01777u, st.st_mode & 07777);
}

TEST_F(RHComm, TempFolderPathFitsOrIsEmpty) {
  char buf[1024];
  // Five bytes cannot hold the path. The call still returns true, so a caller has to look for the
  // empty string to notice.
  EXPECT_TRUE(GetTempFolderPath(buf, 5));
  EXPECT_STREQ("", buf);
  // With a size of 0 the whole path is written, so the buffer must be large enough by itself.
  EXPECT_TRUE(GetTempFolderPath(buf, 0));
  EXPECT_EQ(Temp(), std::string(buf));
}

}  // namespace

namespace {

TEST_F(RHComm, FullDiskLeavesNoHalfMadeBlock) {
  {
    // The fault lasts only for the inner block; the checks after it run with normal writes.
    ScopedSysCallFault full("write", ENOSPC);
    EXPECT_EQ(nullptr, CreateSharedMemFile());
  }
  EXPECT_EQ(nullptr, GetSharedMemPtr());
  // No regular file may remain, so a block file created before the failed write has to be removed
  // again.
  for (const auto& e : fs::directory_iterator(Temp())) EXPECT_FALSE(e.is_regular_file()) << e.path();
}

}  // namespace
