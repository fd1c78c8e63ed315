/*
 * Checks the volume code from outside, against real mounts, sysfs-like trees and disk images, all
 * built under a sandbox directory. The VolumesTest cases share one process-wide debug log, which
 * SetUp sends to memory, so a test acts first and then counts lines in the dumped text. Helper
 * functions write partition tables byte by byte into a zeroed disk, with entries placed before the
 * headers that checksum them. Waiting is tested with a made-up clock, so time limits pass at once,
 * and tests that need a real mount skip themselves where none can be made.
 */
#include "Volumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "RunControl.h"
#include "SandboxRoot.h"

namespace {

// Gives 0 when the path can't be resolved or has no catalog info, so callers that need a real
// volume check for nonzero first.
SInt16 VolumeOf(const std::string& hostPath) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr) != noErr) return 0;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr) return 0;
  return info.volume;
}

// The stream sets text and size for good only when it is flushed or closed, so fclose has to come
// before the string is built. The buffer then belongs to the caller, hence the free.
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

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class VolumesTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  void SetUp() override {
    // An earlier log is stopped and the memory ring requested before InitDebugLog, so each test
    // starts its own log and DebugLines can read it back.
    StopDebugLog();
    gLogSinkRequest = kLogMemoryRing;
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  }
  void TearDown() override {
    StopDebugLog();
    // Hooks are global and outlive the fixture; empty ones keep the next test from calling the
    // unmount functions installed here.
    InstallRunControlHooks({});
    InitRunControl();
  }
};

TEST_F(VolumesTest, TheBootVolumeIsNeverUnmounted) {
  const SInt16 boot = BootVolumeRefNum();
  ASSERT_NE(boot, 0);
  UnmountADisk(boot, false);
  EXPECT_TRUE(VolumeIsMounted(boot));
  // Each clock reading jumps 600 ticks and the sleep does nothing. The boot volume never goes
  // away, so only the time limit can end this wait, and it ends with false.
  EXPECT_FALSE(WaitForDiskGone(boot, {}, {[] { static UInt32 t = 0; return t += 600; }, [] {}}));
}

TEST_F(VolumesTest, AnEjectOfOneDiskForBothSidesUnmountsItOnceAndTheWaitEnds) {
  bool mounted = false;
  const std::string volume = sandbox_.AddMountedVolume("Backup", &mounted, 8);
  // Mounting can depend on the machine's rights and devices, so a failed mount is a skip and not a
  // failure.
  if (!mounted) GTEST_SKIP() << "this machine cannot mount a test volume";
  const SInt16 v = VolumeOf(volume);
  ASSERT_NE(v, 0);
  ASSERT_TRUE(VolumeIsMounted(v));
  RunControlHooks hooks{};
  hooks.bootVolume = BootVolumeRefNum;
  hooks.unmountVolume = UnmountADisk;
  // A lambda is needed because the hook takes one argument and returns nothing, while
  // WaitForDiskGone has further default arguments and a result.
  hooks.waitForDiskGone = [](SInt16 vRefNum) { (void)WaitForDiskGone(vRefNum); };
  InstallRunControlHooks(hooks);
  // Both sides name the same volume. One request line and one "successful." line in the log show
  // that the second side did not unmount it again.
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
  // The lambdas capture nothing, so the state they share with the test is static. It is reset by
  // hand because statics keep their values if the test is repeated in one process.
  static UInt32 now = 0;
  static int polls = 0;
  now = 0;
  polls = 0;
  const DiskGoneClock clock{[] { return now; }, [] { now += 60; }};
  DiskGoneDialog dialog{nullptr, [] { ++polls; return Boolean(false); }, nullptr};
  // The volume stays, so the wait runs to its limit: 60 polls with 60 ticks slept per round give
  // 3600 ticks, sixty seconds at 60 ticks a second.
  EXPECT_FALSE(WaitForDiskGone(v, dialog, clock));
  EXPECT_EQ(now, kDiskGoneTimeLimitTicks);
  EXPECT_EQ(polls, 60);
  now = 0;
  dialog.poll = [] { return Boolean(true); };  // the user cancels
  EXPECT_FALSE(WaitForDiskGone(v, dialog, clock));
  // Time has not moved, so a cancel must be noticed before the first sleep.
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
  // The two steps up from sdb land on 6:0:0:0, so the nearest subsystem link above the stick says
  // scsi. The usb link sits higher, at 2-1, and is found only if the search keeps climbing.
  std::filesystem::create_directory_symlink(sys + "/bus/scsi", stick + "/../../subsystem");
  std::filesystem::create_directory_symlink(sys + "/bus/pci", sys + "/devices/pci0000:00/0000:00:17.0/subsystem");
  std::filesystem::create_directory_symlink(stick + "/sdb1", sys + "/class/block/sdb1");
  std::filesystem::create_directory_symlink(sata + "/sda1", sys + "/class/block/sda1");
  EXPECT_TRUE(IsUSBBlockDevice(sys, "sdb1"));
  EXPECT_FALSE(IsUSBBlockDevice(sys, "sda1"));
  EXPECT_FALSE(IsUSBBlockDevice(sys, "nvme0n1"));  // not there
  // Joined to class/block, this name leads to the real devices directory; it still has to give
  // false.
  EXPECT_FALSE(IsUSBBlockDevice(sys, "../../devices"));
}

}  // namespace

