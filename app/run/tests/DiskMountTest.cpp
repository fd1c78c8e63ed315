/*
 * Tests the list of disks waiting to be mounted and the mounting itself. The list is global, so
 * tests call InitVolumeMountList to start from an empty one. One test swaps in a counting mounter
 * to show that absent disks never reach it; the last goes through a real loop device and skips
 * itself where that is impossible.
 */
#include "DiskMount.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "MacMemory.h"
#include "SandboxRoot.h"

namespace {

// Returns the output without trailing newlines, or an empty string if the command fails. Commands
// that print nothing need "&& echo ok" so that success differs from failure.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 256> buf;
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  if (pclose(p) != 0) return {};
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The handle is cleared first, so the copied text is followed by zero bytes and ends as a C
// string. The caller disposes of it.
Handle UUIDHandle(const std::string& uuid) {
  Handle h = NewHandleClear(256);
  std::memcpy(*h, uuid.c_str(), uuid.size());
  return h;
}

int gMounts = 0;

TEST(DiskMount, ServerVolumesAndMissingHandlesQueueNothing) {
  Handle h = NewHandleClear(256);
  // For a server volume the call leaves the caller's handle null.
  GetDiskArbMountInfo(true, -100, &h);
  EXPECT_EQ(h, nullptr);
  InitVolumeMountList();
  QueueDiskToMount(nullptr);
  AddDiskToVolumeList("");
  EXPECT_EQ(CountVolumeMountList(), 0);
  MountVolumes();  // nothing to mount
}

TEST(DiskMount, ADiskThatIsNotThereStaysQueued) {
  gMounts = 0;
  SetDiskMounter([](const std::string&) { return ++gMounts > 0; });
  InitVolumeMountList();
  // The last digit runs from 0 to 8, giving nine different UUIDs and so nine entries.
  for (int i = 0; i < 9; ++i) {
    const std::string uuid = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
    AddDiskToVolumeList(uuid.c_str());
  }
  EXPECT_EQ(CountVolumeMountList(), 9);
  MountVolumes();
  EXPECT_EQ(gMounts, 0);
  // A disk that was not found keeps its place in the list for a later attempt.
  EXPECT_EQ(CountVolumeMountList(), 9);
  InitVolumeMountList();
  EXPECT_EQ(CountVolumeMountList(), 0);
  SetDiskMounter(nullptr);
}

// A loop-mounted image where the machine allows it: queued by its UUID, it
// is mounted under /Volumes by its label, once.
TEST(DiskMount, AQueuedLoopDiskIsMountedByItsLabel) {
  if (geteuid() != 0 || Shell("command -v mkfs.ext4 losetup").empty())
    GTEST_SKIP() << "loop disks need root and mkfs.ext4";
  SandboxRoot sandbox;
  const std::string image = sandbox.Root() + "/disk.img";
  const std::string uuid = "6b3e0f7c-2d41-4c55-9a1e-7d3c5b2a9f10";
  ASSERT_FALSE(Shell("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -L Backup -U " + uuid + " '" +
                   image + "' && echo ok")
                   .empty());
  const std::string loop = Shell("losetup -f --show '" + image + "'");
  if (loop.empty()) GTEST_SKIP() << "no loop device";
  InitVolumeMountList();
  Handle h = UUIDHandle(uuid);
  QueueDiskToMount(h);
  DisposeHandle(h);
  MountVolumes();
  const std::string point = sandbox.Path("/Volumes/Backup");
  struct stat here {}, up {};
  // A mounted directory lies on another device than its parent; equal device numbers would mean a
  // plain folder.
  const bool mounted = stat(point.c_str(), &here) == 0 &&
                       stat((point + "/..").c_str(), &up) == 0 && here.st_dev != up.st_dev;
  MountVolumes();  // already mounted: left alone
  // The name a second mount of the same label would be expected to take.
  const std::string second = sandbox.Path("/Volumes/Backup 1");
  EXPECT_NE(access(second.c_str(), F_OK), 0);
  // Unmounting comes before the loop device is detached, as a device in use cannot be released.
  if (mounted) {
    (void)umount2(point.c_str(), 0);
    (void)rmdir(point.c_str());
  }
  (void)Shell("losetup -d " + loop + " && echo ok");
  EXPECT_TRUE(mounted);
}

}  // namespace
