// Names: HFS names to host bytes, HFS+ equality, and the case-insensitive
// lookup that follows an exact miss, answered from a per-folder index of
// folded names (see FilesInternal.h for when an index is trusted).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "Metadata.h"
#include "ProcessClock.h"
#include "TextUtils.h"
#include "UnicodeUtilities.h"

namespace {

// Appends the HFS+ folded units of host-name bytes to *out (ignorables dropped).
void FoldedUnits(std::string_view bytes, std::u16string* scratch, std::u16string* out) {
  scratch->clear();
  out->clear();
  UTF8ToUTF16Escaped(bytes.data(), bytes.size(), scratch);
  for (char16_t u : *scratch) {
    const UniChar f = HFSFoldUnit(UniChar(u));
    if (f != 0) out->push_back(char16_t(f));
  }
}

}  // namespace

OSErr HostNameFromUnits(const UniChar* units, UniCharCount count, std::string* out) {
  if (count > 0 && !units) return paramErr;
  if (count == 0) return bdNamErr;
  if (count > 255) return errFSNameTooLong;
  HFSUniStr255 name;
  name.length = UInt16(count);
  std::memcpy(name.unicode, units, count * sizeof(UniChar));
  return HFSUniStr255ToHostName(name, out);
}

bool HFSNamesEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::u16string scratch, fa, fb;
  FoldedUnits(a, &scratch, &fa);
  FoldedUnits(b, &scratch, &fb);
  return fa == fb;
}

bool IsHiddenName(std::string_view name, bool atVolumeRoot) {
  if (name.size() > 2 && name[0] == '.' && name[1] == '_') return true;  // sidecar
  return atVolumeRoot && (name == kCatalogStoreName || name == kCatalogStoreTempName);
}

bool IsHiddenEntry(const std::string& folder, std::string_view name, bool atVolumeRoot) {
  if (name.size() > 2 && name[0] == '.' && name[1] == '_') return MetaIsOwnSidecar(folder, std::string(name).c_str());
  return atVolumeRoot && (name == kCatalogStoreName || name == kCatalogStoreTempName);
}

bool IsHiddenEntryAt(int dirFd, std::string_view name, bool atVolumeRoot) {
  if (name.size() > 2 && name[0] == '.' && name[1] == '_')
    return MetaIsOwnSidecarAt(dirFd, std::string(name).c_str());
  return atVolumeRoot && (name == kCatalogStoreName || name == kCatalogStoreTempName);
}