namespace {

// Bitwise CRC-32 as GPT uses it: start with all ones, work from the low bit, invert at the end.
// The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so the
// polynomial is applied without a branch.
UInt32 Crc32(const UInt8* data, size_t size) {
  UInt32 crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// Lowest byte first, as MBR and GPT store numbers: 2048 becomes 00 08 00 00. The vector is not
// grown, so the field must already lie inside it.
void Put32LE(std::vector<UInt8>& b, size_t at, UInt32 v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<UInt8>(v >> (8 * i));
}
void Put64LE(std::vector<UInt8>& b, size_t at, UInt64 v) {
  for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<UInt8>(v >> (8 * i));
}
void Put16BE(std::vector<UInt8>& b, size_t at, UInt16 v) {
  b[at] = static_cast<UInt8>(v >> 8);
  b[at + 1] = static_cast<UInt8>(v);
}
// Highest byte first, as the Apple map stores numbers: 2048 becomes 00 00 08 00.
void Put32BE(std::vector<UInt8>& b, size_t at, UInt32 v) {
  Put16BE(b, at, static_cast<UInt16>(v >> 16));
  Put16BE(b, at + 2, static_cast<UInt16>(v));
}

constexpr size_t kSectors = 8192;  // a 4 MB disk of 512-byte sectors

// A disk with one partition in an MBR table (or, with `protective`, the GPT's guard).
void PutMBR(std::vector<UInt8>& disk, UInt8 type) {
  // The first table entry starts at byte 446, with its type at +4, first sector at +8 and sector
  // count at +12. Type 0xEE covers sectors 1 to 8191; other types get 2048 to 4095.
  disk[446 + 4] = type;
  Put32LE(disk, 446 + 8, type == 0xEE ? 1 : 2048);
  Put32LE(disk, 446 + 12, type == 0xEE ? kSectors - 1 : 2048);
  disk[510] = 0x55;
  disk[511] = 0xAA;
}

// The entry array must be filled in before this call, since its checksum is stored in the header.
void PutGPTHeader(std::vector<UInt8>& disk, UInt64 lba, UInt64 other, UInt64 entries) {
  const size_t at = lba * 512;
  std::memcpy(&disk[at], "EFI PART", 8);
  Put32LE(disk, at + 8, 0x00010000);
  Put32LE(disk, at + 12, 92);
  Put64LE(disk, at + 24, lba);
  Put64LE(disk, at + 32, other);
  // First and last usable sectors. The 128 entries of 128 bytes take 32 sectors, so the front copy
  // fills 2 to 33 and the back copy 8159 to 8190, leaving 34 to 8158.
  Put64LE(disk, at + 40, 34);
  Put64LE(disk, at + 48, kSectors - 34);
  disk[at + 56] = 0x42;  // the disk's GUID
  Put64LE(disk, at + 72, entries);
  Put32LE(disk, at + 80, 128);
  Put32LE(disk, at + 84, 128);
  Put32LE(disk, at + 88, Crc32(&disk[entries * 512], 128 * 128));
  // Comes last because it covers the 92 header bytes above, and it is computed while its own field
  // is still zero, as the format requires.
  Put32LE(disk, at + 16, Crc32(&disk[at], 92));
}

std::vector<UInt8> GPTDisk() {
  std::vector<UInt8> disk(kSectors * 512, 0);
  PutMBR(disk, 0xEE);
  // One partition: a type GUID, its own GUID, LBA 2048 to 4095.
  for (const size_t entries : {size_t{2}, kSectors - 33}) {
    const size_t e = entries * 512;
    // A nonzero type GUID is what marks an entry as in use.
    disk[e] = 0xAF;
    disk[e + 16] = 0x01;
    Put64LE(disk, e + 32, 2048);
    Put64LE(disk, e + 40, 4095);
  }
  // Each header names the other's sector: the primary at 1 points to 8191, the backup at 8191
  // points to 1.
  PutGPTHeader(disk, 1, kSectors - 1, 2);
  PutGPTHeader(disk, kSectors - 1, 1, kSectors - 33);
  return disk;
}

std::vector<UInt8> AppleDisk() {
  std::vector<UInt8> disk(kSectors * 512, 0);
  Put16BE(disk, 0, 0x4552);  // "ER": the driver descriptor
  Put16BE(disk, 2, 512);
  Put32BE(disk, 4, kSectors);
  for (UInt32 n = 1; n <= 2; ++n) {
    const size_t at = n * 512;
    Put16BE(disk, at, 0x504D);  // "PM"
    Put32BE(disk, at + 4, 2);   // entries in the map
    // The first entry describes the map itself, blocks 1 to 63; the second starts right after it
    // at 64.
    Put32BE(disk, at + 8, n == 1 ? 1 : 64);
    Put32BE(disk, at + 12, n == 1 ? 63 : 2048);
    std::strcpy(reinterpret_cast<char*>(&disk[at + 48]), n == 1 ? "Apple_partition_map" : "Apple_HFS");
  }
  return disk;
}

// The GPT image also carries a valid MBR signature, so its case passes only if the GPT is
// preferred over the guard table.
TEST(PartitionSchemeTest, TheWholeDisksTableGivesTheScheme) {
  SandboxRoot sandbox;
  std::vector<UInt8> mbr(kSectors * 512, 0);
  PutMBR(mbr, 0x83);
  const struct {
    const char* name;
    std::vector<UInt8> bytes;
    SInt32 scheme;
  } cases[] = {{"gpt", GPTDisk(), kSchemeGUID},
               {"apple", AppleDisk(), kSchemeApple},
               {"mbr", mbr, kSchemeMBR},
               {"blank", std::vector<UInt8>(kSectors * 512, 0), kSchemeUnknown}};
  for (const auto& c : cases) {
    const std::string path = sandbox.Root() + "/" + c.name + ".img";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
    // Closing flushes the buffered bytes, so the image is complete before it is read by path.
    std::fclose(f);
    EXPECT_EQ(PartitionSchemeOfDisk(path), c.scheme) << c.name;
  }
  EXPECT_EQ(PartitionSchemeOfDisk(sandbox.Root() + "/missing.img"), kSchemeUnknown);
}

// A partition's disk is its parent in the device tree, never a disk whose
// name merely begins its name.
TEST(PartitionSchemeTest, APartitionsDiskIsItsParentInTheDeviceTree) {
  SandboxRoot sandbox;
  const std::string sys = sandbox.Root() + "/sys";
  const std::string block = sys + "/devices/pci0000:00/nvme/block";
  std::filesystem::create_directories(block + "/nvme0n1/nvme0n1p2");
  std::filesystem::create_directories(block + "/nvme0n10");
  std::filesystem::create_directories(sys + "/class/block");
  // Sysfs puts a file named partition in a partition's directory. Only nvme0n1p2 gets one here,
  // and both whole disks must give an empty string.
  std::fclose(std::fopen((block + "/nvme0n1/nvme0n1p2/partition").c_str(), "w"));
  for (const char* name : {"nvme0n1", "nvme0n10"})
    std::filesystem::create_directory_symlink(block + "/" + name, sys + "/class/block/" + name);
  std::filesystem::create_directory_symlink(block + "/nvme0n1/nvme0n1p2", sys + "/class/block/nvme0n1p2");
  EXPECT_EQ(WholeDiskOfPartition(sys, "nvme0n1p2"), "nvme0n1");
  EXPECT_EQ(WholeDiskOfPartition(sys, "nvme0n10"), "");  // a whole disk
  EXPECT_EQ(WholeDiskOfPartition(sys, "nvme0n1"), "");
  EXPECT_EQ(WholeDiskOfPartition(sys, "sdz1"), "");
  EXPECT_EQ(WholeDiskOfPartition(sys, "../class"), "");

  // The result is a heap buffer of at least 4096 bytes that the caller frees. It holds the
  // resolved device path, not the class/block link.
  char* path = GetAdditionalVolumeInfo(0, "nvme0n1p2", sys);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), std::filesystem::canonical(block + "/nvme0n1/nvme0n1p2").string());
  EXPECT_EQ(path[4095], '\0');
  std::free(path);
  EXPECT_EQ(GetAdditionalVolumeInfo(0, "sdz1", sys), nullptr);
  EXPECT_EQ(GetAdditionalVolumeInfo(0, "../../etc", sys), nullptr);
  EXPECT_EQ(GetAdditionalVolumeInfo(0, nullptr, sys), nullptr);
}

