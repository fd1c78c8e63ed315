/*
 * Turns a volume reference into the block device behind it, then uses that name to unmount or
 * eject the volume, read its partition scheme or tell whether it is on USB. The name comes from
 * FSGetDiskIDForVolume, /sys/class/block leads from it to the parent disk and bus, and blkid and
 * udisksctl get the node under /dev. UnmountADisk waits for its result, while background commands
 * are kept in gUnmountTasks until a call to TLVUnmountTask collects them. WaitForDiskGone only
 * watches the mounted state and unmounts nothing itself.
 */
#include "Volumes.h"

#include <blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "Files.h"
#include "SysCalls.h"

namespace {

// True when the folder is the root of a file system of its own.
bool IsMountPoint(const char* path) {
  struct stat here {}, parent {};
  const std::string up = std::string(path) + "/..";
  // A mounted file system has a device number of its own, so the folder and its parent differ. The
  // root folder is its own parent and so gives false, as does a failed lstat.
  return lstat(path, &here) == 0 && lstat(up.c_str(), &parent) == 0 && here.st_dev != parent.st_dev;
}

void RemoveMountPoint(const std::string& path) {
  // Only an empty folder is removed: a volume that stayed is left alone.
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR and stays.
  // AT_REMOVEDIR gives unlinkat the meaning of rmdir, which refuses a folder that still has
  // entries; that failure is ignored.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !IsMountPoint(path.c_str()))
    (void)gSysCalls.unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
}

// Runs udisksctl for the device (no shell); true when it exits with 0.
bool UnmountWithUdisks(const std::string& device, bool force) {
  // This blocks the caller until udisksctl ends, unlike StartUnmountTask, so UnmountADisk can act
  // on the result at once.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (force)
      execlp("udisksctl", "udisksctl", "unmount", "--no-user-interaction", "--force",
             "--block-device", device.c_str(), static_cast<char*>(nullptr));
    else
      execlp("udisksctl", "udisksctl", "unmount", "--no-user-interaction", "--block-device",
             device.c_str(), static_cast<char*>(nullptr));
    // Reached only when execlp failed. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, and 127 makes the parent see a failure.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR waits again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A device name that stays inside the folder it is looked up in.
bool PlainDeviceName(const std::string& device) {
  // An empty name would stand for the lookup folder itself, and a slash or ".." would lead out of
  // it: "sdb1" passes, "../sdb1" does not.
  return !device.empty() && device.find('/') == std::string::npos && device != "." && device != "..";
}

// One child process that was started and not yet collected. mountPoint is empty for a command that
// leaves no folder to remove, such as the power-off.
struct UnmountTask {
  pid_t pid;
  std::string text;        // the command as one line, for the log
  std::string mountPoint;  // removed once unmounted, when it is an empty folder
};

// Removes the folder a volume was mounted on, when it is an empty folder
// that no longer holds a file system of its own.
void RemoveMountPoint(const std::string& path);
// StartUnmountTask appends and TLVUnmountTask erases. There is no lock, so both must run on the
// same thread.
std::vector<UnmountTask> gUnmountTasks;

}  // namespace

// Returns the device's resolved sysfs path in a calloc buffer that the caller must free, or null
// when the name is unusable, the device is not found or memory runs out. The first argument is not
// used.
char* GetAdditionalVolumeInfo(UInt32, const char* bsdName, const std::string& sysRoot) {
  if (bsdName == nullptr || !PlainDeviceName(bsdName)) {
    LogMessage(kLogClassProgress,
               "checksub:GetAdditionalVolumeInfo: IOBSDNameMatching returned a NULL dictionary.");
    return nullptr;
  }
  char resolved[PATH_MAX];
  const std::string link = sysRoot + "/class/block/" + bsdName;
  if (realpath(link.c_str(), resolved) == nullptr) {
    LogMessage(kLogClassProgress, "checksub:GetAdditionalVolumeInfo: IOIteratorNext returned NULL.");
    return nullptr;
  }
  auto* path = static_cast<char*>(std::calloc(4096, 1));
  // Copying at most 4095 bytes into the zeroed 4096 leaves the last byte as the terminator.
  if (path != nullptr) std::memcpy(path, resolved, std::min<size_t>(std::strlen(resolved), 4095));
  return path;
}

// Takes the disk from the sysfs folder layout instead of cutting digits off the name, so
// "nvme0n1p2" gives "nvme0n1" just as "sdb1" gives "sdb". An empty result means a whole disk, an
// unknown device or an unusable name.
std::string WholeDiskOfPartition(const std::string& sysRoot, const std::string& device) {
  if (!PlainDeviceName(device)) return {};
  const std::string entry = sysRoot + "/class/block/" + device;
  struct stat st {};
  // Only a partition has a "partition" file; its folder lies in its disk's.
  if (stat((entry + "/partition").c_str(), &st) != 0) return {};
  char resolved[PATH_MAX];
  if (realpath(entry.c_str(), resolved) == nullptr) return {};
  std::string parent = resolved;
  // For a path ending in "/block/sdb/sdb1" this drops "/sdb1", and the text after the last
  // remaining slash is "sdb".
  parent.erase(parent.rfind('/'));
  return parent.substr(parent.rfind('/') + 1);
}

// Expects the node of the whole disk, since the partition table lies there and not inside a
// partition. A node that cannot be opened or has no table gives kSchemeUnknown.
SInt32 PartitionSchemeOfDisk(const std::string& path) {
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (probe == nullptr) return kSchemeUnknown;
  SInt32 scheme = kSchemeUnknown;
  // blkid looks for file systems by default and not for partitions, so the two are switched round
  // before probing.
  blkid_probe_enable_superblocks(probe, 0);
  blkid_probe_enable_partitions(probe, 1);
  if (blkid_partlist list = blkid_probe_get_partitions(probe)) {
    if (blkid_parttable table = blkid_partlist_get_table(list)) {
      const char* type = blkid_parttable_get_type(table);
      const std::string name = type != nullptr ? type : "";
      scheme = name == "gpt" ? kSchemeGUID : name == "mac" ? kSchemeApple : name == "dos" ? kSchemeMBR
                                                                                         : kSchemeUnknown;
    }
  }
  // The list, the table and the type string belong to the probe, so it is freed only after the
  // type has been compared.
  blkid_free_probe(probe);
  return scheme;
}

SInt32 GetPartitionScheme(SInt16 vRefNum) {
  char device[256];
  if (const OSErr err = FSGetDiskIDForVolume(vRefNum, device, sizeof device); err != noErr) {
    LogMessage(kLogClassProgress, "DiskArb:GetPartitionScheme: ERROR ^1 from 'FSCopyDADiskForVolume'.",
               err);
    return kSchemeUnknown;
  }
  // Supplies the text that '^v1' stands for in the next LogMessage, so the two calls must stay
  // together in this order.
  LogCStrings(device, nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "DiskArb:GetPartitionScheme: BSD name of disk we want partition info for is '^v1', vRef = ^1",
             vRefNum);
  const std::string disk = WholeDiskOfPartition("/sys", device);
  if (disk.empty()) return kSchemeUnknown;  // a whole disk, or not a block device
  const SInt32 scheme = PartitionSchemeOfDisk("/dev/" + disk);
  LogCStrings(disk.c_str(), nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "DiskArb:DiskPMapCallback: found target volume, disk with BSD name '^v1', pmap type = ^1",
             scheme);
  return scheme;
}

// Unmounts the volume and then, when not running as root, asks udisksctl to power off the whole
// drive. The device name is fetched first because it is still needed once the volume is gone.
void EjectADisk(SInt16 vRefNum) {
  char device[256];
  if (const OSErr err = FSGetDiskIDForVolume(vRefNum, device, sizeof device); err != noErr) {
    LogMessage(kLogClassProgress, "DiskArb:EjectADisk: ERROR ^1 from 'FSCopyDADiskForVolume'.", err);
    return;
  }
  if (vRefNum == BootVolumeRefNum()) return;
  UnmountADisk(vRefNum, false);
  // A volume that is still mounted means the unmount failed, and its drive must then keep its
  // power.
  if (geteuid() == 0 || VolumeIsMounted(vRefNum)) return;
  // The drive itself goes when a desktop session manages it.
  const std::string disk = WholeDiskOfPartition("/sys", device);
  // For "sdb1" the path is "/dev/sdb"; a volume that fills an unpartitioned disk has no parent, so
  // its own node is used.
  const std::string path = "/dev/" + (disk.empty() ? std::string(device) : disk);
  if (PlainDeviceName(device) && access(path.c_str(), F_OK) == 0)
    (void)TLVUnmountAsync({"udisksctl", "power-off", "--no-user-interaction", "--block-device", path});
}

namespace {

// Declared ahead because TLVUnmountAsync calls it before its definition.
Boolean StartUnmountTask(std::vector<std::string> command, std::string mountPoint);

}  // namespace

// True means only that the child was started; whether the command worked is known when
// TLVUnmountTask collects it. The empty mount point means no folder is removed afterwards.
Boolean TLVUnmountAsync(std::vector<std::string> command) { return StartUnmountTask(std::move(command), {}); }

namespace {

Boolean StartUnmountTask(std::vector<std::string> command, std::string mountPoint) {
  if (command.empty()) return false;
  std::vector<char*> argv;
  std::string text;
  for (std::string& word : command) {
    // argv points into the strings of command, which must therefore stay unchanged until the exec.
    // Building it before the fork leaves the child nothing to do but exec or exit.
    argv.push_back(word.data());
    text += (text.empty() ? "" : " ") + word;
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    LogMessage(kLogClassProgress,
               "FileCopy:TLVUnmountAsync: ERROR ^1 from 'MPCreateTask' - couldn't start TLVUnmountTask!",
               errno);
    return false;
  }
  if (child == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Without this record the finished child would never be waited for and would remain a zombie.
  gUnmountTasks.push_back({child, std::move(text), std::move(mountPoint)});
  return true;
}

}  // namespace

// Collects finished children in one pass. With wait false it leaves running ones for a later call;
// with wait true it blocks until each listed command has ended.
void TLVUnmountTask(Boolean wait) {
  for (auto it = gUnmountTasks.begin(); it != gUnmountTasks.end();) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(it->pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // Only WNOHANG can give 0, which means that the child is still running.
    if (done == 0) {
      ++it;
      continue;
    }
    // Folds every ending into one number: -1 when the wait failed, the exit code after a normal
    // exit, and 128 plus the signal after a kill, so signal 9 gives 137.
    const int code = done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) {
      LogCStrings(it->text.c_str(), nullptr, nullptr);
      LogMessage(kLogClassProgress, "FileCopy:TLVUnmountTask: ERROR ^1 from system('^v1')", code);
    } else if (!it->mountPoint.empty()) {
      RemoveMountPoint(it->mountPoint);
    }
    it = gUnmountTasks.erase(it);
  }
}

void UnmountDiskWithDiskUtil(SInt16 vRefNum, Boolean force) {
  // Placeholders go by argument number and not by place in the text: ^1 is force although ^2 is
  // printed first.
  LogMessage(0x100,
             "FileCopy:UnmountDiskWithDiskUtil: Attempting to unmount disk with vRef = ^2, force "
             "unmount = ^1.",
             force ? 1 : 0, vRefNum);
  FSRef root;
  HFSUniStr255 name{};
  if (const OSErr err = FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, &name, &root);
      err != noErr) {
    LogMessage(0x100, "FileCopy:UnmountDiskWithDiskUtil: ERROR ^1 from FSGetVolumeInfo for vRef = ^2",
               err, vRefNum);
    return;
  }
  UInt8 path[4096] = {};
  if (const OSErr err = FSRefMakePath(&root, path, sizeof path); err != noErr) {
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(0x100,
               "FileCopy:UnmountDiskWithDiskUtil: ERROR ^1 from FSRefMakePath for volume named '^v1', "
               "vRef = ^2",
               err, vRefNum);
    return;
  }
  if (std::strcmp(reinterpret_cast<const char*>(path), "/") == 0 || vRefNum == BootVolumeRefNum())
    return;  // never the root volume
  // With a node under /dev the unmount runs in the background, and the mount point goes along so
  // that TLVUnmountTask can remove the folder on success. Root calls umount on the mount point,
  // other users call udisksctl on the node.
  char device[256];
  if (FSGetDiskIDForVolume(vRefNum, device, sizeof device) == noErr && PlainDeviceName(device) &&
      access((std::string("/dev/") + device).c_str(), F_OK) == 0) {
    const std::string node = std::string("/dev/") + device;
    const std::string mountPoint = reinterpret_cast<const char*>(path);
    if (geteuid() == 0)
      (void)StartUnmountTask(force ? std::vector<std::string>{"umount", "--force", mountPoint}
                                   : std::vector<std::string>{"umount", mountPoint},
                             mountPoint);
    else
      (void)StartUnmountTask(force ? std::vector<std::string>{"udisksctl", "unmount", "--no-user-interaction",
                                                              "--force", "--block-device", node}
                                   : std::vector<std::string>{"udisksctl", "unmount",
                                                              "--no-user-interaction", "--block-device", node},
                             mountPoint);
    return;
  }
  // A volume without such a node is unmounted within this call, and only when force is off.
  if (!force) {
    SInt32 dissenter = 0;
    if (FSUnmountVolumeSync(vRefNum, 0, &dissenter) == noErr)
      RemoveMountPoint(reinterpret_cast<const char*>(path));
  }
}

