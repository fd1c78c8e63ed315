/*
 * Keeps a queue of volume UUIDs and mounts the disks behind them. A UUID enters the queue as text
 * or in a handle of the kind filled here from a volume reference number. Mounting looks each one
 * up with libblkid, skips what is absent or already mounted, and hands the rest to gMounter. The
 * queue outlives a mounting pass, with used entries left as empty strings until all are used, so
 * it has to be emptied before a new set is queued.
 */
#include "DiskMount.h"

#include <blkid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "DebugLog.h"
#include "Files.h"
#include "MacMemory.h"
#include "MachineRoot.h"

namespace {

std::vector<std::string> gMountList;  // empty strings are used entries
DiskMounter gMounter = MountBlockDevice;

std::string Tag(const char* tag, const std::string& device) {
  char* value = blkid_get_tag_value(nullptr, tag, device.c_str());
  std::string s = value != nullptr ? value : "";
  std::free(value);
  return s;
}

// True when the device is mounted anywhere.
bool DeviceMounted(const std::string& device) {
  struct stat dev {};
  if (stat(device.c_str(), &dev) != 0) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream in(line);
    std::string id, parent, majorMinor;
    in >> id >> parent >> majorMinor;
    const size_t colon = majorMinor.find(':');
    if (colon == std::string::npos) continue;
    // Compares device numbers rather than names, because one disk can be known by several paths.
    // The third field reads like "8:17"; strtoul stops at the colon, giving 8 and then 17.
    const unsigned devMajor = static_cast<unsigned>(std::strtoul(majorMinor.c_str(), nullptr, 10));
    const unsigned devMinor =
        static_cast<unsigned>(std::strtoul(majorMinor.c_str() + colon + 1, nullptr, 10));
    if (devMajor == major(dev.st_rdev) && devMinor == minor(dev.st_rdev)) return true;
  }
  return false;
}

bool RunCommand(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A label usable as a folder name: no '/', not "." or "..".
std::string MountName(const std::string& label) {
  std::string name = label.empty() ? "Untitled" : label;
  for (char& c : name)
    if (c == '/' || c == '\0') c = ':';
  if (name == "." || name == "..") name = "Untitled";
  return name;
}

}  // namespace

bool MountBlockDevice(const std::string& device) {
  if (geteuid() != 0)
    return RunCommand({"udisksctl", "mount", "--no-user-interaction", "--block-device", device});
  const std::string type = Tag("TYPE", device);
  // mount(2) needs the file system type by name, so a device whose type isn't recognised can't be
  // mounted this way.
  if (type.empty()) return false;
  const std::string volumes = MachinePath("/Volumes");
  (void)mkdir(volumes.c_str(), 0755);
  std::string point = volumes + "/" + MountName(Tag("LABEL", device));
  // A name in use gets a number, as the system's own mount points do.
  for (int n = 1; mkdir(point.c_str(), 0755) != 0; ++n) {
    if (errno != EEXIST || n > 99) return false;
    point = volumes + "/" + MountName(Tag("LABEL", device)) + " " + std::to_string(n);
  }
  if (mount(device.c_str(), point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, nullptr) != 0) {
    (void)rmdir(point.c_str());
    return false;
  }
  return true;
}

void SetDiskMounter(DiskMounter mounter) { gMounter = mounter != nullptr ? mounter : MountBlockDevice; }

std::string GetVolumeUUIDString(SInt16 vRefNum) {
  char device[256];
  if (FSGetDiskIDForVolume(vRefNum, device, sizeof device) != noErr) {
    LogMessage(kLogFindingADisk,
               "DiskArb:Get: ERROR from 'FSCopyDADiskForVolume' getting diskRef for vRef ^2", 0,
               vRefNum);
    return {};
  }
  const std::string path = std::string("/dev/") + device;
  struct stat st {};
  // A volume that isn't backed by a block device has no tag to read and yields an empty string.
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  return Tag("UUID", path);
}