TEST_F(VolumesTest, AVolumeWithoutAPartitionHasNoSchemeAndAMissingOneIsLogged) {
  const SInt16 boot = BootVolumeRefNum();
  const std::string volume = sandbox_.AddFolderVolume("Plain");
  EXPECT_EQ(GetPartitionScheme(VolumeOf(volume)), kSchemeUnknown);
  // No volume has this number. The single error line counted below comes from this call, so a
  // plain folder volume gives an unknown scheme without logging an error.
  EXPECT_EQ(GetPartitionScheme(-999), kSchemeUnknown);
  EjectADisk(-999);
  const std::string log = DebugLines();
  EXPECT_EQ(Count(log, "DiskArb:GetPartitionScheme: ERROR "), 1u) << log;
  EXPECT_EQ(Count(log, "DiskArb:EjectADisk: ERROR "), 1u) << log;
  EXPECT_TRUE(VolumeIsMounted(boot));
}

TEST_F(VolumesTest, TheUnmountTaskLogsACommandThatFailed) {
  ASSERT_TRUE(TLVUnmountAsync({"false"}));
  ASSERT_TRUE(TLVUnmountAsync({"true"}));
  // The log is read after this call because the commands' results must be in by then. The program
  // false exits with 1 and is logged; true exits with 0 and leaves no line.
  TLVUnmountTask(true);
  const std::string log = DebugLines();
  EXPECT_EQ(Count(log, "FileCopy:TLVUnmountTask: ERROR 1 from system('false')"), 1u) << log;
  EXPECT_EQ(Count(log, "system('true')"), 0u) << log;
  EXPECT_FALSE(TLVUnmountAsync({}));
}

