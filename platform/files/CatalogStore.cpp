// The per-volume catalog store: the node IDs that are not inode numbers, and
// the last known location (parent ID and name) of the objects the layer has
// handed out or renamed, shared by the processes of the machine through an
// append-only file in the volume root (mode 0644, written by its owner's
// processes; root's processes read only a root-owned one). A location record
// is re-validated against the file system before it is used (it is trusted
// only when the object found there has the expected node ID).
//
// Record (host byte order; the file never leaves the machine):
//   u32 magic 'TvC1', u8 kind (1 location, 2 ID assignment), u8 name length,
//   u16 zero, u32 nodeID, u32 parentID, u64 dev, u64 ino, name bytes.
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FilesInternal.h"
#include "SysCalls.h"

namespace {

constexpr UInt32 kRecordMagic = 0x54764331;  // 'TvC1'
constexpr UInt8 kKindLocation = 1;
constexpr UInt8 kKindAssignment = 2;
constexpr size_t kHeaderSize = 32;
constexpr UInt32 kFirstUserID = 16;            // IDs below are reserved
constexpr UInt32 kFirstAssignedID = 0xFFFFFFF0u;  // assigned IDs count down from here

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
};

// One volume's store. Fields guarded by mutex: lookups share it, changes
// (records applied or appended) hold it alone.
struct Store {
  std::shared_mutex mutex;
  std::string path;        // host path of the store file (never held open, so the
                           // volume can always be unmounted); set once
  std::atomic<off_t> readOffset{0};  // bytes of the file already applied; changed
                                     // under the exclusive lock, read without it
  std::unordered_map<UInt32, ObjKey> idToObj;          // assigned IDs
  std::unordered_map<ObjKey, UInt32, ObjKeyHash> objToId;
  std::unordered_map<UInt32, Location> locations;      // last known places
  // Every ID an assignment record ever carried, kept after its object moved
  // to another ID, so that no reference to it can come to name a new object.
  std::unordered_set<UInt32> recordedIDs;
  UInt32 nextID = kFirstAssignedID;                    // next ID to try assigning
};

struct Stores {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Store>> byRoot;  // keyed by volume host path
};

Stores& AllStores() {
  static Stores s;
  return s;
}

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

void RefreshFromFd(Store* s, int fd);
void RefreshLocked(Store* s);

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
    slot->path = vol.hostPath + "/" + kCatalogStoreName;
    RefreshLocked(slot.get());  // not yet shared: no lock needed
  }
  return slot.get();
}

// Bumped whenever a recorded location changes or every store is forgotten:
// paths derived from locations before the bump may name the old place.
std::atomic<UInt64> gLocationGeneration{1};

