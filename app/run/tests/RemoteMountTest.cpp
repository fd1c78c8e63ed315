/*
 * Runs the remote volume mount from launch to end, with hooks in place of the clock, the temporary
 * folder, the mounter and the check for a mounted volume. The fixture's launch hook forks a real
 * child that replaces the description file's content with its own process ID, so the kill paths
 * act on a live process. The hooks capture nothing and reach the test through gMount, which is set
 * before they are installed and cleared after they are removed. The child is reaped once, by
 * MounterKilled or else by TearDown.
 */
#include "RemoteMount.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "MacMemory.h"
#include "MountFile.h"
#include "SandboxRoot.h"

namespace {

struct MountProgram {
  std::string folder;
  std::string launchedWith;
  bool launchWorks = true;
  bool mounted = false;
  pid_t mounter = 0;
  const char* mounterName = "Ostrabel";
};
MountProgram* gMount = nullptr;

// A stand-in mounter: a process of the mounter's name that writes its
// process ID into the file as the mounter does, then waits to be killed.
pid_t StartStandInMounter(const std::string& path, const char* name) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_NAME, name);
    const UInt32 pid = static_cast<UInt32>(getpid());
    // High byte first whatever the host's order: process 0x1234 is written as 00 00 12 34.
    const char bytes[4] = {static_cast<char>(pid >> 24), static_cast<char>(pid >> 16),
                           static_cast<char>(pid >> 8), static_cast<char>(pid)};
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes, 4);
    // The child must not return into the test program, so it stays here until a signal ends it.
    for (;;) pause();
  }
  // Wait until the file holds only the process ID.
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    // An emptied file has size 0 and the description 727 bytes, so 4 can only be the written
    // process ID. The loop gives up after 500 waits of 10 ms, about 5 seconds.
    if (stat(path.c_str(), &st) == 0 && st.st_size == 4) break;
    usleep(10000);
  }
  return child;
}

class RemoteMountTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  MountProgram program_;
  VolumeRecord record_{};
  Boolean cancelled_ = false;

  void SetUp() override {
    gMount = &program_;
    program_.folder = sandbox_.Path("/.talvane_tmp");
    mkdir(program_.folder.c_str(), 0700);
    RemoteMountHooks hooks{};
    hooks.tempFolder = [] { return gMount->folder; };
    hooks.clockSeconds = [] { return UInt64{789000000}; };
    hooks.launchMounter = [](const std::string& path) -> Boolean {
      // Noted before the launch can fail, so a test can see that a launch was tried.
      gMount->launchedWith = path;
      if (!gMount->launchWorks) return false;
      gMount->mounter = StartStandInMounter(path, gMount->mounterName);
      return true;
    };
    hooks.volumeMounted = [](const VolumeRecord&) { return Boolean(gMount->mounted); };
    InstallRemoteMountHooks(hooks);
    record_.volumeID = 77;
    record_.isServerVolume = 1;
    record_.mountInfo = NewHandleClear(100);
    WriteHost16(reinterpret_cast<UInt8*>(*record_.mountInfo), 100);
  }
  void TearDown() override {
    // Zero means no child; kill with 0 would signal the whole process group of the tests.
    if (program_.mounter > 0) {
      kill(program_.mounter, SIGKILL);
      waitpid(program_.mounter, nullptr, 0);
    }
    DisposeHandle(record_.mountInfo);
    InstallRemoteMountHooks({});
    gMount = nullptr;
  }
  std::string FilePath() const { return program_.folder + "/2f072f40-rmount"; }
  // Whether the stand-in mounter was ended by SIGKILL (reaps it).
  bool MounterKilled() {
    int status = 0;
    if (waitpid(program_.mounter, &status, 0) != program_.mounter) return false;
    // The child is reaped, so TearDown must not signal that ID again.
    program_.mounter = 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

TEST_F(RemoteMountTest, TimeLimits) {
  // Zero stands for 30 seconds; other values are held between 2 and 60, so -5 gives 2 and 90 gives
  // 60.
  struct Case {
    SInt16 preference;
    SInt32 seconds;
  } cases[] = {{0, 30}, {1, 2}, {-5, 2}, {2, 2}, {45, 45}, {60, 60}, {90, 60}};
  for (const Case& c : cases) EXPECT_EQ(MountWaitSeconds(c.preference), c.seconds) << c.preference;
}

TEST_F(RemoteMountTest, WritesTheFileAndLaunchesTheMounter) {
  MountWaitContext context;
  context.cancelled = &cancelled_;
  ASSERT_TRUE(InitiateVolumeMount(record_, &context));
  EXPECT_EQ(program_.launchedWith, FilePath());
  EXPECT_EQ(context.path, FilePath());
}

TEST_F(RemoteMountTest, TheFileIsPrivateAndOfThePartsSize) {
  // Look at the file as the mounter finds it.
  RemoteMountHooks hooks{};
  hooks.tempFolder = [] { return gMount->folder; };
  hooks.clockSeconds = [] { return UInt64{789000000}; };
  hooks.launchMounter = [](const std::string& path) -> Boolean {
    struct stat st {};
    // ASSERT macros need a void function, so the hook, which returns a value, uses EXPECT.
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 100 + 627);
    gMount->launchedWith = path;
    return true;
  };
  InstallRemoteMountHooks(hooks);
  MountWaitContext context;
  context.cancelled = &cancelled_;
  EXPECT_TRUE(InitiateVolumeMount(record_, &context));
  EXPECT_EQ(program_.launchedWith, FilePath());
}

