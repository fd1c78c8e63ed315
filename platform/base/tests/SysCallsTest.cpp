#include <gtest/gtest.h>

#include <fcntl.h>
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
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "ac");
  close(fd);
  unlink(path);
}