// sysRoot must itself be a resolved path, because the resolved device path is compared with it as
// text.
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
  // Each pass drops one folder and the walk ends at "/devices". A disk's own subsystem is "block",
  // so the match comes from a folder further up whose subsystem link resolves to "/bus/usb".
  // Folders without the link are passed over.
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

// Asks for the first volume by index and takes it as the boot volume; 0 means that the lookup
// failed.
SInt16 BootVolumeRefNum() {
  FSVolumeRefNum boot = 0;
  if (FSGetVolumeInfo(0, 1, &boot, kFSVolInfoNone, nullptr, nullptr, nullptr) != noErr) return 0;
  return boot;
}

// Needs both a successful lookup and a name that is not empty; reference 0 counts as no volume.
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
  // Read before the unmount, since the volume can no longer be asked for its root afterwards. If
  // this fails the unmount still goes ahead, and only the folder is left in place.
  const bool havePath =
      FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root) == noErr &&
      FSRefMakePath(&root, mountPoint, sizeof mountPoint) == noErr;
  OSErr err = noErr;
  if (geteuid() == 0) {
    SInt32 dissenter = 0;
    err = FSUnmountVolumeSync(vRefNum, 0, &dissenter);
  } else {
    const std::string path = std::string("/dev/") + device;
    // The && binds before the ?:, so a missing node and a failed udisksctl both become fBsyErr.
    err = access(path.c_str(), F_OK) == 0 && UnmountWithUdisks(path, force) ? noErr : fBsyErr;
  }
  if (err == noErr && havePath) RemoveMountPoint(reinterpret_cast<const char*>(mountPoint));
  if (err == noErr)
    LogMessage(kLogClassProgress, "DiskArb:UnmountCallback: Unmount of disk with vRef = ^1 successful.",
               vRefNum);
  else
    LogMessage(kLogClassProgress,
               "DiskArb:UnmountCallback: Unmount of disk with vRef = ^1 failed, dissenter = 0x^x2.",
               vRefNum, err);
}

// Returns true once the volume is gone, and false on the time limit or a cancel. A volume that is
// already gone returns before the dialog opens, so nothing flashes up.
Boolean WaitForDiskGone(SInt16 vRefNum, const DiskGoneDialog& dialog, const DiskGoneClock& clock) {
  if (!VolumeIsMounted(vRefNum)) return true;
  auto now = [&clock] { return clock.ticks != nullptr ? clock.ticks() : TickCount(); };
  if (dialog.open != nullptr) dialog.open();
  const UInt32 start = now();
  bool gone = false;
  for (;;) {
    // Checked before the time limit and the cancel, so a volume that went during the last pause
    // still counts as gone.
    if (!VolumeIsMounted(vRefNum)) {
      gone = true;
      break;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 32.
    if (now() - start >= kDiskGoneTimeLimitTicks) break;
    if (dialog.poll != nullptr && dialog.poll()) break;
    // Without a pause hook the loop sleeps 50 ms, about 20 checks a second, instead of spinning.
    if (clock.pause != nullptr) clock.pause();
    else usleep(50000);
  }
  // Every way out of the loop is a break, so an opened dialog is closed on each of them.
  if (dialog.close != nullptr) dialog.close();
  return gone;
}
