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
