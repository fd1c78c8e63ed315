#include "Volumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "RunControl.h"
#include "SandboxRoot.h"

namespace {

SInt16 VolumeOf(const std::string& hostPath) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr) != noErr) return 0;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr) return 0;
  return info.volume;
}

std::string DebugLines() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  DumpDebugLog(0, kDebugRingSize, out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class VolumesTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  void SetUp() override {
    StopDebugLog();
    gLogSinkRequest = kLogMemoryRing;
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  }
  void TearDown() override {
    StopDebugLog();
    InstallRunControlHooks({});
    InitRunControl();
  }
};

TEST_F(VolumesTest, TheBootVolumeIsNeverUnmounted) {
  const SInt16 boot = BootVolumeRefNum();
  ASSERT_NE(boot, 0);
  UnmountADisk(boot, false);
  EXPECT_TRUE(VolumeIsMounted(boot));
  EXPECT_FALSE(WaitForDiskGone(boot, {}, {[] { static UInt32 t = 0; return t += 600; }, [] {}}));
}

TEST_F(VolumesTest, AnEjectOfOneDiskForBothSidesUnmountsItOnceAndTheWaitEnds) {
  bool mounted = false;
  const std::string volume = sandbox_.AddMountedVolume("Backup", &mounted, 8);
  if (!mounted) GTEST_SKIP() << "this machine cannot mount a test volume";
  const SInt16 v = VolumeOf(volume);
  ASSERT_NE(v, 0);
  ASSERT_TRUE(VolumeIsMounted(v));
  RunControlHooks hooks{};
  hooks.bootVolume = BootVolumeRefNum;
  hooks.unmountVolume = UnmountADisk;
  hooks.waitForDiskGone = [](SInt16 vRefNum) { (void)WaitForDiskGone(vRefNum); };
  InstallRunControlHooks(hooks);
  EjectDisks(kEjectANow | kEjectBNow, v, v);
  WaitForEjectedDisks(kEjectANow | kEjectBNow, v, v);
  EXPECT_FALSE(VolumeIsMounted(v));
  const std::string log = DebugLines();
  EXPECT_EQ(Count(log, "FileCopy: EjectDisks: Eject of 'A' disk has been requested, vRef = "), 1u) << log;
  EXPECT_EQ(Count(log, "DiskArb:UnmountADisk: Eject of disk with vRef = "), 1u) << log;
  EXPECT_EQ(Count(log, "successful."), 1u) << log;
}

TEST_F(VolumesTest, TheDiskGoneWaitEndsAfterSixtySecondsOrACancel) {
  const std::string volume = sandbox_.AddFolderVolume("Stays");
  const SInt16 v = VolumeOf(volume);
  ASSERT_TRUE(VolumeIsMounted(v));
  static UInt32 now = 0;
  static int polls = 0;
  now = 0;
  polls = 0;
  const DiskGoneClock clock{[] { return now; }, [] { now += 60; }};
  DiskGoneDialog dialog{nullptr, [] { ++polls; return Boolean(false); }, nullptr};
  EXPECT_FALSE(WaitForDiskGone(v, dialog, clock));
  EXPECT_EQ(now, kDiskGoneTimeLimitTicks);
  EXPECT_EQ(polls, 60);
  now = 0;
  dialog.poll = [] { return Boolean(true); };  // the user cancels
  EXPECT_FALSE(WaitForDiskGone(v, dialog, clock));
  EXPECT_EQ(now, 0u);
}

}  // namespace