void GetDiskArbMountInfo(Boolean isServer, SInt16 vRefNum, Handle* mountH) {
  if (isServer) {
    LogMessage(kLogFindingADisk, "DiskArb:GetDiskArbMountInfo: Disk is on server, can't get a UUID.");
    if (*mountH != nullptr) DisposeHandle(*mountH);
    *mountH = nullptr;
    return;
  }
  const std::string uuid = GetVolumeUUIDString(vRefNum);
  Handle h = nullptr;
  // Below 256 bytes the cleared handle keeps at least one zero after the text, so readers find its
  // end. The caller owns the new handle; *mountH must be null or a valid handle on entry, as the
  // old one is disposed of.
  if (!uuid.empty() && uuid.size() < 256) {
    h = NewHandleClear(256);
    if (h != nullptr) std::memcpy(*h, uuid.c_str(), uuid.size());
  }
  if (*mountH != nullptr) DisposeHandle(*mountH);
  *mountH = h;
}

void InitVolumeMountList() { gMountList.clear(); }

void QueueDiskToMount(Handle uuidHandle) {
  if (uuidHandle == nullptr || *uuidHandle == nullptr) {
    LogMessage(kLogFindingADisk, "DiskArb:QueueDiskToMount: UUID handle is NULL, no disk to mount.");
    return;
  }
  const Size size = GetHandleSize(uuidHandle);
  // The handle's size limits the search, so contents without a closing zero are not read past
  // their end.
  const std::string uuid(*uuidHandle, strnlen(*uuidHandle, static_cast<size_t>(size)));
  LogCStrings(uuid.c_str(), nullptr, nullptr);
  LogMessage(kLogFindingADisk, "DiskArb:QueueDiskToMount: Mounting disk with UUID = '^v1'.");
  AddDiskToVolumeList(uuid.c_str());
}

void AddDiskToVolumeList(const char* uuid) {
  // Empty text is refused because an empty entry means used. Duplicates are kept as separate
  // entries.
  if (uuid != nullptr && uuid[0] != '\0') gMountList.emplace_back(uuid, strnlen(uuid, 255));
}

SInt32 CountVolumeMountList() { return static_cast<SInt32>(gMountList.size()); }

void MountVolumes() {
  if (gMountList.empty()) {
    LogMessage(kLogFindingADisk, "DiskArb:MountVolumes: No volumes to mount, returning.");
    return;
  }
  LogMessage(kLogFindingADisk, "DiskArb:MountVolumes: Starting attempt to mount ^1 volume(s).",
             static_cast<SInt32>(gMountList.size()));
  bool allEmpty = true;
  // An entry is emptied after the mount request whether that succeeded or not, so a failed disk
  // isn't tried again. With A absent and B mountable, B becomes empty, A stays and the list still
  // counts 2; the next call passes over B and looks for A again.
  for (std::string& entry : gMountList) {
    if (entry.empty()) continue;
    char* device = blkid_evaluate_tag("UUID", entry.c_str(), nullptr);
    if (device == nullptr) {
      allEmpty = false;  // not present: stays queued
      continue;
    }
    const std::string path = device;
    std::free(device);
    LogCStrings(entry.c_str(), nullptr, nullptr);
    if (DeviceMounted(path)) {
      LogMessage(kLogFindingADisk,
                 "DiskArb:DiskAppearedCallback: The disk with vRef = ^1, UUID = '^v1' is already "
                 "mounted, so we'll skip it.",
                 0);
      allEmpty = false;
      continue;
    }
    LogMessage(kLogFindingADisk,
               "DiskArb:DiskAppearedCallback: Requesting that the disk with UUID = '^v1' be mounted.");
    if (gMounter(path))
      LogMessage(kLogFindingADisk, "DiskArb:DiskMountCallback: Mount of disk successful.");
    else
      LogMessage(kLogFindingADisk, "DiskArb:DiskMountCallback: Mount of disk failed, dissenter = 0x^x2.",
                 0, errno);
    entry.clear();
  }
  if (allEmpty) gMountList.clear();
}
