// Local volumes at the end of a run: unmounting a disk for the after-run
// eject and waiting until an ejected disk is gone.
//
// A volume is unmounted through the File Manager (mount(2)'s umount when the
// process is root), else through udisks2 ("udisksctl unmount") for a block
// device a desktop session manages. The boot volume is never unmounted.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"

// Unmounts the volume; the outcome is only logged.
void UnmountADisk(SInt16 vRefNum, Boolean force);

// True while a volume of that reference is mounted.
[[nodiscard]] Boolean VolumeIsMounted(SInt16 vRefNum);

// True when the volume's block device hangs below a USB device (its device
// path in sysfs passes through a device of the "usb" subsystem); false
// whenever that cannot be told.
[[nodiscard]] Boolean IsUSBVolume(SInt16 vRefNum);
// The same for a device name ("sdb1") under a sysfs root ("/sys" outside tests).
[[nodiscard]] Boolean IsUSBBlockDevice(const std::string& sysRoot, const std::string& device,
                                       SInt16 vRefNum = 0);

// The device's path in the device tree (its sysfs path under `sysRoot`,
// "/sys" outside tests), in a zeroed 4,096-byte block from malloc the caller
// frees; null when the device is not there. `masterPort` is not used.
[[nodiscard]] char* GetAdditionalVolumeInfo(UInt32 masterPort, const char* bsdName,
                                            const std::string& sysRoot = "/sys");

// Ejects the volume's disk: unmounts it and, outside root, powers the drive
// off through udisks2. The outcome is only logged.
void EjectADisk(SInt16 vRefNum);

// Partition schemes of a whole disk.
enum : SInt32 { kSchemeUnknown = 0, kSchemeGUID = 1, kSchemeApple = 2, kSchemeMBR = 3 };
// The scheme of the whole disk holding the volume: 0 when it cannot be told
// or the volume's device is a whole disk itself.
[[nodiscard]] SInt32 GetPartitionScheme(SInt16 vRefNum);
// The whole disk a partition belongs to ("sdb" for "sdb1"), from sysfs: ""
// when the device is not a partition.
[[nodiscard]] std::string WholeDiskOfPartition(const std::string& sysRoot, const std::string& device);
// The partition table on a device or disk image (libblkid).
[[nodiscard]] SInt32 PartitionSchemeOfDisk(const std::string& path);

// Unmounts the volume's block device with the system's unmount program, in
// a task of its own (never the root volume); without a block device a
// normal unmount goes through the File Manager and a forced one does nothing.
void UnmountDiskWithDiskUtil(SInt16 vRefNum, Boolean force);
// Starts the command (an argument vector, no shell) as a process of its own
// and does not wait for it; false when it could not start (logged).
Boolean TLVUnmountAsync(std::vector<std::string> command);
// Logs each ended unmount task that failed; with `wait`, first waits until
// every task started so far has ended.
void TLVUnmountTask(Boolean wait);

// The startup volume's reference.
[[nodiscard]] SInt16 BootVolumeRefNum();

// The disk-gone wait's window: opened before the wait, polled while it goes
// on (true: the user cancelled), closed after it.
struct DiskGoneDialog {
  void (*open)();
  Boolean (*poll)();
  void (*close)();
};
// The clock the wait reads (ticks of 1/60 s) and its pause between polls;
// null entries take the real ones (tests).
struct DiskGoneClock {
  UInt32 (*ticks)();
  void (*pause)();
};
inline constexpr UInt32 kDiskGoneTimeLimitTicks = 3600;  // 60 seconds

// Waits until the volume is gone, 60 s have passed or the user cancels;
// nothing when it is not mounted. True when the volume went.
Boolean WaitForDiskGone(SInt16 vRefNum, const DiskGoneDialog& dialog = {},
                        const DiskGoneClock& clock = {});