void ApplyRecord(Store* s, UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj,
                 std::string_view name) {
  if (kind == kKindLocation) {
    auto [it, added] = s->locations.try_emplace(nodeID, Location{parentID, std::string(name)});
    if (!added && (it->second.parentID != parentID || it->second.name != name)) {
      it->second = Location{parentID, std::string(name)};
      gLocationGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
  } else if (kind == kKindAssignment) {
    auto old = s->idToObj.find(nodeID);
    if (old != s->idToObj.end()) s->objToId.erase(old->second);
    auto oldId = s->objToId.find(obj);
    if (oldId != s->objToId.end()) s->idToObj.erase(oldId->second);
    s->idToObj[nodeID] = obj;
    s->objToId[obj] = nodeID;
    // The countdown goes on from nextID, never from the record's ID: an
    // object replaced in place or exchanged carries its ID, often its inode
    // number, and counting down from there would hand out the inode numbers
    // of the objects made beside it, whose IDs they are. Assigning skips
    // every recorded ID instead.
    s->recordedIDs.insert(nodeID);
  }
}

// Applies records appended since the last read. A torn or damaged tail is left
// for the next read (a writer may be in the middle of its record).
void RefreshFromFd(Store* s, int fd) {
  struct stat st;
  const off_t done = s->readOffset.load();
  if (fstat(fd, &st) != 0 || st.st_size <= done) return;
  std::vector<UInt8> buf(size_t(st.st_size - done));
  ssize_t n = pread(fd, buf.data(), buf.size(), done);
  if (n <= 0) return;
  size_t pos = 0;
  while (pos + kHeaderSize <= size_t(n)) {
    const UInt8* r = buf.data() + pos;
    UInt32 magic, nodeID, parentID;
    UInt64 dev, ino;
    std::memcpy(&magic, r, 4);
    if (magic != kRecordMagic) break;
    const UInt8 kind = r[4], nameLen = r[5];
    if (pos + kHeaderSize + nameLen > size_t(n)) break;
    std::memcpy(&nodeID, r + 8, 4);
    std::memcpy(&parentID, r + 12, 4);
    std::memcpy(&dev, r + 16, 8);
    std::memcpy(&ino, r + 24, 8);
    ApplyRecord(s, kind, nodeID, parentID, ObjKey{dev, ino},
                std::string_view(reinterpret_cast<const char*>(r + kHeaderSize), nameLen));
    pos += kHeaderSize + nameLen;
  }
  s->readOffset.store(done + off_t(pos));
}

// True when the store file holds records not applied yet. Needs no lock.
bool StoreFileGrew(const Store* s) {
  struct stat st;
  return stat(s->path.c_str(), &st) == 0 && st.st_size > s->readOffset.load();
}

void RefreshLocked(Store* s) {
  if (!StoreFileGrew(s)) return;
  bool writable;
  const int fd = OpenStoreFile(s, false, &writable);
  if (fd < 0) return;
  RefreshFromFd(s, fd);
  gSysCalls.close(fd);
}

// AppendLocked's fd when the caller found no store file to write to.
constexpr int kNoStoreFile = -2;

// Applies a record and appends it to the file: to `fd` when the caller holds
// the file (open for writing), else through a fresh descriptor. A record read
// back later at the next refresh is applied again in file order, which is the
// order every process sees.
void AppendLocked(Store* s, UInt8 kind, UInt32 nodeID, UInt32 parentID, ObjKey obj,
                  std::string_view name, int fd = -1) {
  ApplyRecord(s, kind, nodeID, parentID, obj, name);
  if (name.size() > 255 || fd == kNoStoreFile) return;
  UInt8 rec[kHeaderSize + 255] = {};
  std::memcpy(rec, &kRecordMagic, 4);
  rec[4] = kind;
  rec[5] = UInt8(name.size());
  std::memcpy(rec + 8, &nodeID, 4);
  std::memcpy(rec + 12, &parentID, 4);
  std::memcpy(rec + 16, &obj.dev, 8);
  std::memcpy(rec + 24, &obj.ino, 8);
  if (!name.empty()) std::memcpy(rec + kHeaderSize, name.data(), name.size());
  bool writable = fd >= 0;
  const int out = fd >= 0 ? fd : OpenStoreFile(s, true, &writable);
  // One write with O_APPEND: records of concurrent writers never interleave.
  // A failed write only loses a hint that other processes re-derive by search.
  const size_t length = kHeaderSize + name.size();
  if (out >= 0 && writable && gSysCalls.write(out, rec, length) == ssize_t(length)) {
    // Applied above: when nothing came between what was read and this record,
    // the next refresh need not read it back.
    const off_t end = lseek(out, 0, SEEK_CUR);
    if (end > 0 && s->readOffset.load() + off_t(length) == end) s->readOffset.store(end);
  }
  if (out >= 0 && fd < 0) gSysCalls.close(out);
}

// Holds the store file open and locked against other processes while alive.
class LockedStoreFile {
 public:
  explicit LockedStoreFile(Store* s) {
    fd_ = OpenStoreFile(s, true, &writable_);
    if (fd_ >= 0 && writable_) flock(fd_, LOCK_EX);
    if (fd_ >= 0) RefreshFromFd(s, fd_);
    if (!writable_ && fd_ >= 0) {
      gSysCalls.close(fd_);
      fd_ = -1;
    }
  }
  ~LockedStoreFile() {
    if (fd_ >= 0) gSysCalls.close(fd_);  // releases the lock
  }
  LockedStoreFile(const LockedStoreFile&) = delete;
  LockedStoreFile& operator=(const LockedStoreFile&) = delete;
  // Descriptor to append to, or kNoStoreFile (records then stay in memory).
  int Fd() const { return fd_ >= 0 ? fd_ : kNoStoreFile; }

 private:
  int fd_ = -1;
  bool writable_ = false;
};

}  // namespace