namespace {

// ---- the folded-name index ---------------------------------------------------

// When an index was read: the folder's identity and change times.
struct FolderStamp {
  dev_t dev = 0;              // device
  ino_t ino = 0;              // inode
  struct statx_timestamp mtime{};  // last change of its entries
  struct statx_timestamp ctime{};  // last change of its inode
};

bool SameTime(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const FolderStamp& a, const FolderStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && SameTime(a.mtime, b.mtime) &&
         SameTime(a.ctime, b.ctime);
}

void FillStamp(const struct statx& x, FolderStamp* st) {
  st->dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->ino = ino_t(x.stx_ino);
  st->mtime = x.stx_mtime;
  st->ctime = x.stx_ctime;
}

// Asks for the change time too, so that (on kernels that keep fine-grained
// times once they were read) the next change always gets a different one.
constexpr unsigned kStampMask = STATX_INO | STATX_MTIME | STATX_CTIME | STATX_TYPE;

bool StampOfPath(const std::string& dirPath, FolderStamp* st) {
  struct statx x;
  if (statx(AT_FDCWD, dirPath.c_str(), 0, kStampMask, &x) != 0) return false;
  FillStamp(x, st);
  return true;
}

// The stamp of the folder open as `dirFd`, or at `dirPath` when that is -1.
// A descriptor names its folder wherever it is: no path is walked.
bool StampOfFolder(const std::string& dirPath, int dirFd, FolderStamp* st) {
  if (dirFd < 0) return StampOfPath(dirPath, st);
  struct statx x;
  if (statx(dirFd, "", AT_EMPTY_PATH, kStampMask, &x) != 0 || !S_ISDIR(x.stx_mode)) return false;
  FillStamp(x, st);
  return true;
}

// The stamp of a folder: from the caller's lstat of it when given, else read.
bool StampOf(const std::string& dirPath, const struct stat* known, FolderStamp* st) {
  if (!known) return StampOfPath(dirPath, st);
  if (!S_ISDIR(known->st_mode)) return false;
  st->dev = known->st_dev;
  st->ino = known->st_ino;
  st->mtime = {known->st_mtim.tv_sec, UInt32(known->st_mtim.tv_nsec), 0};
  st->ctime = {known->st_ctim.tv_sec, UInt32(known->st_ctim.tv_nsec), 0};
  return true;
}

// Folded name -> the folder's names (host bytes) that fold to it. Usually one;
// a case-sensitive folder may hold several.
using FoldedNames = std::unordered_map<std::u16string, std::vector<std::string>>;

struct FolderIndex {
  FolderStamp stamp;        // the folder as it was when `names` last matched it
  UInt64 generation = 0;    // unique per index made
  UInt64 version = 0;       // unique per index made or brought up to date
  UInt64 madeNs = 0;        // ProcessMonotonicNanos() when the folder was read
  UInt64 lastUse = 0;       // use counter value at the last lookup (for eviction)
  size_t count = 0;         // names held
  bool sidecars = false;    // the folder held a sidecar when read, or got one since
  FoldedNames names;        // the index itself
};

struct FolderKey {
  dev_t dev;  // device
  ino_t ino;  // inode
  bool operator==(const FolderKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct FolderKeyHash {
  size_t operator()(const FolderKey& k) const {
    return std::hash<UInt64>()(UInt64(k.ino) * 0x9E3779B97F4A7C15ull ^ UInt64(k.dev));
  }
};

// An index as it was kept, for dropping it once it is too old to be trusted.
struct KeptIndex {
  FolderKey key;
  UInt64 generation;  // FolderIndex::generation
  UInt64 madeNs;      // FolderIndex::madeNs
};

// Every index of the process; all fields guarded by `mutex`.
struct FolderIndexes {
  std::recursive_mutex mutex;  // held from BeginFolderChange to EndFolderChange too
  std::unordered_map<FolderKey, std::unique_ptr<FolderIndex>, FolderKeyHash> byFolder;
  std::deque<KeptIndex> byAge;  // the indexes kept, oldest first (some since dropped)
  size_t totalNames = 0;    // names held by all indexes
  UInt64 useCounter = 0;    // bumped at each lookup
  UInt64 nextGeneration = 1;
  UInt64 nextVersion = 1;   // FolderIndex::version values handed out
};

// Names all indexes together may hold; the least recently used go first.
constexpr size_t kMaxIndexedNames = size_t(1) << 20;
// Age after which an index is read again even when its stamp still matches.
constexpr UInt64 kMaxIndexAgeNs = 1000000000ull;

FolderIndexes& Indexes() {
  static FolderIndexes all;
  return all;
}

void EraseLocked(FolderIndexes& all, const FolderKey& key) {
  auto it = all.byFolder.find(key);
  if (it == all.byFolder.end()) return;
  all.totalNames -= it->second->count;
  all.byFolder.erase(it);
}

// Makes room for `incoming` names by dropping the least recently used indexes.
void EvictLocked(FolderIndexes& all, size_t incoming) {
  while (!all.byFolder.empty() && all.totalNames + incoming > kMaxIndexedNames) {
    auto oldest = all.byFolder.begin();
    for (auto it = all.byFolder.begin(); it != all.byFolder.end(); ++it)
      if (it->second->lastUse < oldest->second->lastUse) oldest = it;
    all.totalNames -= oldest->second->count;
    all.byFolder.erase(oldest);
  }
}

bool IsDotOrHidden(const char* n) {
  return (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) || IsHiddenName(n, true);
}

// Buffers this thread folds names in, so that folding allocates nothing
// once they have grown. `scratch` and `folded` serve AddName and RemoveName;
// `target` holds a lookup's folded name while the folder may be read (which
// folds each of its names).
struct FoldBuffers {
  std::u16string scratch;
  std::u16string folded;
  std::u16string target;
};

FoldBuffers& ThreadFoldBuffers() {
  thread_local FoldBuffers buffers;
  return buffers;
}

void AddName(FolderIndex* index, std::string_view name) {
  FoldBuffers& b = ThreadFoldBuffers();
  FoldedUnits(name, &b.scratch, &b.folded);
  auto it = index->names.find(b.folded);
  if (it == index->names.end()) it = index->names.try_emplace(b.folded).first;
  auto& names = it->second;
  for (const std::string& n : names)
    if (n == name) return;
  names.emplace_back(name);
  ++index->count;
}

void RemoveName(FolderIndex* index, std::string_view name) {
  FoldBuffers& b = ThreadFoldBuffers();
  FoldedUnits(name, &b.scratch, &b.folded);
  auto it = index->names.find(b.folded);
  if (it == index->names.end()) return;
  auto& names = it->second;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    names.erase(names.begin() + ptrdiff_t(i));
    --index->count;
    break;
  }
  if (names.empty()) index->names.erase(it);
}

// Reads folder `dirPath` into a new index; false (errno set) when it can't be
// read. `known`: the caller's lstat of the folder; the folder's kept
// descriptor, when there is one, is read instead of walking the path.
bool ReadFolderIndex(const std::string& dirPath, const struct stat* known,
                     std::unique_ptr<FolderIndex>* out) {
  int fd = -1;
  if (known) {
    if (FolderFdRef kept = KeptFolderFd(*known))
      fd = openat(kept->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto fail = [fd] {
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  };
  struct statx x;
  if (statx(fd, "", AT_EMPTY_PATH, kStampMask, &x) != 0) return fail();
  auto index = std::make_unique<FolderIndex>();
  FillStamp(x, &index->stamp);
  index->madeNs = ProcessMonotonicNanos();
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0) return fail();
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (!IsDotOrHidden(e->d_name)) AddName(index.get(), e->d_name);
      else if (IsSidecarName(e->d_name)) index->sidecars = true;
    }
  }
  close(fd);
  *out = std::move(index);
  return true;
}

// The exact name when the index holds it, else the lowest name folding equal.
OSErr AnswerFromIndex(const FolderIndex& index, const std::u16string& target,
                      const std::string& name, std::string* found) {
  auto it = index.names.find(target);
  if (it == index.names.end()) return fnfErr;
  const std::string* best = nullptr;
  for (const std::string& n : it->second) {
    if (n == name) {
      *found = n;
      return noErr;
    }
    if (!best || n < *best) best = &n;
  }
  *found = *best;
  return noErr;
}

// The index of the folder stamped `now`, when one is trusted (see
// FilesInternal.h); null otherwise. Holds the indexes' lock.
FolderIndex* TrustedIndexLocked(FolderIndexes& all, const FolderStamp& now) {
  auto it = all.byFolder.find(FolderKey{now.dev, now.ino});
  if (it == all.byFolder.end()) return nullptr;
  FolderIndex& index = *it->second;
  if (!SameStamp(index.stamp, now) || ProcessMonotonicNanos() - index.madeNs >= kMaxIndexAgeNs)
    return nullptr;
  index.lastUse = ++all.useCounter;
  return &index;
}

// Drops the indexes read kMaxIndexAgeNs or more before `nowNs`: none is
// trusted any more (the next lookup in its folder reads the folder again),
// so they would only hold memory. Holds the indexes' lock.
void DropAgedLocked(FolderIndexes& all, UInt64 nowNs) {
  while (!all.byAge.empty() && nowNs - all.byAge.front().madeNs >= kMaxIndexAgeNs) {
    const KeptIndex& kept = all.byAge.front();
    auto it = all.byFolder.find(kept.key);
    if (it != all.byFolder.end() && it->second->generation == kept.generation) {
      all.totalNames -= it->second->count;
      all.byFolder.erase(it);
    }
    all.byAge.pop_front();
  }
}

// Keeps an index just read, in place of any other of its folder (unless it
// alone holds more names than all may). Holds the indexes' lock.
const FolderIndex* KeepIndexLocked(FolderIndexes& all, std::unique_ptr<FolderIndex> index) {
  const FolderKey key{index->stamp.dev, index->stamp.ino};
  EraseLocked(all, key);
  DropAgedLocked(all, ProcessMonotonicNanos());
  if (index->count > kMaxIndexedNames) return nullptr;
  EvictLocked(all, index->count);
  index->generation = all.nextGeneration++;
  index->version = all.nextVersion++;
  index->lastUse = ++all.useCounter;
  all.totalNames += index->count;
  all.byAge.push_back({key, index->generation, index->madeNs});
  return all.byFolder.emplace(key, std::move(index)).first->second.get();
}

}  // namespace

