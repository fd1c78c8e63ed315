#include "Volumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

namespace {

// A sysfs tree: a USB stick's partition, and a disk on the PCI bus.
TEST(UsbVolume, ADiskBelowAUsbDeviceIsUsb) {
  SandboxRoot sandbox;
  const std::string sys = sandbox.Root() + "/sys";
  const std::string usb = sys + "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
  const std::string stick = usb + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  const std::string sata = sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
  for (const std::string& dir : {stick + "/sdb1", sata + "/sda1", sys + "/class/block", sys + "/bus/usb",
                                 sys + "/bus/pci", sys + "/bus/scsi"})
    std::filesystem::create_directories(dir);
  std::filesystem::create_directory_symlink(sys + "/bus/usb", usb + "/subsystem");
  std::filesystem::create_directory_symlink(sys + "/bus/scsi", stick + "/../../subsystem");
  std::filesystem::create_directory_symlink(sys + "/bus/pci", sys + "/devices/pci0000:00/0000:00:17.0/subsystem");
  std::filesystem::create_directory_symlink(stick + "/sdb1", sys + "/class/block/sdb1");
  std::filesystem::create_directory_symlink(sata + "/sda1", sys + "/class/block/sda1");
  EXPECT_TRUE(IsUSBBlockDevice(sys, "sdb1"));
  EXPECT_FALSE(IsUSBBlockDevice(sys, "sda1"));
  EXPECT_FALSE(IsUSBBlockDevice(sys, "nvme0n1"));  // not there
  EXPECT_FALSE(IsUSBBlockDevice(sys, "../../devices"));
}

}  // namespace