UInt32 NodeIDFor(const VolumeEntry& vol, dev_t dev, ino_t ino) {
  if (dev == vol.dev && ino == vol.rootIno) return fsRtDirID;
  Store* s = StoreFor(vol);
  const ObjKey key{UInt64(dev), UInt64(ino)};
  {
    std::shared_lock lock(s->mutex);
    auto it = s->objToId.find(key);
    if (it != s->objToId.end()) return it->second;
    if (dev == vol.dev && ino >= kFirstUserID && ino < kFirstAssignedID &&
        !s->idToObj.count(UInt32(ino)))
      return UInt32(ino);
  }
  // Needs an assigned ID: take the file lock so two processes never hand out
  // the same one, and look again at what others (threads and processes)
  // recorded meanwhile.
  std::lock_guard lock(s->mutex);
  LockedStoreFile file(s);
  auto it = s->objToId.find(key);
  if (it != s->objToId.end()) return it->second;
  if (dev == vol.dev && ino >= kFirstUserID && ino < kFirstAssignedID &&
      !s->idToObj.count(UInt32(ino)))
    return UInt32(ino);
  while (s->recordedIDs.count(s->nextID) || s->nextID == UInt32(vol.rootIno)) --s->nextID;
  const UInt32 id = s->nextID--;
  AppendLocked(s, kKindAssignment, id, 0, key, {}, file.Fd());
  return id;
}

bool AssignedObjectForID(const VolumeEntry& vol, UInt32 nodeID, dev_t* dev, ino_t* ino) {
  Store* s = StoreFor(vol);
  std::shared_lock lock(s->mutex);
  auto it = s->idToObj.find(nodeID);
  if (it == s->idToObj.end()) return false;
  *dev = dev_t(it->second.dev);
  *ino = ino_t(it->second.ino);
  return true;
}

namespace {

// The location recorded for `nodeID`, if any; under the shared lock.
bool FindLocation(Store* s, UInt32 nodeID, UInt32* parentID, std::string* name) {
  std::shared_lock lock(s->mutex);
  auto it = s->locations.find(nodeID);
  if (it == s->locations.end()) return false;
  *parentID = it->second.parentID;
  *name = it->second.name;
  return true;
}

}  // namespace

void RecordLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32 parentID,
                    std::string_view name) {
  if (nodeID == fsRtDirID) return;
  Store* s = StoreFor(vol);
  UInt32 knownParent = 0;
  std::string knownName;
  if (FindLocation(s, nodeID, &knownParent, &knownName) && knownParent == parentID &&
      knownName == name)
    return;
  std::lock_guard lock(s->mutex);
  auto it = s->locations.find(nodeID);
  if (it != s->locations.end() && it->second.parentID == parentID && it->second.name == name)
    return;
  AppendLocked(s, kKindLocation, nodeID, parentID, ObjKey{0, 0}, name);
}

bool RecordedLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32* parentID,
                      std::string* name) {
  Store* s = StoreFor(vol);
  if (FindLocation(s, nodeID, parentID, name)) return true;
  // Records other processes appended since: the file is looked at without
  // the lock, so lookups elsewhere never wait for the file system.
  if (!StoreFileGrew(s)) return false;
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
  AppendLocked(s, kKindAssignment, idB, 0, ObjKey{UInt64(dev), UInt64(inoA)}, {}, file.Fd());
  AppendLocked(s, kKindAssignment, idA, 0, ObjKey{UInt64(dev), UInt64(inoB)}, {}, file.Fd());
}

void AssignNodeID(const VolumeEntry& vol, dev_t dev, ino_t ino, UInt32 nodeID) {
  Store* s = StoreFor(vol);
  std::lock_guard lock(s->mutex);
  AppendLocked(s, kKindAssignment, nodeID, 0, ObjKey{UInt64(dev), UInt64(ino)}, {});
}

void RefreshCatalogStore(const VolumeEntry& vol) {
  Store* s = StoreFor(vol);
  std::lock_guard lock(s->mutex);
  RefreshLocked(s);
}

void ResetCatalogStores() {
  Stores& all = AllStores();
  std::lock_guard<std::mutex> lock(all.mutex);
  gStoresGeneration.fetch_add(1, std::memory_order_acq_rel);
  gLocationGeneration.fetch_add(1, std::memory_order_acq_rel);
  all.byRoot.clear();
}