bool FindNameInTrustedIndex(const std::string& dirPath, const std::string& name,
                            const struct stat& known, std::string* found, OSErr* answer) {
  FolderIndexes& all = Indexes();
  std::unique_lock<std::recursive_mutex> lock(all.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  FolderStamp now;
  if (!StampOf(dirPath, &known, &now)) return false;
  const FolderIndex* index = TrustedIndexLocked(all, now);
  if (!index) return false;
  FoldBuffers& b = ThreadFoldBuffers();
  FoldedUnits(name, &b.scratch, &b.target);
  *answer = AnswerFromIndex(*index, b.target, name, found);
  return true;
}

OSErr FindNameInFolder(const std::string& dirPath, const std::string& name, std::string* found,
                       const struct stat* known) {
  FoldBuffers& b = ThreadFoldBuffers();
  FoldedUnits(name, &b.scratch, &b.target);
  const std::u16string& target = b.target;
  FolderIndexes& all = Indexes();
  // Held throughout, so no change of this process falls between the stamp
  // read and the names read.
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  FolderStamp now;
  if (StampOf(dirPath, known, &now)) {
    if (const FolderIndex* index = TrustedIndexLocked(all, now))
      return AnswerFromIndex(*index, target, name, found);
    EraseLocked(all, FolderKey{now.dev, now.ino});
  }
  std::unique_ptr<FolderIndex> index;
  if (!ReadFolderIndex(dirPath, known, &index)) return LastErrno();
  const OSErr err = AnswerFromIndex(*index, target, name, found);
  KeepIndexLocked(all, std::move(index));
  return err;
}

FolderChangeToken BeginFolderChange(const std::string& dirPath, const struct stat* known,
                                    int dirFd, bool readIndex) {
  FolderIndexes& all = Indexes();
  all.mutex.lock();  // released by EndFolderChange
  FolderChangeToken token;
  // The path is only read again when no descriptor names the folder.
  if (dirFd < 0) token.dirPath = dirPath;
  token.dirFd = dirFd;
  FolderStamp now;
  if (!(known ? StampOf(dirPath, known, &now) : StampOfFolder(dirPath, dirFd, &now))) return token;
  token.dev = now.dev;
  token.ino = now.ino;
  auto it = all.byFolder.find(FolderKey{now.dev, now.ino});
  if (it == all.byFolder.end() && readIndex && known) {
    // Read now, before the change, rather than by the lookup that follows it.
    std::unique_ptr<FolderIndex> index;
    if (ReadFolderIndex(dirPath, known, &index) && KeepIndexLocked(all, std::move(index)))
      it = all.byFolder.find(FolderKey{now.dev, now.ino});
  }
  if (it == all.byFolder.end()) return token;
  // An index that no longer matches the folder can't be brought up to date.
  const FolderIndex& index = *it->second;
  if (!SameStamp(index.stamp, now)) {
    EraseLocked(all, FolderKey{now.dev, now.ino});
    return token;
  }
  token.generation = index.generation;
  token.noSidecars =
      !index.sidecars && ProcessMonotonicNanos() - index.madeNs < kMaxIndexAgeNs;
  return token;
}

namespace {

// EndFolderChange with the lock held: the index's version afterwards, 0 when
// the folder has no index that was brought up to date.
UInt64 ApplyFolderChange(const FolderChangeToken& token, std::string_view removed,
                         std::string_view added) {
  if (token.generation == 0) return 0;
  FolderIndexes& all = Indexes();
  FolderStamp now;
  const bool stamped = StampOfFolder(token.dirPath, token.dirFd, &now);
  const FolderKey key{token.dev, token.ino};
  auto it = all.byFolder.find(key);
  if (it == all.byFolder.end() || it->second->generation != token.generation) return 0;
  if (!stamped || now.dev != token.dev || now.ino != token.ino) {
    EraseLocked(all, key);
    return 0;
  }
  FolderIndex& index = *it->second;
  const size_t before = index.count;
  if (!removed.empty()) RemoveName(&index, removed);
  if (!added.empty() && !IsHiddenName(added, true)) AddName(&index, added);
  // A name with the sidecar prefix may be one: the index then no longer
  // vouches for the folder (IsHiddenName's test, without a copy of the name).
  if (token.sidecarChange || IsHiddenName(added, false)) index.sidecars = true;
  all.totalNames = all.totalNames - before + index.count;
  index.stamp = now;
  index.version = all.nextVersion++;
  return index.version;
}

}  // namespace

UInt64 EndFolderChange(const FolderChangeToken& token, std::string_view removed,
                       std::string_view added) {
  const UInt64 version = ApplyFolderChange(token, removed, added);
  Indexes().mutex.unlock();  // taken by BeginFolderChange
  return version;
}

bool FolderIndexStillAt(const struct stat& known, UInt64 version) {
  if (version == 0) return false;
  FolderIndexes& all = Indexes();
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  FolderStamp now;
  if (!StampOf(std::string(), &known, &now)) return false;
  const FolderIndex* index = TrustedIndexLocked(all, now);
  return index && index->version == version;
}

namespace {

// The metadata store's sidecar writes change their folder too: hidden names
// only, so the index just moves to the folder's new stamp.
void* BeginSidecarChange(const char* dirPath) {
  auto* token = new FolderChangeToken(BeginFolderChange(dirPath));
  token->sidecarChange = true;
  return token;
}

void EndSidecarChange(void* token) {
  std::unique_ptr<FolderChangeToken> t(static_cast<FolderChangeToken*>(token));
  if (t) EndFolderChange(*t, {}, {});
}

// Installed before main, while the process has one thread.
[[maybe_unused]] const bool kSidecarHooksInstalled = [] {
  MetaSetFolderChangeHooks({BeginSidecarChange, EndSidecarChange});
  return true;
}();

}  // namespace

void ForgetFolderIndex(dev_t dev, ino_t ino) {
  FolderIndexes& all = Indexes();
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  EraseLocked(all, FolderKey{dev, ino});
}

size_t FolderIndexCount() {
  FolderIndexes& all = Indexes();
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  return all.byFolder.size();
}