TEST_F(VolumesTest, UnmountWithTheSystemsProgramNeverTakesTheRootVolume) {
  const SInt16 boot = BootVolumeRefNum();
  UnmountDiskWithDiskUtil(boot, true);
  TLVUnmountTask(true);
  EXPECT_TRUE(VolumeIsMounted(boot));
  const std::string log = DebugLines();
  EXPECT_EQ(Count(log, "FileCopy:UnmountDiskWithDiskUtil: Attempting to unmount disk with vRef = "), 1u)
      << log;
  // A count of one also shows that the boot volume attempt above logged no error of this kind.
  UnmountDiskWithDiskUtil(-999, false);
  EXPECT_EQ(Count(DebugLines(), "FileCopy:UnmountDiskWithDiskUtil: ERROR "), 1u);

  bool mounted = false;
  const std::string volume = sandbox_.AddMountedVolume("Loop", &mounted, 8);
  // The skip comes this late so that the checks above run even on machines that can't mount.
  if (!mounted) GTEST_SKIP() << "this machine cannot mount a test volume";
  const SInt16 v = VolumeOf(volume);
  UnmountDiskWithDiskUtil(v, false);
  TLVUnmountTask(true);
  EXPECT_FALSE(VolumeIsMounted(v)) << DebugLines();
}

}  // namespace
