// The per-volume catalog store: the node IDs that are not inode numbers, and
// the places the layer itself moved objects to, shared by the processes of the
// machine through a file in the volume root (mode 0644, written by its owner's
// processes; root's processes read only a root-owned one).
//
// Only what another process cannot find out from the file system goes in: an
// ID given to an inode that does not fit in 32 bits or collides, an ID that an
// exchange carried over to another inode, the place the layer renamed or moved
// an object to, and the end of those when the layer deletes the object. Where
// a lookup found a folder stays in this process's memory as a hint: a process
// that only reads a volume writes nothing there (another process finds such a
// folder by a search of the volume). A place is re-validated against the file
// system before it is used (it is trusted only when the object found there has
// the expected node ID).
//
// Records are appended under an exclusive flock of the file, one write each.
// When the file holds more than kCompactFactor times the bytes of its live
// records (those no later record superseded or released, and, for places,
// those whose object is still there), the writer that holds the lock rewrites
// it whole: the live records go into a temporary file beside it, which is
// synced and renamed over the store, and the volume root is synced. A reader
// sees the old file or the new one, each whole; it tells the new one by its
// inode and birth time and reads it from the start. A writer that locked the
// old file finds that the path now names another and locks that one instead.
//
// Record (host byte order; the file never leaves the machine):
//   u32 magic 'TvC1', u8 kind, u8 name length, u16 zero, u32 nodeID,
//   u32 parentID, u64 dev, u64 ino, name bytes.
// Kinds: 1 location (nodeID is at parentID/name), 2 ID assignment (nodeID
// names (dev, ino)), 3 release (the layer deleted (dev, ino), which nodeID
// named: the assignment and the place are gone). A release of (0, 0) carries
// the lowest ID handed out so far, so that a rewritten store never hands out
// an ID again that an old reference may still hold. Readers skip other kinds.
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "ProcessClock.h"
#include "SysCalls.h"

