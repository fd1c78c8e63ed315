// The volume list: the machine root (startup volume) and each folder directly
// inside <root>/Volumes. vRefNums derive from the folder names only, so every
// process of the machine computes the same ones.
#include <blkid/blkid.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "MachineRoot.h"

namespace {

constexpr int kFirstDerivedRef = 101;     // -101 is the first derived vRefNum
constexpr int kDerivedRefRange = 32000;   // -101 .. -32100

struct VolumeList {
  std::mutex mutex;
  std::vector<std::shared_ptr<const VolumeEntry>> volumes;  // guarded by mutex; startup first
  bool scanned = false;                                     // guarded by mutex
};

VolumeList& List() {
  static VolumeList list;
  return list;
}

UInt32 NameHash(std::string_view name) {
  UInt32 h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

bool IsReadOnly(const std::string& path) {
  struct statvfs sv;
  return statvfs(path.c_str(), &sv) == 0 && (sv.f_flag & ST_RDONLY);
}

// True when `path` is the top of its file system (its parent is on another
// device, or it is "/").
bool IsFileSystemTop(const std::string& path, const struct stat& st) {
  struct stat parent;
  return path == "/" || (lstat((path + "/..").c_str(), &parent) == 0 &&
                         (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino));
}

// The label the system's device links give the file system on `dev`
// ("/dev/disk/by-label/<label>", with "\xHH" escapes), readable by every
// process; empty when there is none.
std::string LabelFromDeviceLinks(dev_t dev) {
  static const char kLinks[] = "/dev/disk/by-label";
  std::string found;
  DIR* d = opendir(kLinks);
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat target;
    if (stat((std::string(kLinks) + "/" + e->d_name).c_str(), &target) != 0 || !S_ISBLK(target.st_mode) ||
        target.st_rdev != dev)
      continue;
    const std::string escaped = e->d_name;
    for (size_t i = 0; i < escaped.size(); ++i) {
      if (escaped.compare(i, 2, "\\x") == 0 && i + 3 < escaped.size() && isxdigit(UInt8(escaped[i + 2])) &&
          isxdigit(UInt8(escaped[i + 3]))) {
        found += char(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        found += escaped[i];
      }
    }
    break;
  }
  closedir(d);
  for (unsigned char c : found)
    if (c < 0x20 || c == 0x7F) return {};
  return found;
}

// The startup volume's name: the setting, else the label of the file system
// the machine root is the top of, else "System".
std::string StartupVolumeName(const std::string& root, const struct stat& st) {
  if (!GetStartupVolumeNameSetting().empty()) return GetStartupVolumeNameSetting();
  if (IsFileSystemTop(root, st)) {
    std::string label = LabelFromDeviceLinks(st.st_dev);
    if (label.empty()) {
      if (char* device = blkid_devno_to_devname(st.st_dev)) {
        label = FileSystemLabel(device);  // reading the device itself needs root
        free(device);
      }
    }
    if (!label.empty()) return label;
  }
  return "System";
}

std::shared_ptr<const VolumeEntry> MakeStartup() {
  const std::string& root = GetMachineRoot();
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) return nullptr;
  auto v = std::make_shared<VolumeEntry>();
  v->vRefNum = kStartupVRefNum;
  v->hostPath = root;
  v->name = StartupVolumeName(root, st);
  v->dev = st.st_dev;
  v->rootIno = st.st_ino;
  v->isStartup = true;
  v->isMountPoint = true;
  v->readOnly = IsReadOnly(root);
  return v;
}

std::vector<std::string> VolumeFolderNames(const std::string& volumesPath, dev_t* volumesDev) {
  std::vector<std::string> names;
  struct stat st;
  if (lstat(volumesPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return names;
  *volumesDev = st.st_dev;
  DIR* d = opendir(volumesPath.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // ".", "..", hidden folders and sidecars
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::shared_ptr<const VolumeEntry>> ScanVolumes() {
  std::vector<std::shared_ptr<const VolumeEntry>> out;
  auto startup = MakeStartup();
  if (!startup) return out;
  out.push_back(startup);
  const std::string volumesPath = MachinePath("/Volumes");
  dev_t volumesDev = 0;
  bool taken[32768] = {};
  taken[-kStartupVRefNum] = true;
  for (const std::string& name : VolumeFolderNames(volumesPath, &volumesDev)) {
    const std::string path = volumesPath + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // never a link
    auto v = std::make_shared<VolumeEntry>();
    v->vRefNum = VRefNumForVolumeName(name, taken);
    taken[-v->vRefNum] = true;
    v->hostPath = path;
    v->name = name;
    v->dev = st.st_dev;
    v->rootIno = st.st_ino;
    v->isStartup = false;
    v->isMountPoint = st.st_dev != volumesDev;
    v->readOnly = IsReadOnly(path);
    out.push_back(v);
  }
  return out;
}

void Rescan(VolumeList& list) {
  list.volumes = ScanVolumes();
  list.scanned = true;
}

}  // namespace

std::string FileSystemLabel(const char* devicePath) {
  std::string label;
  if (devicePath == nullptr) return label;
  blkid_probe probe = blkid_new_probe_from_filename(devicePath);
  if (probe == nullptr) return label;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 &&
      value != nullptr)
    label = value;
  blkid_free_probe(probe);
  // A name the layer can show; a label with control characters is not used.
  for (unsigned char c : label)
    if (c < 0x20 || c == 0x7F) return {};
  return label;
}

FSVolumeRefNum VRefNumForVolumeName(std::string_view name, const bool* taken) {
  int n = int(NameHash(name) % kDerivedRefRange);
  for (int i = 0; i < kDerivedRefRange; ++i) {
    const int ref = kFirstDerivedRef + (n + i) % kDerivedRefRange;
    if (!taken[ref]) return FSVolumeRefNum(-ref);
  }
  return 0;
}

std::shared_ptr<const VolumeEntry> FindVolume(FSVolumeRefNum vRefNum) {
  if (vRefNum == 0) return nullptr;
  VolumeList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (int pass = 0; pass < 2; ++pass) {
    if (!list.scanned || pass == 1) Rescan(list);
    for (auto& v : list.volumes)
      if (v->vRefNum == vRefNum) return v;
  }
  return nullptr;
}

std::shared_ptr<const VolumeEntry> VolumeAtIndex(ItemCount index) {
  VolumeList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  Rescan(list);
  if (index == 0 || index > list.volumes.size()) return nullptr;
  return list.volumes[index - 1];
}

std::shared_ptr<const VolumeEntry> VolumeForHostPath(const std::string& hostPath,
                                                     std::string* relative) {
  VolumeList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (int pass = 0; pass < 2; ++pass) {
    if (!list.scanned || pass == 1) Rescan(list);
    std::shared_ptr<const VolumeEntry> best;
    for (auto& v : list.volumes) {
      const std::string& vp = v->hostPath;
      const bool isRootSlash = vp == "/";
      const bool inside = hostPath == vp ||
                          (isRootSlash && !hostPath.empty() && hostPath[0] == '/') ||
                          (hostPath.size() > vp.size() && hostPath.compare(0, vp.size(), vp) == 0 &&
                           hostPath[vp.size()] == '/');
      if (inside && (!best || vp.size() > best->hostPath.size())) best = v;
    }
    if (!best) continue;
    // A folder in <root>/Volumes that this process has not seen yet: rescan once.
    if (best->isStartup && pass == 0) {
      const std::string volumes = MachinePath("/Volumes") + "/";
      if (hostPath.compare(0, volumes.size(), volumes) == 0 && hostPath.size() > volumes.size())
        continue;
    }
    if (relative) {
      if (hostPath.size() <= best->hostPath.size()) {
        relative->clear();
      } else {
        const size_t skip = best->hostPath == "/" ? 1 : best->hostPath.size() + 1;
        *relative = hostPath.substr(skip);
      }
    }
    return best;
  }
  return nullptr;
}

void ResetVolumes() {
  // Descriptors held on the volumes' folders would keep them busy.
  ResetFolderFds();
  VolumeList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.volumes.clear();
  list.scanned = false;
}
