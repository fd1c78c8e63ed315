// A test program never has the real "/" as its machine root: a test that
// forgets its SandboxRoot reaches nothing of the real system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Files.h"
#include "FilesTestUtil.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"

namespace {

bool IsTheRealRoot(const std::string& path) {
  struct stat a, b;
  return stat(path.c_str(), &a) == 0 && stat("/", &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Whatever a test without a sandbox asks of the layer, and what it makes of
// the root's own paths, reaches nothing.
void ExpectNothingReachable(const char* when) {
  EXPECT_NE(GetMachineRoot(), "/") << when;
  EXPECT_FALSE(IsTheRealRoot(GetMachineRoot())) << when;
  FSRef ref;
  EXPECT_NE(FSPathMakeRef(reinterpret_cast<const UInt8*>("/tmp"), &ref, nullptr), noErr) << when;
  FSVolumeRefNum vRefNum = 0;
  EXPECT_NE(FSGetVolumeInfo(0, 1, &vRefNum, kFSVolInfoNone, nullptr, nullptr, nullptr), noErr) << when;
  const std::string tmp = MachinePath("/.talvane_tmp");
  EXPECT_NE(tmp, "/.talvane_tmp") << when;
  EXPECT_NE(mkdir(tmp.c_str(), 0755), 0) << when;
  EXPECT_FALSE(Exists(tmp)) << when;
}

TEST(TestProgram, TheRealRootIsNeverTheMachineRoot) {
  ExpectNothingReachable("by default");
  for (const char* spelling : {"/", "", "//", "/tmp/..", "/."}) {
    SetMachineRoot(spelling);
    ExpectNothingReachable(spelling);
  }
  {
    SandboxRoot sandbox;
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(sandbox.Root().c_str()), &ref, nullptr), noErr);
  }
  ExpectNothingReachable("after a sandbox");
}

}  // namespace
