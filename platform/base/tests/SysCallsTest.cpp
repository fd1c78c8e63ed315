/*
 * Installs faults in gSysCalls, makes calls on a real temporary file, and checks which call fails,
 * with what errno, and that the calls work again afterwards. Each fault lives in an inner block,
 * so its destructor has run before the checks that follow the block.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "SysCalls.h"

TEST(SysCalls, FaultFailsTheNthCallThenRestores) {
  char path[] = "/tmp/talvane-syscalls-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // Call 1 passes and call 2 fails; as the fault is not sticky, call 3 passes again.
    ScopedSysCallFault fault("write", ENOSPC, 2, /*sticky=*/false);
    EXPECT_EQ(gSysCalls.write(fd, "a", 1), 1);
    errno = 0;
    EXPECT_EQ(gSysCalls.write(fd, "b", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(gSysCalls.write(fd, "c", 1), 1);
    EXPECT_EQ(fault.Calls(), 3);
  }
  EXPECT_EQ(gSysCalls.write, kRealSysCalls.write);
  char buf[4] = {};
  // The failed write must leave no byte behind, so the file holds "a" and "c" and nothing of "b".
  // pread takes its own offset, since the writes left the file position at 2.
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "ac");
  close(fd);
  unlink(path);
}

// "*" counts the calls of every entry as one sequence: the Nth call, whatever
// it is, fails, and only that one.
TEST(SysCalls, EveryCallFaultFailsTheNthCallOfAnyEntry) {
  char path[] = "/tmp/talvane-syscalls-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // write is call 1, fchmod call 2 and futimens call 3, the one that fails; fsync, call 4,
    // passes but still counts.
    ScopedSysCallFault fault("*", EIO, 3, /*sticky=*/false);
    EXPECT_EQ(gSysCalls.write(fd, "a", 1), 1);
    EXPECT_EQ(gSysCalls.fchmod(fd, 0600), 0);
    errno = 0;
    EXPECT_EQ(gSysCalls.futimens(fd, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(gSysCalls.fsync(fd), 0);
    EXPECT_EQ(fault.Calls(), 4);
  }
  EXPECT_EQ(gSysCalls.fchmod, kRealSysCalls.fchmod);
  // aclsetfile was not called above, but "*" covers every entry, so its pointer must be back as
  // well.
  EXPECT_EQ(gSysCalls.aclsetfile, kRealSysCalls.aclsetfile);
  close(fd);
  unlink(path);
}

// The entries added for ownership, modes, dates and links fail when named.
TEST(SysCalls, EachEntryCanBeFailedByName) {
  char path[] = "/tmp/talvane-syscalls-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string link = std::string(path) + ".link";
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer. Each returns 0
    // on success and -1 on failure, whichever arguments it uses.
    int (*call)(int fd, const char* path, const char* link);
  } cases[] = {
      {"fchmod", [](int f, const char*, const char*) { return gSysCalls.fchmod(f, 0600); }},
      {"fchmodat", [](int, const char* p, const char*) { return gSysCalls.fchmodat(AT_FDCWD, p, 0600, 0); }},
      {"fchown", [](int f, const char*, const char*) { return gSysCalls.fchown(f, geteuid(), getegid()); }},
      {"fchownat", [](int, const char* p, const char*) {
         return gSysCalls.fchownat(AT_FDCWD, p, geteuid(), getegid(), AT_SYMLINK_NOFOLLOW);
       }},
      {"futimens", [](int f, const char*, const char*) { return gSysCalls.futimens(f, nullptr); }},
      {"utimensat", [](int, const char* p, const char*) { return gSysCalls.utimensat(AT_FDCWD, p, nullptr, 0); }},
      {"linkat", [](int, const char* p, const char* l) { return gSysCalls.linkat(AT_FDCWD, p, AT_FDCWD, l, 0); }},
      {"fdatasync", [](int f, const char*, const char*) { return gSysCalls.fdatasync(f); }},
      {"openat2", [](int, const char* p, const char*) {
         struct open_how how{};
         how.flags = O_RDONLY | O_CLOEXEC;
         const int got = gSysCalls.openat2(AT_FDCWD, p, &how, sizeof how);
         // Success yields a descriptor rather than 0, so it is closed here and close's 0 becomes
         // the result, as the loop below expects.
         return got < 0 ? got : close(got);
       }},
  };
  for (const Case& c : cases) {
    {
      ScopedSysCallFault fault(c.name, EIO);
      errno = 0;
      EXPECT_EQ(c.call(fd, path, link.c_str()), -1) << c.name;
      EXPECT_EQ(errno, EIO) << c.name;
      EXPECT_EQ(fault.Calls(), 1) << c.name;
    }
    // Without the fault the same call must succeed. For linkat this also shows that the faulted
    // call created nothing, since linking to an existing name fails with EEXIST.
    EXPECT_EQ(c.call(fd, path, link.c_str()), 0) << c.name;
  }
  close(fd);
  unlink(link.c_str());
  unlink(path);
}
