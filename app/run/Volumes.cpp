#include "Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "Files.h"
#include "SysCalls.h"

namespace {

// True when the folder is the root of a file system of its own.
bool IsMountPoint(const char* path) {
  struct stat here {}, parent {};
  const std::string up = std::string(path) + "/..";
  return lstat(path, &here) == 0 && lstat(up.c_str(), &parent) == 0 && here.st_dev != parent.st_dev;
}

// Runs udisksctl for the device (no shell); true when it exits with 0.
bool UnmountWithUdisks(const std::string& device, bool force) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (force)
      execlp("udisksctl", "udisksctl", "unmount", "--no-user-interaction", "--force",
             "--block-device", device.c_str(), static_cast<char*>(nullptr));
    else
      execlp("udisksctl", "udisksctl", "unmount", "--no-user-interaction", "--block-device",
             device.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Boolean IsUSBBlockDevice(const std::string& sysRoot, const std::string& device, SInt16 vRefNum) {
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..")
    return false;
  char resolved[PATH_MAX];
  const std::string link = sysRoot + "/class/block/" + device;
  if (realpath(link.c_str(), resolved) == nullptr) return false;
  std::string path = resolved;
  LogCStrings(path.c_str(), nullptr, nullptr);
  LogMessage(kLogClassProgress, "checksub:IsUSBVolume: device tree path for vRef = ^1 is '^v1'.",
             vRefNum);
  // Walk up the device path: a parent of the "usb" subsystem makes it a USB disk.
  const std::string devices = sysRoot + "/devices";
  while (path.size() > devices.size() && path.compare(0, devices.size(), devices) == 0) {
    char subsystem[PATH_MAX];
    const std::string sub = path + "/subsystem";
    if (realpath(sub.c_str(), subsystem) != nullptr) {
      const std::string name = subsystem;
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, "/usb") == 0) return true;
    }
    path.erase(path.rfind('/'));
  }
  LogMessage(kLogClassProgress, "checksub:IsUSBVolume: device tree path does not contain 'usb@'.");
  return false;
}

Boolean IsUSBVolume(SInt16 vRefNum) {
  char device[256];
  if (const OSErr err = FSGetDiskIDForVolume(vRefNum, device, sizeof device); err != noErr) {
    LogMessage(kLogClassProgress, "checksub:IsUSBVolume: PBHGetVolParmsSync returned ^1.", err);
    return false;
  }
  return IsUSBBlockDevice("/sys", device, vRefNum);
}

SInt16 BootVolumeRefNum() {
  FSVolumeRefNum boot = 0;
  if (FSGetVolumeInfo(0, 1, &boot, kFSVolInfoNone, nullptr, nullptr, nullptr) != noErr) return 0;
  return boot;
}

Boolean VolumeIsMounted(SInt16 vRefNum) {
  if (vRefNum == 0) return false;
  HFSUniStr255 name{};
  return FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, &name, nullptr) == noErr &&
         name.length != 0;
}

void UnmountADisk(SInt16 vRefNum, Boolean force) {
  LogMessage(kLogClassProgress,
             "DiskArb:UnmountADisk: Eject of disk with vRef = ^1 requested, force unmount = ^2.",
             vRefNum, force ? 1 : 0);
  char device[256];
  if (const OSErr err = FSGetDiskIDForVolume(vRefNum, device, sizeof device); err != noErr) {
    LogMessage(kLogClassProgress, "DiskArb:UnmountADisk: ERROR ^1 from 'FSCopyDADiskForVolume'.", err);
    return;
  }
  if (vRefNum == BootVolumeRefNum()) return;
  // The mount point, which goes with the volume as the system's own mount points do.
  FSRef root;
  UInt8 mountPoint[4096] = {};
  const bool havePath =
      FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root) == noErr &&
      FSRefMakePath(&root, mountPoint, sizeof mountPoint) == noErr;
  OSErr err = noErr;
  if (geteuid() == 0) {
    SInt32 dissenter = 0;
    err = FSUnmountVolumeSync(vRefNum, 0, &dissenter);
  } else {
    const std::string path = std::string("/dev/") + device;
    err = access(path.c_str(), F_OK) == 0 && UnmountWithUdisks(path, force) ? noErr : fBsyErr;
  }
  if (err == noErr && havePath) {
    // Only an empty folder is removed: a volume that stayed is left alone.
    struct stat st {};
    if (lstat(reinterpret_cast<const char*>(mountPoint), &st) == 0 && S_ISDIR(st.st_mode) &&
        !IsMountPoint(reinterpret_cast<const char*>(mountPoint)))
      (void)gSysCalls.unlinkat(AT_FDCWD, reinterpret_cast<const char*>(mountPoint), AT_REMOVEDIR);
  }
  if (err == noErr)
    LogMessage(kLogClassProgress, "DiskArb:UnmountCallback: Unmount of disk with vRef = ^1 successful.",
               vRefNum);
  else
    LogMessage(kLogClassProgress,
               "DiskArb:UnmountCallback: Unmount of disk with vRef = ^1 failed, dissenter = 0x^x2.",
               vRefNum, err);
}

Boolean WaitForDiskGone(SInt16 vRefNum, const DiskGoneDialog& dialog, const DiskGoneClock& clock) {
  if (!VolumeIsMounted(vRefNum)) return true;
  auto now = [&clock] { return clock.ticks != nullptr ? clock.ticks() : TickCount(); };
  if (dialog.open != nullptr) dialog.open();
  const UInt32 start = now();
  bool gone = false;
  for (;;) {
    if (!VolumeIsMounted(vRefNum)) {
      gone = true;
      break;
    }
    if (now() - start >= kDiskGoneTimeLimitTicks) break;
    if (dialog.poll != nullptr && dialog.poll()) break;
    if (clock.pause != nullptr) clock.pause();
    else usleep(50000);
  }
  if (dialog.close != nullptr) dialog.close();
  return gone;
}