namespace {

constexpr UInt32 kRecordMagic = 0x54764331;  // 'TvC1'
constexpr UInt8 kKindLocation = 1;
constexpr UInt8 kKindAssignment = 2;
constexpr UInt8 kKindRelease = 3;
constexpr size_t kHeaderSize = 32;
constexpr UInt32 kFirstUserID = 16;            // IDs below are reserved
constexpr UInt32 kFirstAssignedID = 0xFFFFFFF0u;  // assigned IDs count down from here
// The lowest an assigned ID goes. An exchange records IDs that are inode
// numbers: only IDs up here move the cursor, so that it never drops among
// the inode numbers the volume's other objects use as their IDs.
constexpr UInt32 kLowestAssignedID = 0x80000000u;
// A store is rewritten when it has at least kMinCompactBytes and more than
// kCompactFactor times the bytes of its live records.
constexpr off_t kMinCompactBytes = 64 * 1024;
constexpr off_t kCompactFactor = 2;
constexpr int kMaxDepth = 1024;  // deepest folder chain a compaction follows
// How long, while folder descriptors are kept, a look at the store file for
// other processes' records stands for the lookups that follow it.
constexpr UInt64 kStoreCheckIntervalNs = 10000000;  // 10 ms

struct ObjKey {
  UInt64 dev;
  UInt64 ino;
  bool operator==(const ObjKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct ObjKeyHash {
  size_t operator()(const ObjKey& k) const { return std::hash<UInt64>()(k.ino * 1000003u ^ k.dev); }
};
struct Location {
  UInt32 parentID;   // folder's ID
  std::string name;  // leaf name, host bytes
  bool operator==(const Location& o) const { return parentID == o.parentID && name == o.name; }
};

// What a sequence of records says, applied in file order.
struct Catalog {
  std::unordered_map<UInt32, ObjKey> idToObj;          // assigned IDs
  std::unordered_map<ObjKey, UInt32, ObjKeyHash> objToId;
  std::unordered_map<UInt32, Location> locations;      // places the layer moved objects to
  UInt32 nextID = kFirstAssignedID;                    // next ID to try assigning

  // Notes that `id` was handed out, when it is one of the assigned range.
  void LowerCursor(UInt32 id) {
    if (id >= kLowestAssignedID && id <= nextID) nextID = id - 1;
  }

  // Applies one record; true when a place known before changed or went.
  bool Apply(UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj, std::string_view name) {
    if (kind == kKindLocation) {
      auto [it, added] = locations.try_emplace(nodeID, Location{parentID, std::string(name)});
      if (added || (it->second.parentID == parentID && it->second.name == name)) return false;
      it->second = Location{parentID, std::string(name)};
      return true;
    }
    if (kind == kKindAssignment) {
      auto old = idToObj.find(nodeID);
      if (old != idToObj.end()) objToId.erase(old->second);
      auto oldId = objToId.find(obj);
      if (oldId != objToId.end()) idToObj.erase(oldId->second);
      idToObj[nodeID] = obj;
      objToId[obj] = nodeID;
      LowerCursor(nodeID);
      return false;
    }
    if (kind == kKindRelease) {
      if (obj.dev == 0 && obj.ino == 0) {
        LowerCursor(nodeID);
        return false;
      }
      auto assigned = idToObj.find(nodeID);
      if (assigned != idToObj.end() && assigned->second == obj) {
        idToObj.erase(assigned);
        objToId.erase(obj);
      }
      return locations.erase(nodeID) > 0;
    }
    return false;
  }
};

void EncodeRecord(UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj, std::string_view name,
                  std::string* out) {
  UInt8 rec[kHeaderSize] = {};
  std::memcpy(rec, &kRecordMagic, 4);
  rec[4] = kind;
  rec[5] = UInt8(name.size());
  std::memcpy(rec + 8, &nodeID, 4);
  std::memcpy(rec + 12, &parentID, 4);
  std::memcpy(rec + 16, &obj.dev, 8);
  std::memcpy(rec + 24, &obj.ino, 8);
  out->append(reinterpret_cast<const char*>(rec), kHeaderSize);
  out->append(name);
}

// Hands each whole record of buf[0, n) to apply(kind, nodeID, parentID, obj,
// name) in order; returns the bytes they take. A torn or damaged tail is not
// read (a writer may be in the middle of its record).
template <class F>
size_t ParseRecords(const UInt8* buf, size_t n, F&& apply) {
  size_t pos = 0;
  while (pos + kHeaderSize <= n) {
    const UInt8* r = buf + pos;
    UInt32 magic, nodeID, parentID;
    UInt64 dev, ino;
    std::memcpy(&magic, r, 4);
    if (magic != kRecordMagic) break;
    const UInt8 kind = r[4], nameLen = r[5];
    if (pos + kHeaderSize + nameLen > n) break;
    std::memcpy(&nodeID, r + 8, 4);
    std::memcpy(&parentID, r + 12, 4);
    std::memcpy(&dev, r + 16, 8);
    std::memcpy(&ino, r + 24, 8);
    apply(kind, nodeID, parentID, ObjKey{dev, ino},
          std::string_view(reinterpret_cast<const char*>(r + kHeaderSize), nameLen));
    pos += kHeaderSize + nameLen;
  }
  return pos;
}

// Which file a store path names: a rewrite puts a new one in its place.
struct FileIdentity {
  UInt64 ino = 0;    // 0: none
  UInt64 birth = 0;  // birth time in ns, 0 when the file system keeps none
  off_t size = 0;
  bool SameFile(const FileIdentity& o) const { return ino == o.ino && birth == o.birth; }
};

bool IdentityAt(int dirFd, const char* path, FileIdentity* out) {
  struct statx x;
  const int flags = AT_SYMLINK_NOFOLLOW | (*path ? 0 : AT_EMPTY_PATH);
  if (statx(dirFd, path, flags, STATX_INO | STATX_SIZE | STATX_BTIME, &x) != 0) return false;
  out->ino = x.stx_ino;
  out->birth = (x.stx_mask & STATX_BTIME)
                   ? UInt64(x.stx_btime.tv_sec) * 1000000000u + x.stx_btime.tv_nsec
                   : 0;
  out->size = off_t(x.stx_size);
  return true;
}

// One volume's store. Fields guarded by mutex: lookups share it, changes
// (records applied or appended) hold it alone.
struct Store {
  std::shared_mutex mutex;
  // Set once:
  std::string path;        // host path of the store file (never held open, so the
                           // volume can always be unmounted)
  std::string rootPath;    // host path of the volume root
  UInt64 dev = 0;          // the volume's device
  UInt64 rootIno = 0;      // its root's inode
  // The store file's records applied so far, and which file they came from;
  // changed under the exclusive lock, read without it.
  std::atomic<off_t> readOffset{0};
  std::atomic<UInt64> fileIno{0}, fileBirth{0};
  Catalog file;  // what the file says, as far as read (with this process's own records)
  // Places lookups found, never written; a record read later replaces one.
  std::unordered_map<UInt32, Location> hints;
  // IDs this process assigned that the file could not take (it is not ours,
  // or the write failed): kept across a rereading of a rewritten file.
  std::vector<std::pair<UInt32, ObjKey>> unrecorded;
  // Objects this process deleted whose release the file could not take:
  // what the file still says of them is dropped again whenever the file is
  // read anew, and the releases are written as soon as the file takes them.
  std::vector<std::pair<UInt32, ObjKey>> unreleased;
  // An ID was handed out that the file does not know of: the cursor's place
  // is written with the pending records.
  bool cursorUnwritten = false;
  off_t nextCompactCheck = kMinCompactBytes;  // file size at which to look at its live records
  // ProcessMonotonicNanos() when the file was last looked at for records of
  // other processes (0: never); read and set without the lock.
  std::atomic<UInt64> checkedNs{0};
};

struct Stores {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Store>> byRoot;  // keyed by volume host path
};

Stores& AllStores() {
  static Stores s;
  return s;
}

// Bumped whenever a known location changes or every store is forgotten:
// paths derived from locations before the bump may name the old place.
std::atomic<UInt64> gLocationGeneration{1};

void LocationsChanged() { gLocationGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Opens the store file of `s`; *writable tells whether records may be
// appended. Records decide which object an ID names, so only a store that
// nobody else could have written is used: a regular file owned by this user
// or root, writable by its owner alone. -1 when there is none to use (what
// this process learns then stays in memory).
int OpenStoreFile(const Store* s, bool create, bool* writable) {
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  int fd = gSysCalls.open(s->path.c_str(), flags, 0);
  if (fd < 0 && errno == ENOENT && create) {
    fd = gSysCalls.open(s->path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) fd = gSysCalls.open(s->path.c_str(), flags, 0);
  }
  *writable = fd >= 0;
  if (fd < 0) fd = gSysCalls.open(s->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 022) ||
      (st.st_uid != geteuid() && st.st_uid != 0)) {
    gSysCalls.close(fd);
    return -1;
  }
  *writable = *writable && st.st_uid == geteuid();
  return fd;
}

// Applies a record read from or written to the file: it replaces any hint of
// the same object's place.
void ApplyFileRecord(Store* s, UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj,
                     std::string_view name) {
  bool changed = s->file.Apply(kind, nodeID, parentID, obj, name);
  if (kind == kKindLocation || kind == kKindRelease) {
    auto hint = s->hints.find(nodeID);
    if (hint != s->hints.end()) {
      changed = changed || !(hint->second == Location{parentID, std::string(name)});
      s->hints.erase(hint);
    }
  }
  if (changed) LocationsChanged();
}

// Forgets what was read from a store file that another has since replaced.
// The assignment cursor stays as low as it went here: an ID this process
// handed out is never handed out again, whether the file took it or not.
void ForgetFileRecords(Store* s, const FileIdentity& now) {
  const bool hadLocations = !s->file.locations.empty();
  const UInt32 cursor = s->file.nextID;
  s->file = Catalog{};
  s->file.nextID = cursor;
  s->readOffset.store(0);
  s->fileIno.store(now.ino);
  s->fileBirth.store(now.birth);
  if (hadLocations) LocationsChanged();
}

// Puts back the IDs this process assigned on its own, where the file has not
// given the object or the ID to another since.
void ReapplyUnrecorded(Store* s) {
  for (const auto& [id, obj] : s->unrecorded)
    if (!s->file.idToObj.count(id) && !s->file.objToId.count(obj))
      s->file.Apply(kKindAssignment, id, 0, obj, {});
  for (const auto& [id, obj] : s->unreleased)
    if (s->file.Apply(kKindRelease, id, 0, obj, {})) LocationsChanged();
}

// Applies what the file open as fd holds beyond what was read; a file that
// replaced the one read is read from its start. Under the exclusive lock (or
// before the store is shared).
void RefreshFromFd(Store* s, int fd) {
  FileIdentity now;
  if (!IdentityAt(fd, "", &now)) return;
  const bool replaced = !now.SameFile(FileIdentity{s->fileIno.load(), s->fileBirth.load(), 0});
  if (replaced) ForgetFileRecords(s, now);
  const off_t done = s->readOffset.load();
  if (now.size > done) {
    std::vector<UInt8> buf(size_t(now.size - done));
    const ssize_t n = pread(fd, buf.data(), buf.size(), done);
    if (n > 0) {
      const size_t used = ParseRecords(buf.data(), size_t(n), [s](auto... r) { ApplyFileRecord(s, r...); });
      s->readOffset.store(done + off_t(used));
    }
  }
  if (replaced) ReapplyUnrecorded(s);
}

// True when the store file holds records not applied yet, or is another file
// than the one read. Needs no lock.
bool StoreFileChanged(const Store* s) {
  FileIdentity now;
  if (!IdentityAt(AT_FDCWD, s->path.c_str(), &now)) return false;
  return !now.SameFile(FileIdentity{s->fileIno.load(), s->fileBirth.load(), 0}) ||
         now.size > s->readOffset.load();
}

void RefreshLocked(Store* s) {
  if (!StoreFileChanged(s)) return;
  bool writable;
  const int fd = OpenStoreFile(s, false, &writable);
  if (fd < 0) return;
  RefreshFromFd(s, fd);
  gSysCalls.close(fd);
}

Store* StoreForLocked(Stores& all, const VolumeEntry& vol);
std::atomic<UInt64> gStoresGeneration{1};  // bumped when every store is forgotten

// The store of a volume entry; the last one used is cached per thread.
Store* StoreFor(const VolumeEntry& vol) {
  struct Cached {
    const VolumeEntry* vol = nullptr;  // entry the store was found for
    std::string root;                  // its host path (an entry's address may be reused)
    Store* store = nullptr;            // its store
    UInt64 generation = 0;             // gStoresGeneration when found
  };
  static thread_local Cached cached;
  const UInt64 generation = gStoresGeneration.load(std::memory_order_acquire);
  if (cached.vol == &vol && cached.generation == generation && cached.root == vol.hostPath)
    return cached.store;
  Stores& all = AllStores();
  std::lock_guard<std::mutex> lock(all.mutex);
  cached = Cached{&vol, vol.hostPath, nullptr, generation};
  cached.store = StoreForLocked(all, vol);
  return cached.store;
}

Store* StoreForLocked(Stores& all, const VolumeEntry& vol) {
  auto& slot = all.byRoot[vol.hostPath];
  if (!slot) {
    slot = std::make_unique<Store>();
    slot->path = (vol.hostPath == "/" ? "" : vol.hostPath) + "/" + kCatalogStoreName;
    slot->rootPath = vol.hostPath;
    slot->dev = UInt64(vol.dev);
    slot->rootIno = UInt64(vol.rootIno);
    RefreshLocked(slot.get());  // not yet shared: no lock needed
  }
  return slot.get();
}

// ---- compaction ----------------------------------------------------------------

// The ID `c` gives the object (dev, ino) of the store's volume, 0 when it
// would need one assigned.
UInt32 IDInCatalog(const Catalog& c, const Store* s, UInt64 dev, UInt64 ino) {
  if (dev == s->dev && ino == s->rootIno) return fsRtDirID;
  auto it = c.objToId.find(ObjKey{dev, ino});
  if (it != c.objToId.end()) return it->second;
  if (dev == s->dev && ino >= kFirstUserID && ino < kFirstAssignedID && !c.idToObj.count(UInt32(ino)))
    return UInt32(ino);
  return 0;
}

// The host path of folder `id` by the places `c` holds, checked against the
// file system; false when it cannot be told.
bool FolderPathIn(const Catalog& c, const Store* s, UInt32 id, std::string* path, int depth = 0) {
  if (id == fsRtDirID) {
    *path = s->rootPath;
    return true;
  }
  auto it = c.locations.find(id);
  if (it == c.locations.end() || depth > kMaxDepth) return false;
  std::string parent;
  if (!FolderPathIn(c, s, it->second.parentID, &parent, depth + 1)) return false;
  std::string candidate = (parent == "/" ? "" : parent) + "/" + it->second.name;
  struct stat st;
  if (lstat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      IDInCatalog(c, s, UInt64(st.st_dev), UInt64(st.st_ino)) != id)
    return false;
  *path = std::move(candidate);
  return true;
}

// False only when the place recorded for `id` is known to hold it no more:
// its folder is there and the name in it is gone or names another object.
bool PlaceMayHold(const Catalog& c, const Store* s, UInt32 id, const Location& at) {
  std::string parent;
  if (!FolderPathIn(c, s, at.parentID, &parent)) return true;
  const std::string path = (parent == "/" ? "" : parent) + "/" + at.name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return !(errno == ENOENT || errno == ENOTDIR);
  return IDInCatalog(c, s, UInt64(st.st_dev), UInt64(st.st_ino)) == id;
}

// The live records of the file's bytes `all`.
std::string LiveRecords(const Store* s, const UInt8* all, size_t n) {
  Catalog c;
  ParseRecords(all, n, [&c](auto... r) { c.Apply(r...); });
  std::string out;
  // The cursor first, as far down as it went.
  if (c.nextID < kFirstAssignedID) EncodeRecord(kKindRelease, c.nextID + 1, 0, ObjKey{0, 0}, {}, &out);
  for (const auto& [id, obj] : c.idToObj) EncodeRecord(kKindAssignment, id, 0, obj, {}, &out);
  for (const auto& [id, at] : c.locations)
    if (PlaceMayHold(c, s, id, at)) EncodeRecord(kKindLocation, id, at.parentID, ObjKey{0, 0}, at.name, &out);
  return out;
}

// Writes `bytes` whole into the temporary file beside the store and renames
// it over the store: true when the store now holds them. On any failure the
// store is left as it was.
bool ReplaceStoreFile(Store* s, const std::string& bytes, FileIdentity* made) {
  const std::string temp = (s->rootPath == "/" ? "" : s->rootPath) + "/" + kCatalogStoreTempName;
  // A leftover of a rewrite that did not finish (the lock is held: no other
  // rewrite is under way).
  (void)gSysCalls.unlinkat(AT_FDCWD, temp.c_str(), 0);
  const int out = gSysCalls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = gSysCalls.write(out, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
            gSysCalls.fsync(out) == 0 && IdentityAt(out, "", made);
  ok = gSysCalls.close(out) == 0 && ok;
  if (ok) ok = gSysCalls.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, s->path.c_str(), 0) == 0;
  if (!ok) {
    (void)gSysCalls.unlinkat(AT_FDCWD, temp.c_str(), 0);
    return false;
  }
  // The new name lasts once the folder is on the disk.
  const int dir = gSysCalls.open(s->rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    (void)gSysCalls.fsync(dir);
    gSysCalls.close(dir);
  }
  return true;
}

// Rewrites the store file `fd` (locked, up to date) with its live records
// when dead ones outweigh them; looks only when the file has grown enough
// since the last look.
void CompactStoreIfDue(Store* s, int fd) {
  FileIdentity now;
  if (!IdentityAt(fd, "", &now) || now.size < s->nextCompactCheck) return;
  std::vector<UInt8> all(size_t(now.size));
  const ssize_t n = pread(fd, all.data(), all.size(), 0);
  if (n != ssize_t(all.size())) return;
  const std::string live = LiveRecords(s, all.data(), all.size());
  s->nextCompactCheck = std::max(kMinCompactBytes, kCompactFactor * off_t(live.size()));
  if (now.size <= kCompactFactor * off_t(live.size())) return;
  FileIdentity made;
  if (!ReplaceStoreFile(s, live, &made)) return;
  // This process reads the new file as any other does: from its start.
  ForgetFileRecords(s, made);
  const size_t used = ParseRecords(reinterpret_cast<const UInt8*>(live.data()), live.size(),
                                   [s](auto... r) { ApplyFileRecord(s, r...); });
  s->readOffset.store(off_t(used));
  ReapplyUnrecorded(s);
}

// ---- appending -----------------------------------------------------------------

// The store file open for appending and locked against other processes'
// appends and rewrites while alive, with what it holds applied. Fd() is -1
// when there is none this process may write (records then stay in memory).
class LockedStoreFile {
 public:
  explicit LockedStoreFile(Store* s) : s_(s) {
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
      bool writable = false;
      const int fd = OpenStoreFile(s, true, &writable);
      if (fd < 0) return;
      if (!writable) {
        RefreshFromFd(s, fd);
        gSysCalls.close(fd);
        return;
      }
      if (flock(fd, LOCK_EX) == 0 && StillTheStore(fd)) {
        fd_ = fd;
      } else {
        gSysCalls.close(fd);  // a rewrite replaced it meanwhile: lock the new one
      }
    }
    if (fd_ < 0) return;
    RefreshFromFd(s, fd_);
    // Bytes past the last whole record are what a writer that failed or died
    // in the middle of its record left (none writes without the lock): they
    // would hide every record after them.
    FileIdentity now;
    if (IdentityAt(fd_, "", &now) && now.size > s->readOffset.load() &&
        gSysCalls.ftruncate(fd_, s->readOffset.load()) != 0) {
      gSysCalls.close(fd_);
      fd_ = -1;
      return;
    }
    WritePending();
  }
  ~LockedStoreFile() {
    if (fd_ >= 0) gSysCalls.close(fd_);  // releases the lock
  }
  LockedStoreFile(const LockedStoreFile&) = delete;
  LockedStoreFile& operator=(const LockedStoreFile&) = delete;

  // Appends a record and applies it: false when it could not be written
  // (nothing is then applied; a failed write is cut off again).
  bool Append(UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj, std::string_view name) {
    if (fd_ < 0 || name.size() > 255) return false;
    std::string rec;
    EncodeRecord(kind, nodeID, parentID, obj, name, &rec);
    const off_t end = s_->readOffset.load();  // the file's end: all of it is read
    if (gSysCalls.write(fd_, rec.data(), rec.size()) != ssize_t(rec.size())) {
      (void)gSysCalls.ftruncate(fd_, end);
      return false;
    }
    ApplyFileRecord(s_, kind, nodeID, parentID, obj, name);
    s_->readOffset.store(end + off_t(rec.size()));
    appended_ = true;
    // The file now says what became of nodeID (and obj) after the release
    // that could not be written.
    if (!(obj == ObjKey{0, 0}) || kind == kKindLocation)
      std::erase_if(s_->unreleased, [&](const auto& u) {
        return u.first == nodeID || (kind == kKindAssignment && u.second == obj);
      });
    return true;
  }

  // Rewrites the file when its dead records have come to outweigh the live
  // ones. Call after the last Append.
  void CompactIfDue() {
    if (fd_ >= 0 && appended_) CompactStoreIfDue(s_, fd_);
  }

 private:
  bool StillTheStore(int fd) const {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(s_->path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

  // Writes what this process changed while the file could not take it: its
  // own assignments (where the file has given neither the ID nor the object
  // to another since) and its releases (where the file still holds what they
  // release), so that the file, and any rewrite of it, says what this
  // process's memory says.
  void WritePending() {
    auto assignments = std::move(s_->unrecorded);
    s_->unrecorded.clear();
    for (const auto& [id, obj] : assignments) {
      // Only while no record read since has given the ID or the object to
      // another (it is kept aside for a rereading of the file then).
      auto byId = s_->file.idToObj.find(id);
      const bool current = byId != s_->file.idToObj.end() && byId->second == obj;
      if (!current || !Append(kKindAssignment, id, 0, obj, {})) s_->unrecorded.emplace_back(id, obj);
    }
    // The cursor first: other processes, and a rewrite, keep it there.
    if (s_->cursorUnwritten && (s_->file.nextID >= kFirstAssignedID ||
                                Append(kKindRelease, s_->file.nextID + 1, 0, ObjKey{0, 0}, {})))
      s_->cursorUnwritten = false;
    // (This process's memory has already dropped what they release.)
    const auto releases = s_->unreleased;
    for (const auto& [id, obj] : releases) {
      if (!Append(kKindRelease, id, 0, obj, {})) break;
    }
  }

  Store* s_;
  int fd_ = -1;
  bool appended_ = false;
};

// Appends an assignment, or keeps it in memory when the file cannot take it.
void RecordAssignment(Store* s, LockedStoreFile* file, UInt32 nodeID, ObjKey obj) {
  if (file->Append(kKindAssignment, nodeID, 0, obj, {})) return;
  s->file.Apply(kKindAssignment, nodeID, 0, obj, {});
  s->unrecorded.emplace_back(nodeID, obj);
  s->cursorUnwritten = true;
}

}  // namespace

UInt32 NodeIDFor(const VolumeEntry& vol, dev_t dev, ino_t ino) {
  if (dev == vol.dev && ino == vol.rootIno) return fsRtDirID;
  Store* s = StoreFor(vol);
  const ObjKey key{UInt64(dev), UInt64(ino)};
  {
    std::shared_lock lock(s->mutex);
    auto it = s->file.objToId.find(key);
    if (it != s->file.objToId.end()) return it->second;
    if (dev == vol.dev && ino >= kFirstUserID && ino < kFirstAssignedID &&
        !s->file.idToObj.count(UInt32(ino)))
      return UInt32(ino);
  }
  // Needs an assigned ID: take the file lock so two processes never hand out
  // the same one, and look again at what others (threads and processes)
  // recorded meanwhile.
  std::lock_guard lock(s->mutex);
  LockedStoreFile file(s);
  auto it = s->file.objToId.find(key);
  if (it != s->file.objToId.end()) return it->second;
  if (dev == vol.dev && ino >= kFirstUserID && ino < kFirstAssignedID &&
      !s->file.idToObj.count(UInt32(ino)))
    return UInt32(ino);
  while (s->file.idToObj.count(s->file.nextID) || s->file.nextID == UInt32(vol.rootIno))
    --s->file.nextID;
  const UInt32 id = s->file.nextID;
  RecordAssignment(s, &file, id, key);
  file.CompactIfDue();
  return id;
}

bool StoredIDOf(const VolumeEntry& vol, dev_t dev, ino_t ino, UInt32 nodeID, UInt32* id,
                bool* assignedToIt) {
  *assignedToIt = false;
  if (dev == vol.dev && ino == vol.rootIno) {
    *id = fsRtDirID;
  } else {
    Store* s = StoreFor(vol);
    const ObjKey key{UInt64(dev), UInt64(ino)};
    std::shared_lock lock(s->mutex);
    auto it = s->file.objToId.find(key);
    if (it != s->file.objToId.end()) {
      *id = it->second;
    } else if (dev == vol.dev && ino >= kFirstUserID && ino < kFirstAssignedID &&
               !s->file.idToObj.count(UInt32(ino))) {
      *id = UInt32(ino);
    } else {
      return false;  // one is to be assigned: NodeIDFor
    }
    auto assigned = s->file.idToObj.find(nodeID);
    *assignedToIt = assigned != s->file.idToObj.end() && assigned->second == key;
    return true;
  }
  Store* s = StoreFor(vol);
  std::shared_lock lock(s->mutex);
  auto assigned = s->file.idToObj.find(nodeID);
  *assignedToIt = assigned != s->file.idToObj.end() &&
                  assigned->second == ObjKey{UInt64(dev), UInt64(ino)};
  return true;
}

bool AssignedObjectForID(const VolumeEntry& vol, UInt32 nodeID, dev_t* dev, ino_t* ino) {
  Store* s = StoreFor(vol);
  std::shared_lock lock(s->mutex);
  auto it = s->file.idToObj.find(nodeID);
  if (it == s->file.idToObj.end()) return false;
  *dev = dev_t(it->second.dev);
  *ino = ino_t(it->second.ino);
  return true;
}

namespace {

// The place known for `nodeID`, if any: a hint found by a lookup, else the
// store's record. Takes the shared lock.
bool FindLocation(Store* s, UInt32 nodeID, UInt32* parentID, std::string* name) {
  std::shared_lock lock(s->mutex);
  auto it = s->hints.find(nodeID);
  if (it == s->hints.end()) {
    it = s->file.locations.find(nodeID);
    if (it == s->file.locations.end()) return false;
  }
  *parentID = it->second.parentID;
  *name = it->second.name;
  return true;
}

}  // namespace

void RecordLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32 parentID,
                    std::string_view name) {
  if (nodeID == fsRtDirID) return;
  Store* s = StoreFor(vol);
  const Location at{parentID, std::string(name)};
  std::lock_guard lock(s->mutex);
  auto recorded = s->file.locations.find(nodeID);
  const bool known = recorded != s->file.locations.end() && recorded->second == at;
  if (!known) {
    LockedStoreFile file(s);
    recorded = s->file.locations.find(nodeID);
    if (!(recorded != s->file.locations.end() && recorded->second == at)) {
      if (file.Append(kKindLocation, nodeID, parentID, ObjKey{0, 0}, name)) {
        file.CompactIfDue();
        return;
      }
      // Not written: this process at least knows where the object went.
      auto hint = s->hints.find(nodeID);
      if (hint == s->hints.end() || !(hint->second == at)) {
        s->hints[nodeID] = at;
        LocationsChanged();
      }
      return;
    }
  }
  if (s->hints.erase(nodeID)) LocationsChanged();
}

void NoteLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32 parentID, std::string_view name) {
  if (nodeID == fsRtDirID) return;
  Store* s = StoreFor(vol);
  UInt32 knownParent = 0;
  std::string knownName;
  const bool known = FindLocation(s, nodeID, &knownParent, &knownName);
  if (known && knownParent == parentID && knownName == name) return;
  std::lock_guard lock(s->mutex);
  auto recorded = s->file.locations.find(nodeID);
  if (recorded != s->file.locations.end() && recorded->second.parentID == parentID &&
      recorded->second.name == name) {
    s->hints.erase(nodeID);
  } else {
    s->hints[nodeID] = Location{parentID, std::string(name)};
  }
  if (known) LocationsChanged();
}

void ForgetNodeID(const VolumeEntry& vol, UInt32 nodeID, dev_t dev, ino_t ino) {
  if (nodeID == fsRtDirID) return;
  Store* s = StoreFor(vol);
  const ObjKey obj{UInt64(dev), UInt64(ino)};
  std::lock_guard lock(s->mutex);
  if (s->hints.erase(nodeID)) LocationsChanged();
  std::erase_if(s->unrecorded, [&](const auto& u) { return u.first == nodeID && u.second == obj; });
  std::erase_if(s->unreleased, [&](const auto& u) { return u.first == nodeID; });
  const auto recordedHere = [&] {
    auto assigned = s->file.idToObj.find(nodeID);
    return (assigned != s->file.idToObj.end() && assigned->second == obj) ||
           s->file.locations.count(nodeID) > 0;
  };
  if (!recordedHere()) return;  // nothing of it in the store
  LockedStoreFile file(s);
  if (!recordedHere()) return;
  if (file.Append(kKindRelease, nodeID, 0, obj, {})) {
    file.CompactIfDue();
    return;
  }
  // Not written: this process at least forgets it, and writes the release
  // when the file takes records again.
  if (s->file.Apply(kKindRelease, nodeID, 0, obj, {})) LocationsChanged();
  s->unreleased.emplace_back(nodeID, obj);
}

bool RecordedLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32* parentID,
                      std::string* name) {
  Store* s = StoreFor(vol);
  if (FindLocation(s, nodeID, parentID, name)) return true;
  // Records other processes appended since: the file is looked at without
  // the lock, so lookups elsewhere never wait for the file system.
  if (!StoreFileChanged(s)) return false;
  {
    std::lock_guard lock(s->mutex);
    RefreshLocked(s);
  }
  return FindLocation(s, nodeID, parentID, name);
}