TEST_F(RemoteMountTest, NoMounterOrNoMountInfoLeavesNoFile) {
  program_.launchWorks = false;
  MountWaitContext context;
  context.cancelled = &cancelled_;
  EXPECT_FALSE(InitiateVolumeMount(record_, &context));
  EXPECT_EQ(program_.launchedWith, FilePath());
  EXPECT_NE(access(FilePath().c_str(), F_OK), 0);
  DisposeHandle(record_.mountInfo);
  // Nulled so that TearDown does not dispose the same handle twice.
  record_.mountInfo = nullptr;
  program_.launchedWith.clear();
  EXPECT_FALSE(InitiateVolumeMount(record_, &context));
  EXPECT_TRUE(program_.launchedWith.empty());
}

TEST_F(RemoteMountTest, ATimeOutKillsTheMounterAndRemovesTheFile) {
  int polls = 0;
  static int* gPolls = nullptr;
  gPolls = &polls;
  const Boolean found = RunRemoteMountWait(record_, 1, &cancelled_, nullptr, [] { ++*gPolls; });
  EXPECT_FALSE(found);
  EXPECT_FALSE(cancelled_);
  EXPECT_EQ(polls, 4);  // 2 seconds: four half-second polls
  EXPECT_NE(access(FilePath().c_str(), F_OK), 0);
  EXPECT_TRUE(MounterKilled());
}

TEST_F(RemoteMountTest, TheUsersCancelKillsTheMounter) {
  const Boolean found =
      RunRemoteMountWait(record_, 30, &cancelled_, [] { return Boolean(true); }, [] {});
  EXPECT_FALSE(found);
  EXPECT_TRUE(cancelled_);
  EXPECT_NE(access(FilePath().c_str(), F_OK), 0);
  EXPECT_TRUE(MounterKilled());
}

TEST_F(RemoteMountTest, AMountedVolumeIsFoundAtTheFirstPoll) {
  program_.mounted = true;
  // No mounter can start, so the true result comes from volumeMounted alone.
  program_.launchWorks = false;
  EXPECT_TRUE(RunRemoteMountWait(record_, 0, &cancelled_, nullptr, [] {}));
  EXPECT_FALSE(cancelled_);
}

TEST_F(RemoteMountTest, OnlyTheMounterIsKilled) {
  // Fifteen characters, the most a Linux process name holds, so the name is not cut.
  program_.mounterName = "not-the-mounter";
  MountWaitContext context;
  context.cancelled = &cancelled_;
  ASSERT_TRUE(InitiateVolumeMount(record_, &context));
  KillMounterProcess(&context);
  EXPECT_TRUE(cancelled_);
  EXPECT_NE(access(FilePath().c_str(), F_OK), 0);
  EXPECT_EQ(waitpid(program_.mounter, nullptr, WNOHANG), 0);  // still running
}

}  // namespace
