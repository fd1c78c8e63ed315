// The write task's promises about its temporary file are checked in the
// checking builds: a lock set on the file behind the engine's back while its
// data is written stops the run loudly instead of being passed over.
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "MPCopyEngineFixture.h"
#include "ShortcutChecks.h"
#include "SysCalls.h"

namespace {

// The destination folder whose files the write hook locks.
std::string gLockUnder;

// Passes writes on; a write to a file under gLockUnder first sets the lock
// attribute on that file directly, past the metadata store.
ssize_t LockingPwrite(int fd, const void* buf, size_t n, off_t off) {
  char link[64];
  char path[PATH_MAX] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = readlink(link, path, sizeof path - 1);
  if (len > 0 && !gLockUnder.empty() && std::string(path, size_t(len)).rfind(gLockUnder, 0) == 0)
    (void)fsetxattr(fd, "user.talvane.locked", "\1", 1, 0);
  return kRealSysCalls.pwrite(fd, buf, n, off);
}

struct ShortcutCheckCopy : EngineFixture {
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineFixture::SetUp();
  }
  void TearDown() override {
    gSysCalls.pwrite = kRealSysCalls.pwrite;
    gLockUnder.clear();
    EngineFixture::TearDown();
  }
};

TEST_F(ShortcutCheckCopy, ATemporaryFileLockedBehindTheEnginesBackIsCaught) {
  if (!kCheckShortcuts) GTEST_SKIP() << "this build does not check the shortcuts";
  WriteFile(src + "/f", Pattern(5000, 1));
  EXPECT_DEATH(
      {
        gLockUnder = dst + "/";
        gSysCalls.pwrite = LockingPwrite;
        Init();
        Queue(COPY_FILE, "f");
        Start();
        (void)RunToEnd();
      },
      "shortcut check failed: .*locked");
}

// The same run without the planted lock: the promises hold and the file
// arrives.
TEST_F(ShortcutCheckCopy, KeptPromisesLetTheRunFinish) {
  WriteFile(src + "/f", Pattern(5000, 1));
  gLockUnder = sandbox.Path("/elsewhere/");
  gSysCalls.pwrite = LockingPwrite;
  Init();
  Queue(COPY_FILE, "f");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ(Pattern(5000, 1), ReadFile(dst + "/f"));
  EXPECT_FALSE(HasTempFiles(dst));
}

}  // namespace
