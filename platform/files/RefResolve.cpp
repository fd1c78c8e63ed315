// FSRef packing and resolution.
//
// FSRef bytes (host order, never leave the machine):
//   0 u32 magic 'TvR1' | 4 s16 vRefNum | 6 u16 flags (1 folder, 2 name cut)
//   8 u32 nodeID | 12 u32 parentID | 16 u64 dev | 24 u64 ino
//   32 u8 file type | 33 u8 name length | 34..39 zero | 40 u64 birth time (ns)
//   48..79 name bytes (the first 32 bytes of the name)
// An object is found again by: its known location (recorded by the layer's own
// renames and moves, or noted by this process's lookups), the parent and name
// it had, then a search of that parent for its inode. A folder with no known
// location (one another process looked up) is searched for on its volume. A
// candidate is accepted only when its node ID is the one the reference holds,
// so a name now holding another object answers fnfErr.
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "MachineRoot.h"

namespace {

constexpr UInt32 kRefMagic = 0x54765231;  // 'TvR1'
constexpr size_t kNameHintMax = 32;
constexpr size_t kNameHintOffset = 48;
constexpr int kMaxDepth = 1024;

bool Lstat(const std::string& path, struct stat* st, UInt64* birth = nullptr) {
  UInt64 ignored;
  return StatItem(path, st, birth ? birth : &ignored);
}

// lstat of `path` into the item, with what statx adds (read by FillCatalogInfo).
bool LstatItemAt(int dirFd, const char* name, ResolvedItem* out) {
  struct statx x;
  out->statxKnown = false;
  if (!StatItemAt(dirFd, name, &out->st, &out->birthNs, &x)) return false;
  out->statxKnown = true;
  out->immutable = (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (x.stx_attributes & STATX_ATTR_IMMUTABLE);
  return true;
}

bool LstatItem(const std::string& path, ResolvedItem* out) { return LstatItemAt(AT_FDCWD, path.c_str(), out); }

std::string Join(const std::string& dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p = dir;
  if (p != "/") p += '/';
  p += name;
  return p;
}

// What a candidate must be to count as the referenced object.
struct Wanted {
  UInt32 nodeID;  // its ID
  UInt8 type;     // S_IFMT >> 12
  UInt64 birth;   // birth time, 0 when unknown
};

Wanted WantedOf(const RefData& d) { return Wanted{d.nodeID, d.type, d.birthNs}; }
Wanted WantedDir(UInt32 id) { return Wanted{id, UInt8(S_IFDIR >> 12), 0}; }

bool Matches(const VolumeEntry& vol, const struct stat& st, UInt64 birth, const Wanted& w) {
  UInt32 id;
  bool assignedToIt;
  if (!StoredIDOf(vol, st.st_dev, st.st_ino, w.nodeID, &id, &assignedToIt)) {
    id = NodeIDFor(vol, st.st_dev, st.st_ino);
    dev_t dev;
    ino_t ino;
    assignedToIt =
        AssignedObjectForID(vol, w.nodeID, &dev, &ino) && dev == st.st_dev && ino == st.st_ino;
  }
  if (id != w.nodeID) return false;
  // An object the layer itself put in place of another (an exchange, a file
  // made a link) carries the ID on purpose.
  if (assignedToIt) return true;
  if (UInt8((st.st_mode & S_IFMT) >> 12) != w.type) return false;  // replaced, e.g. by a link
  return !(w.birth && birth && w.birth != birth);                   // inode number reused
}

OSErr DirPathDepth(const VolumeEntry& vol, UInt32 dirID, std::string* path, int depth);

// Searches folder `dirPath` for the object with nodeID (expected inode `ino`).
bool SearchFolderForNode(const VolumeEntry& vol, const std::string& dirPath, const Wanted& w,
                         ino_t ino, std::string* name, struct stat* st, UInt64* birth) {
  DIR* d = opendir(dirPath.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (e->d_ino != ino) continue;
    const std::string candidate = dirPath + "/" + e->d_name;
    if (Lstat(candidate, st, birth) && Matches(vol, *st, *birth, w)) {
      *name = e->d_name;
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Folder paths this thread found lately, by ID, for one volume at a time. A
// path is used only after an lstat shows it still names the folder with that
// ID, and every path is dropped when a recorded location changes (a rename or
// move by this layer, here or in another process), so that a renamed folder
// is never answered by its old name, even where the file system ignores case.
struct DirPathCache {
  std::string volRoot;                           // host path of the volume of the entries
  UInt64 generation = 0;                         // LocationGeneration() when filled
  std::unordered_map<UInt32, std::string> paths; // folder ID -> host path
};
constexpr size_t kDirPathCacheMax = 65536;

DirPathCache& CacheFor(const VolumeEntry& vol) {
  static thread_local DirPathCache cache;
  const UInt64 generation = LocationGeneration();
  if (cache.generation != generation || cache.volRoot != vol.hostPath) {
    cache.paths.clear();
    cache.volRoot = vol.hostPath;
    cache.generation = generation;
  }
  return cache;
}

// The cached path of folder dirID without checking it: only for a lookup whose
// own answer is checked against the object it wants (see ResolveKnownPlace).
const std::string* UncheckedDirPath(const VolumeEntry& vol, UInt32 dirID) {
  DirPathCache& cache = CacheFor(vol);
  auto it = cache.paths.find(dirID);
  return it == cache.paths.end() ? nullptr : &it->second;
}

bool CachedDirPath(const VolumeEntry& vol, UInt32 dirID, std::string* path) {
  DirPathCache& cache = CacheFor(vol);
  auto it = cache.paths.find(dirID);
  if (it == cache.paths.end()) return false;
  struct stat st;
  UInt64 birth = 0;
  if (Lstat(it->second, &st, &birth) && Matches(vol, st, birth, WantedDir(dirID))) {
    *path = it->second;
    return true;
  }
  cache.paths.erase(it);
  return false;
}

void RememberDirPath(const VolumeEntry& vol, UInt32 dirID, const std::string& path) {
  DirPathCache& cache = CacheFor(vol);
  if (cache.paths.size() >= kDirPathCacheMax) cache.paths.clear();
  cache.paths[dirID] = path;
}

// Folder IDs a search of the whole volume did not find lately, so that asking
// again for one that is gone costs no second search at once. A miss holds
// only until a folder with that ID is seen: an ID is an inode number, and a
// folder made since (outside the layer, its inode reused) carries it again.
struct SearchMisses {
  std::mutex mutex;
  std::map<std::pair<std::string, UInt32>, std::chrono::steady_clock::time_point> until;
  std::atomic<size_t> count{0};  // entries in `until`, read without the lock
};
constexpr auto kSearchMissLife = std::chrono::seconds(2);
constexpr size_t kSearchMissesMax = 4096;

SearchMisses& Misses() {
  static SearchMisses misses;
  return misses;
}

bool MissedLately(const VolumeEntry& vol, UInt32 dirID) {
  SearchMisses& m = Misses();
  std::lock_guard lock(m.mutex);
  auto it = m.until.find({vol.hostPath, dirID});
  if (it == m.until.end()) return false;
  if (std::chrono::steady_clock::now() < it->second) return true;
  m.until.erase(it);
  m.count.store(m.until.size(), std::memory_order_relaxed);
  return false;
}

void RememberMiss(const VolumeEntry& vol, UInt32 dirID) {
  SearchMisses& m = Misses();
  std::lock_guard lock(m.mutex);
  if (m.until.size() >= kSearchMissesMax) m.until.clear();
  m.until[{vol.hostPath, dirID}] = std::chrono::steady_clock::now() + kSearchMissLife;
  m.count.store(m.until.size(), std::memory_order_relaxed);
}

// A folder with ID dirID was just seen on the volume: no search missed it.
void ForgetMiss(const VolumeEntry& vol, UInt32 dirID) {
  SearchMisses& m = Misses();
  if (m.count.load(std::memory_order_relaxed) == 0) return;  // the common case: no lock
  std::lock_guard lock(m.mutex);
  if (m.until.erase({vol.hostPath, dirID})) m.count.store(m.until.size(), std::memory_order_relaxed);
}

// Finds folder dirID anywhere on its volume, for a folder no place is known
// for: one that another process only looked up (a lookup writes nothing to
// the volume). Breadth first from the root, never into another file system
// nor, on the startup volume, into the volumes in <root>/Volumes. The folder
// found and the folders above it are noted where they are.
bool SearchVolumeForFolder(const VolumeEntry& vol, UInt32 dirID, std::string* path) {
  dev_t dev = vol.dev;
  ino_t ino = dirID;
  if (AssignedObjectForID(vol, dirID, &dev, &ino) && dev != vol.dev) return false;
  if (MissedLately(vol, dirID)) return false;
  struct Visit {
    size_t parent;     // index of the folder it is in (itself for the root)
    std::string name;  // its name there
    int depth;         // folders between it and the root
  };
  std::vector<Visit> visits{{0, std::string(), 0}};
  const auto pathOf = [&](size_t i) {
    std::vector<const std::string*> names;
    for (; i != 0; i = visits[i].parent) names.push_back(&visits[i].name);
    std::string p = vol.hostPath;
    for (auto n = names.rbegin(); n != names.rend(); ++n) p = Join(p, **n);
    return p;
  };
  const std::string volumesFolder = vol.isStartup ? MachinePath("/Volumes") : std::string();
  for (size_t next = 0; next < visits.size(); ++next) {
    if (visits[next].depth >= kMaxDepth) continue;
    const std::string dirPath = pathOf(next);
    if (vol.isStartup && dirPath == volumesFolder) continue;  // other volumes
    DIR* d = opendir(dirPath.c_str());
    if (!d) continue;
    struct stat dst;
    if (fstat(dirfd(d), &dst) != 0 || dst.st_dev != vol.dev) {
      closedir(d);
      continue;
    }
    size_t found = 0;
    while (dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
      if (IsHiddenEntry(dirPath, n, next == 0)) continue;
      visits.push_back(Visit{next, n, visits[next].depth + 1});
      if (e->d_ino != ino) continue;
      struct stat st;
      UInt64 birth = 0;
      if (Lstat(pathOf(visits.size() - 1), &st, &birth) && Matches(vol, st, birth, WantedDir(dirID))) {
        found = visits.size() - 1;
        break;
      }
    }
    closedir(d);
    if (found == 0) continue;
    *path = pathOf(found);
    // Note the chain from the root down, each folder with its parent's ID.
    std::vector<size_t> chain;
    for (size_t i = found; i != 0; i = visits[i].parent) chain.push_back(i);
    UInt32 parentID = fsRtDirID;
    for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
      struct stat st;
      if (!Lstat(pathOf(*i), &st)) break;
      const UInt32 id = *i == found ? dirID : NodeIDFor(vol, st.st_dev, st.st_ino);
      NoteLocation(vol, id, parentID, visits[*i].name);
      parentID = id;
    }
    return true;
  }
  RememberMiss(vol, dirID);
  return false;
}

OSErr DirPathDepth(const VolumeEntry& vol, UInt32 dirID, std::string* path, int depth) {
  if (dirID == fsRtDirID) {
    *path = vol.hostPath;
    return noErr;
  }
  if (dirID < fsRtDirID || depth > kMaxDepth) return dirNFErr;
  if (CachedDirPath(vol, dirID, path)) return noErr;
  UInt32 parentID;
  std::string name, parentPath;
  if (RecordedLocation(vol, dirID, &parentID, &name) &&
      DirPathDepth(vol, parentID, &parentPath, depth + 1) == noErr) {
    std::string candidate = parentPath == "/" ? "/" + name : parentPath + "/" + name;
    struct stat st;
    UInt64 birth = 0;
    if (Lstat(candidate, &st, &birth) && Matches(vol, st, birth, WantedDir(dirID))) {
      RememberDirPath(vol, dirID, candidate);
      *path = std::move(candidate);
      return noErr;
    }
    // Renamed outside the layer: look for it in the recorded parent.
    dev_t dev;
    ino_t ino = dirID;
    (void)AssignedObjectForID(vol, dirID, &dev, &ino);
    if (SearchFolderForNode(vol, parentPath, WantedDir(dirID), ino, &name, &st, &birth)) {
      NoteLocation(vol, dirID, parentID, name);
      *path = parentPath == "/" ? "/" + name : parentPath + "/" + name;
      RememberDirPath(vol, dirID, *path);
      return noErr;
    }
  }
  // No place known, or the one recorded holds it no more: the object the
  // layer put there was deleted outside it, and its inode number, which is
  // this ID, now belongs to a folder made elsewhere. The volume is searched.
  if (!SearchVolumeForFolder(vol, dirID, path)) return dirNFErr;
  RememberDirPath(vol, dirID, *path);
  return noErr;
}

void FillRoot(const std::shared_ptr<const VolumeEntry>& vol, ResolvedItem* out) {
  out->vol = vol;
  out->path = vol->hostPath;
  out->nodeID = fsRtDirID;
  out->parentID = fsRtParID;
  out->name = vol->name;
}

}  // namespace

void PackRef(const RefData& d, FSRef* ref) {
  std::memset(ref->hidden, 0, sizeof ref->hidden);
  UInt8* h = ref->hidden;
  const UInt16 flags = UInt16((d.isDirectory ? 1 : 0) | (d.nameHint.size() > kNameHintMax || d.nameCut ? 2 : 0));
  const UInt64 dev = d.dev, ino = d.ino;
  std::memcpy(h, &kRefMagic, 4);
  std::memcpy(h + 4, &d.vRefNum, 2);
  std::memcpy(h + 6, &flags, 2);
  std::memcpy(h + 8, &d.nodeID, 4);
  std::memcpy(h + 12, &d.parentID, 4);
  std::memcpy(h + 16, &dev, 8);
  std::memcpy(h + 24, &ino, 8);
  const size_t n = std::min(d.nameHint.size(), kNameHintMax);
  h[32] = d.type;
  h[33] = UInt8(n);
  std::memcpy(h + 40, &d.birthNs, 8);
  std::memcpy(h + kNameHintOffset, d.nameHint.data(), n);
}

bool UnpackRef(const FSRef* ref, RefData* d) {
  if (!ref) return false;
  const UInt8* h = ref->hidden;
  UInt32 magic;
  UInt16 flags;
  UInt64 dev, ino;
  std::memcpy(&magic, h, 4);
  if (magic != kRefMagic || h[33] > kNameHintMax) return false;
  std::memcpy(&d->vRefNum, h + 4, 2);
  std::memcpy(&flags, h + 6, 2);
  std::memcpy(&d->nodeID, h + 8, 4);
  std::memcpy(&d->parentID, h + 12, 4);
  std::memcpy(&dev, h + 16, 8);
  std::memcpy(&ino, h + 24, 8);
  d->dev = dev_t(dev);
  d->ino = ino_t(ino);
  d->isDirectory = flags & 1;
  d->nameCut = flags & 2;
  d->type = h[32];
  std::memcpy(&d->birthNs, h + 40, 8);
  d->nameHint.assign(reinterpret_cast<const char*>(h + kNameHintOffset), h[33]);
  return d->vRefNum != 0 && d->nodeID >= fsRtDirID;
}

OSErr DirPathForID(const VolumeEntry& vol, UInt32 dirID, std::string* path) {
  return DirPathDepth(vol, dirID, path, 0);
}

namespace {

// Whether the object at parentPath/name is the referenced one; fills `out`.
bool FoundAt(const VolumeEntry& vol, const RefData& d, const std::string& parentPath,
             UInt32 parentID, std::string_view name, ResolvedItem* out) {
  out->path = Join(parentPath, name);
  if (!LstatItem(out->path, out) || !Matches(vol, out->st, out->birthNs, WantedOf(d)))
    return false;
  out->parentID = parentID;
  out->name.assign(name);
  return true;
}

// The common case, without reading what other processes recorded since: the
// object is where this process last knew it, or where it was when the
// reference was made, below a folder whose path is cached. The folder's path
// is not checked first: the object found there is, as in the full search (its
// ID, type and birth time), and lstat never follows its last element. A path
// gone stale falls through to the full search, which checks and drops it.
bool ResolveKnownPlace(const VolumeEntry& vol, const RefData& d, ResolvedItem* out) {
  UInt32 parentID;
  std::string name;
  const std::string* parentPath = nullptr;
  bool found;
  if (KnownLocation(vol, d.nodeID, &parentID, &name)) {
    parentPath = parentID == fsRtDirID ? &vol.hostPath : UncheckedDirPath(vol, parentID);
    found = parentPath && FoundAt(vol, d, *parentPath, parentID, name, out);
  } else {
    if (d.nameCut) return false;
    parentPath = d.parentID == fsRtDirID ? &vol.hostPath : UncheckedDirPath(vol, d.parentID);
    found = parentPath && FoundAt(vol, d, *parentPath, d.parentID, d.nameHint, out);
  }
  // A folder found at its path is looked for there first by the lookups of
  // its items that follow (and checked there as any cached path is).
  if (found && d.isDirectory) RememberDirPath(vol, d.nodeID, out->path);
  return found;
}

}  // namespace

OSErr ResolveRef(const FSRef* ref, ResolvedItem* out) {
  RefData d;
  if (!UnpackRef(ref, &d)) return errFSBadFSRef;
  auto vol = FindVolume(d.vRefNum);
  if (!vol) return nsvErr;
  if (d.nodeID != fsRtDirID) {
    out->vol = vol;
    out->nodeID = d.nodeID;
    if (ResolveKnownPlace(*vol, d, out)) return noErr;
  }
  RefreshCatalogStore(*vol);
  if (d.nodeID == fsRtDirID) {
    FillRoot(vol, out);
    return LstatItem(out->path, out) ? OSErr(noErr) : OSErr(fnfErr);
  }
  out->vol = vol;
  out->nodeID = d.nodeID;
  // 1. Where the layer last put it.
  UInt32 parentID;
  std::string name, parentPath;
  if (RecordedLocation(*vol, d.nodeID, &parentID, &name) &&
      DirPathForID(*vol, parentID, &parentPath) == noErr) {
    out->path = Join(parentPath, name);
    if (LstatItem(out->path, out) && Matches(*vol, out->st, out->birthNs, WantedOf(d))) {
      out->parentID = parentID;
      out->name = std::move(name);
      return noErr;
    }
  }
  // 2. Where it was when the reference was made.
  if (DirPathForID(*vol, d.parentID, &parentPath) != noErr) return fnfErr;
  if (!d.nameCut) {
    out->path = Join(parentPath, d.nameHint);
    if (LstatItem(out->path, out) && Matches(*vol, out->st, out->birthNs, WantedOf(d))) {
      out->parentID = d.parentID;
      out->name = d.nameHint;
      return noErr;
    }
  }
  // 3. Renamed in place (by another program or another process): search by inode.
  dev_t dev;
  ino_t ino = d.ino;
  if (!AssignedObjectForID(*vol, d.nodeID, &dev, &ino) && d.dev == vol->dev) ino = d.nodeID;
  out->statxKnown = false;
  if (SearchFolderForNode(*vol, parentPath, WantedOf(d), ino, &name, &out->st, &out->birthNs)) {
    out->path = Join(parentPath, name);
    out->parentID = d.parentID;
    out->name = std::move(name);
    NoteLocation(*vol, d.nodeID, d.parentID, out->name);
    return noErr;
  }
  return fnfErr;
}

namespace {

// ResolvePath; `current` tells that the volume's catalog store was read up
// to date for this call already.
OSErr ResolvePathIn(const std::string& hostPathIn, ResolvedItem* out, bool current) {
  std::string hostPath = hostPathIn;
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
  if (hostPath.empty() || hostPath[0] != '/') return paramErr;
  std::string relative;
  auto vol = VolumeForHostPath(hostPath, &relative);
  if (!vol) return fnfErr;
  if (relative.empty()) {
    FillRoot(vol, out);
    if (!LstatItem(out->path, out)) return LastErrno();
    return noErr;
  }
  out->vol = vol;
  out->path = hostPath;
  if (!LstatItem(hostPath, out)) return LastErrno();
  // An ID taken from an inode number is only right with what other processes
  // recorded since (an exchange there moved the IDs to the other names).
  if (!current) RefreshCatalogStore(*vol);
  out->nodeID = NodeIDFor(*vol, out->st.st_dev, out->st.st_ino);
  out->name = LeafName(hostPath);
  const std::string parent = ParentPath(hostPath);
  struct stat pst;
  if (!Lstat(parent, &pst)) return LastErrno();
  out->parentID = NodeIDFor(*vol, pst.st_dev, pst.st_ino);
  if (out->parentID != fsRtDirID) {
    // Resolving the parent notes its place (and its ancestors'), so that its
    // ID resolves without a search.
    ResolvedItem p;
    (void)ResolvePathIn(parent, &p, true);
  }
  if (S_ISDIR(out->st.st_mode)) {
    NoteLocation(*vol, out->nodeID, out->parentID, out->name);
    ForgetMiss(*vol, out->nodeID);
  }
  return noErr;
}

}  // namespace

OSErr ResolvePath(const std::string& hostPathIn, ResolvedItem* out) {
  // The folders on the way are taken as they are named now: links among
  // them are followed here, once, so the item is known by the path it is
  // really at, where every change to it is made beneath its volume's root
  // without following a link. The last element is never followed.
  std::string hostPath = hostPathIn;
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
  const std::string parent = ParentPath(hostPath);
  if (!hostPath.empty() && hostPath[0] == '/' && parent != "/" && parent != hostPath) {
    char real[PATH_MAX];
    if (realpath(parent.c_str(), real) != nullptr && parent != real)
      hostPath = Join(real, LeafName(hostPath));
  }
  return ResolvePathIn(hostPath, out, false);
}

namespace {

// True for <root>/Volumes, whose folders are the roots of their own volumes
// (parent.path == MachinePath("/Volumes"), without building that path).
bool IsVolumesFolder(const ResolvedItem& parent) {
  if (!parent.vol->isStartup) return false;
  constexpr std::string_view kVolumes = "/Volumes";
  const std::string& root = GetMachineRoot();
  const std::string_view path = parent.path;
  if (root == "/") return path == kVolumes;
  return path.size() == root.size() + kVolumes.size() && path.substr(0, root.size()) == root &&
         path.substr(root.size()) == kVolumes;
}

}  // namespace

OSErr ResolveChild(const ResolvedItem& parent, std::string_view name, ResolvedItem* out, int fd) {
  std::string path = Join(parent.path, name);
  // A folder of <root>/Volumes is the root of its own volume.
  if (IsVolumesFolder(parent)) return ResolvePath(path, out);
  out->vol = parent.vol;
  out->path = std::move(path);
  // The parent was just found at its path: a kept descriptor of that folder
  // looks in it without walking the path again.
  bool stated;
  if (fd >= 0) {
    stated = LstatItemAt(fd, "", out);
  } else if (FolderFdRef dir = KeptFolderFd(parent.st)) {
    const std::string leaf(name);
    stated = LstatItemAt(dir->fd(), leaf.c_str(), out);
  } else {
    stated = LstatItem(out->path, out);
  }
  if (!stated) return LastErrno();
  if (out->st.st_dev != parent.st.st_dev && S_ISDIR(out->st.st_mode))
    return ResolvePath(out->path, out);
  RefreshCatalogStore(*parent.vol);
  out->nodeID = NodeIDFor(*parent.vol, out->st.st_dev, out->st.st_ino);
  out->parentID = parent.nodeID;
  out->name.assign(name);
  return noErr;
}

OSErr ResolveChildAt(const ResolvedItem& parent, int parentFd, std::string_view name,
                     ResolvedItem* out) {
  if (IsVolumesFolder(parent)) return ResolveChild(parent, name, out);
  const std::string leaf(name);
  out->vol = parent.vol;
  out->path = Join(parent.path, name);
  if (!LstatItemAt(parentFd, leaf.c_str(), out)) return LastErrno();
  if (out->st.st_dev != parent.st.st_dev && S_ISDIR(out->st.st_mode))
    return ResolvePath(out->path, out);
  RefreshCatalogStore(*parent.vol);
  out->nodeID = NodeIDFor(*parent.vol, out->st.st_dev, out->st.st_ino);
  out->parentID = parent.nodeID;
  out->name = leaf;
  return noErr;
}

void MakeRefForItem(const ResolvedItem& item, FSRef* ref) {
  RefData d;
  d.vRefNum = item.vol->vRefNum;
  d.isDirectory = S_ISDIR(item.st.st_mode);
  d.nodeID = item.nodeID;
  d.parentID = item.parentID;
  d.dev = item.st.st_dev;
  d.ino = item.st.st_ino;
  d.nameHint = item.name;
  d.type = UInt8((item.st.st_mode & S_IFMT) >> 12);
  d.birthNs = item.birthNs;
  if (d.isDirectory && item.nodeID != fsRtDirID) {
    NoteLocation(*item.vol, item.nodeID, item.parentID, item.name);
    ForgetMiss(*item.vol, item.nodeID);
  }
  PackRef(d, ref);
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

OSErr LastErrno() { return MacErrorFromErrno(errno); }

bool StatItemAt(int dirFd, const char* name, struct stat* st, UInt64* birthNs, struct statx* raw) {
  struct statx local;
  struct statx* x = raw ? raw : &local;
  const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
  if (statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, x) != 0) return false;
  StatFromStatx(*x, st);
  *birthNs = (x->stx_mask & STATX_BTIME)
                 ? UInt64(x->stx_btime.tv_sec) * 1000000000u + x->stx_btime.tv_nsec
                 : 0;
  return true;
}

bool StatItem(const std::string& path, struct stat* st, UInt64* birthNs) {
  return StatItemAt(AT_FDCWD, path.c_str(), st, birthNs, nullptr);
}