UInt64 LocationGeneration() { return gLocationGeneration.load(std::memory_order_acquire); }

bool KnownLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32* parentID, std::string* name) {
  return FindLocation(StoreFor(vol), nodeID, parentID, name);
}

void SwapAssignedIDs(const VolumeEntry& vol, dev_t dev, ino_t inoA, UInt32 idA, ino_t inoB,
                     UInt32 idB) {
  Store* s = StoreFor(vol);
  std::lock_guard lock(s->mutex);
  LockedStoreFile file(s);
  RecordAssignment(s, &file, idB, ObjKey{UInt64(dev), UInt64(inoA)});
  RecordAssignment(s, &file, idA, ObjKey{UInt64(dev), UInt64(inoB)});
  file.CompactIfDue();
}

void AssignNodeID(const VolumeEntry& vol, dev_t dev, ino_t ino, UInt32 nodeID) {
  Store* s = StoreFor(vol);
  std::lock_guard lock(s->mutex);
  LockedStoreFile file(s);
  RecordAssignment(s, &file, nodeID, ObjKey{UInt64(dev), UInt64(ino)});
  file.CompactIfDue();
}

void RefreshCatalogStore(const VolumeEntry& vol) {
  Store* s = StoreFor(vol);
  // While folder descriptors are kept (a run working through many items),
  // the file is looked at once per interval rather than at every lookup; a
  // lookup that misses reads it at once all the same (RecordedLocation).
  const UInt64 now = ProcessMonotonicNanos();
  if (KeepingFolderDescriptors() && now - s->checkedNs.load(std::memory_order_relaxed) < kStoreCheckIntervalNs)
    return;
  s->checkedNs.store(now, std::memory_order_relaxed);
  if (!StoreFileChanged(s)) return;  // the common case: no lock taken
  std::lock_guard lock(s->mutex);
  RefreshLocked(s);
}

void ResetCatalogStores() {
  Stores& all = AllStores();
  std::lock_guard<std::mutex> lock(all.mutex);
  gStoresGeneration.fetch_add(1, std::memory_order_acq_rel);
  LocationsChanged();
  all.byRoot.clear();
}
