#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Metadata.h"
#include "MetadataStore.h"
#include "ShortcutChecks.h"
#include "SysCalls.h"

namespace {

// Reads all `size` bytes of `fd` from offset 0, the first `done` of them
// already in `buf`.
int ReadAll(int fd, UInt8* buf, size_t size, size_t done = 0) {
  while (done < size) {
    const ssize_t n = gSysCalls.pread(fd, buf + done, size - done, off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kDamagedSidecarErrno;  // shrank under us
    done += size_t(n);
  }
  return 0;
}

int WriteAll(int fd, const UInt8* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = gSysCalls.write(fd, buf + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

// A fresh name for a sidecar being written; it starts with "._" so a crash
// never leaves a visible stray in the folder.
std::string TemporaryLeaf() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  UInt8 random[10];
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    const UInt64 fallback = UInt64(getpid()) * 2654435761u ^ UInt64(reinterpret_cast<uintptr_t>(&random));
    for (size_t i = 0; i < sizeof random; ++i) random[i] = UInt8(fallback >> ((i % 8) * 8)) + UInt8(i);
  }
  std::string leaf = "._.talvane-";
  for (UInt8 r : random) leaf += kDigits[r % 36];
  return leaf;
}

std::atomic<void* (*)(const char*)> gBeginFolderChange{nullptr};
std::atomic<void (*)(void*)> gEndFolderChange{nullptr};

// Runs the installed hooks around a change to the names in one folder.
class FolderChangeScope {
 public:
  explicit FolderChangeScope(const std::string& dir) {
    if (auto begin = gBeginFolderChange.load(std::memory_order_acquire)) token_ = begin(dir.c_str());
  }
  ~FolderChangeScope() {
    if (auto end = gEndFolderChange.load(std::memory_order_acquire)) end(token_);
  }
  FolderChangeScope(const FolderChangeScope&) = delete;
  FolderChangeScope& operator=(const FolderChangeScope&) = delete;

 private:
  void* token_ = nullptr;  // what the begin hook returned
};

// True when `bytes` start with the AppleDouble magic and version 2.
bool StartsWithSidecarHeader(const UInt8* bytes, size_t size) {
  static constexpr UInt8 kHeader[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  return size >= sizeof kHeader && std::memcmp(bytes, kHeader, sizeof kHeader) == 0;
}

// Ends what a MetaKnownItemAttrs scope knows of the item at `path` (below).
void NoteOwnAttrWrite(const char* path);

int OpenDir(const ItemLocation& where, int dirFd, int* ownFd) {
  *ownFd = -1;
  if (dirFd >= 0) return dirFd;
  *ownFd = ::open(where.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return *ownFd;
}

}  // namespace

void MetaSetFolderChangeHooks(const MetaFolderChangeHooks& hooks) {
  gBeginFolderChange.store(hooks.begin, std::memory_order_release);
  gEndFolderChange.store(hooks.end, std::memory_order_release);
}

namespace {

// LocateItem's split of `path`, which leaves the caller's look at the item
// in place.
ItemLocation SplitItemPath(const char* path) {
  ItemLocation where;
  std::string p = path ? path : "";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    where.dir = std::string(1, '.');
    where.leaf = p;
  } else {
    where.dir = std::string(p, 0, slash == 0 ? 1 : slash);
    where.leaf = std::string(p, slash + 1);
  }
  if (!where.leaf.empty() && where.leaf != "." && where.leaf != ".." &&
      where.leaf.size() + 2 <= NAME_MAX) {
    where.sidecarLeaf = "._" + where.leaf;
  }
  return where;
}

}  // namespace

ItemLocation LocateItem(const char* path) {
  ForgetItemLook();
  return SplitItemPath(path);
}

bool IsBookkeepingName(const std::string& macName) {
  return macName.compare(0, std::strlen(kMetaBookkeepingPrefix), kMetaBookkeepingPrefix) == 0;
}

std::string LinuxXattrName(const std::string& macName) { return "user." + macName; }

SidecarLock::SidecarLock(const ItemLocation& where) {
  dirFd_ = ::open(where.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0 && errno == EACCES) {
    // A folder we may write but not list: reach it without the lock rather
    // than refuse to store anything beside its items.
    dirFd_ = ::open(where.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) error_ = errno;
    return;
  }
  if (dirFd_ < 0) {
    error_ = errno;
    return;
  }
  while (::flock(dirFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      return;
    }
  }
}

SidecarLock::~SidecarLock() {
  if (dirFd_ >= 0) ::close(dirFd_);  // closing releases the lock
}

namespace {

// The sidecar path of the item this thread vouched for (MetaAssumeNoSidecar);
// empty when none.
thread_local std::string tNoSidecarPath;

// Sidecars this thread has written or moved (MetaSidecarWriteCount).
thread_local UInt64 tSidecarWrites = 0;

// The item this thread vouched for as bare (MetaAssumeBare), empty when
// none, and the attributes stored on it since.
thread_local std::string tBarePath;
thread_local std::vector<std::string> tBareWritten;

// Writes this thread has made through the store (MetaItemWriteCount).
thread_local UInt64 tItemWrites = 0;

}  // namespace

// A vouch is no look at the item: the look a path handed on stays.
MetaAssumeNoSidecar::MetaAssumeNoSidecar(const char* path) : previous_(tNoSidecarPath) {
  tNoSidecarPath.clear();
  if (!path) return;
  const ItemLocation where = SplitItemPath(path);
  if (!where.sidecarLeaf.empty())
    tNoSidecarPath = (where.dir == "/" ? "/" : where.dir + "/") + where.sidecarLeaf;
}

MetaAssumeNoSidecar::~MetaAssumeNoSidecar() { tNoSidecarPath = previous_; }

bool IsAssumedWithoutSidecar(const std::string& sidecarPath) {
  return !tNoSidecarPath.empty() && sidecarPath == tNoSidecarPath;
}

bool SidecarLookSkipped(const std::string& sidecarPath) {
  if (!IsAssumedWithoutSidecar(sidecarPath)) return false;
  struct stat st;
  if (ShortcutChecksOn() && ::lstat(sidecarPath.c_str(), &st) == 0)
    ShortcutBroken("MetaAssumeNoSidecar", "the item has a sidecar", sidecarPath.c_str());
  return true;
}

void NoteSidecarWrite(const std::string& sidecarPath) {
  ForgetSidecarLook();
  ++tSidecarWrites;
  ++tItemWrites;
  if (IsAssumedWithoutSidecar(sidecarPath)) tNoSidecarPath.clear();
  // A sidecar may hold anything: the vouch ends.
  if (!tBarePath.empty() && MetaSidecarPath(tBarePath.c_str()) == sidecarPath) tBarePath.clear();
}

UInt64 MetaSidecarWriteCount() { return tSidecarWrites; }

MetaAssumeBare::MetaAssumeBare(const char* path) {
  tBarePath = path ? path : "";
  tBareWritten.clear();
}

MetaAssumeBare::~MetaAssumeBare() {
  tBarePath.clear();
  tBareWritten.clear();
}

namespace {

// The looks a bare vouch for `path` saves, made by the checking builds: the
// item holds no `macName` of its own and has no sidecar.
void CheckAssumedAbsent(const char* path, const std::string& macName) {
  if (GetItemXattr(path, LinuxXattrName(macName).c_str(), nullptr, 0) >= 0)
    ShortcutBroken("MetaAssumeBare", ("the item holds " + macName).c_str(), path);
  const std::string sidecar = MetaSidecarPath(path);
  struct stat st;
  if (!sidecar.empty() && ::lstat(sidecar.c_str(), &st) == 0)
    ShortcutBroken("MetaAssumeBare", "the item has a sidecar", path);
}

}  // namespace

bool IsAssumedAbsent(const char* path, const std::string& macName) {
  if (path == nullptr || tBarePath.empty() || tBarePath != path) return false;
  for (const std::string& name : tBareWritten)
    if (name == macName) return false;
  if (ShortcutChecksOn()) CheckAssumedAbsent(path, macName);
  return true;
}

void NoteItemWrite(const char* path, const std::string& macName) {
  NoteOwnAttrWrite(path);
  ++tItemWrites;
  if (path != nullptr && !tBarePath.empty() && tBarePath == path) tBareWritten.push_back(macName);
}

UInt64 MetaItemWriteCount() { return tItemWrites; }

namespace {

// The item this thread reaches through a descriptor (MetaThroughDescriptor):
// its path, empty when none, and the descriptor.
thread_local std::string tThroughPath;
thread_local int tThroughFd = -1;

// The descriptor for the item at `path`, or -1 to go by the name.
int ThroughFd(const char* path) {
  return tThroughFd >= 0 && path != nullptr && tThroughPath == path ? tThroughFd : -1;
}

}  // namespace

namespace {

// The look a descriptor scope saves, made by the checking builds: `fd` is
// open, on the object `path` names or at least on the volume of its folder
// (the name may have gone to another object since; its sidecar is still
// found by the name).
void CheckThroughDescriptor(const char* path, int fd) {
  struct stat viaFd, viaPath;
  if (fd < 0) return;  // no descriptor: calls go by the name
  if (::fstat(fd, &viaFd) != 0)
    ShortcutBroken("MetaThroughDescriptor", "the descriptor is not open", path);
  if (::lstat(path, &viaPath) == 0 && viaPath.st_dev == viaFd.st_dev &&
      viaPath.st_ino == viaFd.st_ino)
    return;
  const std::string dir = LocateItem(path).dir;
  if (::stat(dir.c_str(), &viaPath) != 0 || viaPath.st_dev != viaFd.st_dev)
    ShortcutBroken("MetaThroughDescriptor", "the descriptor is on another volume", path);
}

}  // namespace

MetaThroughDescriptor::MetaThroughDescriptor(const char* path, int fd) {
  if (path && ShortcutChecksOn()) CheckThroughDescriptor(path, fd);
  tThroughPath = path ? path : "";
  tThroughFd = path ? fd : -1;
}

MetaThroughDescriptor::~MetaThroughDescriptor() {
  tThroughPath.clear();
  tThroughFd = -1;
}

int ThroughDescriptor(const char* path) { return ThroughFd(path); }

namespace {

// The item of this thread's MetaKnownItemAttrs scope (empty when none, or
// once the store wrote to it) and the Linux names it holds none of.
thread_local std::string tKnownPath;
thread_local std::vector<std::string> tKnownAbsent;

// True when the scope says the item at `path` holds no `linuxName`.
bool KnownAbsent(const char* path, const char* linuxName) {
  if (tKnownPath.empty() || path == nullptr || tKnownPath != path) return false;
  for (const std::string& name : tKnownAbsent) {
    if (name != linuxName) continue;
    // The look the scope saves, made by the checking builds.
    if (ShortcutChecksOn() && ::lgetxattr(path, linuxName, nullptr, 0) >= 0)
      ShortcutBroken("MetaKnownItemAttrs", "the item holds the attribute", path);
    return true;
  }
  return false;
}

// A write to the item's own attributes ends the scope's knowledge of it.
void NoteOwnAttrWrite(const char* path) {
  if (!tKnownPath.empty() && path != nullptr && tKnownPath == path) tKnownPath.clear();
}

}  // namespace

MetaKnownItemAttrs::MetaKnownItemAttrs(const char* path, std::vector<std::string> absent) {
  tKnownPath = path ? path : "";
  tKnownAbsent = std::move(absent);
}

MetaKnownItemAttrs::~MetaKnownItemAttrs() {
  tKnownPath.clear();
  tKnownAbsent.clear();
}

ssize_t GetItemXattr(const char* path, const char* linuxName, void* value, size_t size) {
  if (KnownAbsent(path, linuxName)) {
    errno = ENODATA;
    return -1;
  }
  const int fd = ThroughFd(path);
  return fd >= 0 ? ::fgetxattr(fd, linuxName, value, size)
                 : ::lgetxattr(path, linuxName, value, size);
}

int SetItemXattr(const char* path, const char* linuxName, const void* value, size_t size) {
  NoteOwnAttrWrite(path);
  const int fd = ThroughFd(path);
  return fd >= 0 ? gSysCalls.fsetxattr(fd, linuxName, value, size, 0)
                 : gSysCalls.lsetxattr(path, linuxName, value, size, 0);
}

int RemoveItemXattr(const char* path, const char* linuxName) {
  NoteOwnAttrWrite(path);
  const int fd = ThroughFd(path);
  return fd >= 0 ? gSysCalls.fremovexattr(fd, linuxName) : gSysCalls.lremovexattr(path, linuxName);
}

int StatItem(const char* path, struct stat* st) {
  ForgetItemLook();
  if (path == nullptr || *path == '\0') return ENOENT;
  return ::lstat(path, st) == 0 ? 0 : errno;
}

namespace {

// What a MetaOneSidecarLook scope keeps: the item's sidecar path (empty when
// no scope is alive) and, once looked for, what the look found.
struct SidecarLook {
  std::string sidecarPath;  // the scope's item's sidecar path
  bool done = false;        // the sidecar was looked for since the scope began
  int err = 0;              // what loading it gave
  bool exists = false;      // there was one of ours
  AppleDoubleImage image;   // its contents
};

thread_local SidecarLook tLook;

// Sidecar names this thread has opened to read (MetaSidecarLooks).
thread_local UInt64 tSidecarLooks = 0;

}  // namespace

MetaOneSidecarLook::MetaOneSidecarLook(const char* path) {
  tLook = SidecarLook();
  if (path != nullptr) tLook.sidecarPath = MetaSidecarPath(path);
}

MetaOneSidecarLook::~MetaOneSidecarLook() { tLook = SidecarLook(); }

UInt64 MetaSidecarLooks() { return tSidecarLooks; }

void ForgetSidecarLook() {
  tLook.done = false;
  tLook.image = AppleDoubleImage();
}

namespace {

std::string SidecarPathOf(const ItemLocation& where) {
  return where.dir == "/" ? "/" + where.sidecarLeaf : where.dir + "/" + where.sidecarLeaf;
}

// Opens the item's sidecar for reading without following a link; -1 with
// errno when it can't be opened (ENOENT without a look when this thread
// vouched it has none).
int OpenSidecar(const ItemLocation& where, int dirFd) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string path = SidecarPathOf(where);
  if (SidecarLookSkipped(path)) {
    errno = ENOENT;
    return -1;
  }
  ++tSidecarLooks;
  if (dirFd >= 0) return ::openat(dirFd, where.sidecarLeaf.c_str(), kFlags);
  return ::open(path.c_str(), kFlags);
}

// The look of this thread's MetaOneSidecarLook scope: for a read by name
// (no folder lock) of the scope's item, the kept result when there is one.
SidecarLook* ScopedLook(const ItemLocation& where, int dirFd) {
  if (dirFd >= 0 || tLook.sidecarPath.empty() || where.sidecarLeaf.empty()) return nullptr;
  return SidecarPathOf(where) == tLook.sidecarPath ? &tLook : nullptr;
}

// Opens the sidecar and checks it is one of ours (a regular file, not a
// link, with the AppleDouble header) of a size we read. 0 with *fd -1 when
// there is none, and when what has its name is someone else's (a link, a
// folder, a file without the header), which is never followed or read. The
// one read that looks at the header reads the first `want` bytes the caller
// needs into *head (fewer when the file is shorter).
int OpenCheckedSidecar(const ItemLocation& where, int dirFd, int* fd, UInt64* size,
                       std::vector<UInt8>* head, size_t want) {
  *fd = -1;
  if (where.sidecarLeaf.empty()) return 0;
  const int opened = OpenSidecar(where, dirFd);
  if (opened < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return 0;
    return errno;
  }
  constexpr size_t kHeaderSize = 8;
  struct stat st;
  int err = 0;
  bool ours = false;
  if (::fstat(opened, &st) != 0) {
    err = errno;
  } else if (S_ISREG(st.st_mode)) {
    // Past the size we read, only the header is read: enough to tell ours.
    const bool tooBig = UInt64(st.st_size) > kMetaMaxSidecarSize;
    const size_t first =
        tooBig ? kHeaderSize : std::max(kHeaderSize, size_t(std::min<UInt64>(want, st.st_size)));
    head->resize(first);
    // A header that cannot be read is an error, not someone's file: taken
    // for none, the item's fork would read as empty.
    ssize_t n;
    do {
      n = gSysCalls.pread(opened, head->data(), head->size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) err = errno;
    head->resize(n < 0 ? 0 : size_t(n));
    ours = n >= ssize_t(kHeaderSize) && StartsWithSidecarHeader(head->data(), head->size());
    if (ours && tooBig) err = kDamagedSidecarErrno;
  }
  if (err != 0 || !ours) {
    ::close(opened);
    return err;
  }
  *fd = opened;
  *size = UInt64(st.st_size);
  return 0;
}

// LoadSidecar without the scope's reuse.
int LoadSidecarOnce(const ItemLocation& where, int dirFd, AppleDoubleImage* image, bool* exists) {
  int fd = -1;
  UInt64 size = 0;
  std::vector<UInt8> bytes;
  if (int err = OpenCheckedSidecar(where, dirFd, &fd, &size, &bytes, SIZE_MAX)) return err;
  if (fd < 0) return 0;
  const size_t got = std::min(bytes.size(), size_t(size));
  bytes.resize(static_cast<size_t>(size));
  int err = ReadAll(fd, bytes.data(), bytes.size(), got);
  ::close(fd);
  if (err != 0) return err;
  if (!StartsWithSidecarHeader(bytes.data(), bytes.size())) return 0;  // someone's own file
  *exists = true;
  if (!ParseAppleDouble(bytes.data(), bytes.size(), image)) err = kDamagedSidecarErrno;
  return err;
}

// The look a MetaOneSidecarLook scope saves, made by the checking builds:
// the sidecar still holds what the scope's first look found.
void CheckReusedLook(const ItemLocation& where, const SidecarLook& look) {
  AppleDoubleImage now;
  bool exists = false;
  const UInt64 looks = tSidecarLooks;  // the check's look is not the caller's
  const int err = LoadSidecarOnce(where, -1, &now, &exists);
  tSidecarLooks = looks;
  std::vector<UInt8> kept, seen;
  const bool same = err == look.err && exists == look.exists &&
                    (!exists || (BuildAppleDouble(look.image, &kept) &&
                                 BuildAppleDouble(now, &seen) && kept == seen));
  if (!same)
    ShortcutBroken("MetaOneSidecarLook", "the sidecar changed within the scope",
                   look.sidecarPath.c_str());
}

// The first bytes of a sidecar read to find its fork's length: the table of
// a sidecar we or the Mac wrote fits in the first kilobyte; a longer one is
// read in full.
constexpr size_t kSidecarTableRead = 1024;

// The fork's length from the entry table of the sidecar open as `fd` (of
// `size` bytes, checked to be ours), whose first bytes are in `head`;
// closes `fd`.
int ReadForkSizeFrom(int fd, UInt64 size, std::vector<UInt8> head, UInt64* forkSize) {
  const size_t got = head.size();
  head.resize(size_t(std::min<UInt64>(size, kSidecarTableRead)));
  int err = ReadAll(fd, head.data(), head.size(), std::min(got, head.size()));
  std::vector<AppleDoubleEntry> entries;
  if (err == 0 && !StartsWithSidecarHeader(head.data(), head.size())) {
    ::close(fd);
    return 0;  // someone's own file: no fork of ours
  }
  if (err == 0 && head.size() >= 26) {
    const size_t tableSize = AppleDoubleTableSize((size_t(head[24]) << 8) | head[25]);
    if (tableSize > head.size() && tableSize <= size) {
      const size_t have = head.size();
      head.resize(tableSize);
      err = ReadAll(fd, head.data(), head.size(), have);
    }
  }
  if (err == 0 && !ParseAppleDoubleEntries(head.data(), head.size(), size, &entries)) {
    err = kDamagedSidecarErrno;
  }
  ::close(fd);
  for (const AppleDoubleEntry& e : entries) {
    if (e.id == kAppleDoubleResourceForkID) *forkSize = e.length;
  }
  return err;
}

}  // namespace

int LoadSidecar(const ItemLocation& where, int dirFd, AppleDoubleImage* image, bool* exists) {
  *image = AppleDoubleImage();
  *exists = false;
  SidecarLook* look = ScopedLook(where, dirFd);
  if (look != nullptr && look->done) {
    if (ShortcutChecksOn()) CheckReusedLook(where, *look);
    *image = look->image;
    *exists = look->exists;
    return look->err;
  }
  const int err = LoadSidecarOnce(where, dirFd, image, exists);
  if (look != nullptr) {
    look->done = true;
    look->err = err;
    look->exists = *exists;
    look->image = *image;
  }
  return err;
}

int ReadSidecarForkSize(const ItemLocation& where, UInt64* forkSize, int dirFd) {
  *forkSize = 0;
  SidecarLook* look = ScopedLook(where, dirFd);
  // A sidecar whose attributes failed to parse may still have a fork entry
  // this table-only read reports: only a clean look answers.
  if (look != nullptr && look->done && look->err == 0) {
    if (look->exists) *forkSize = look->image.resourceFork.size();
    return 0;
  }
  int fd = -1;
  UInt64 size = 0;
  std::vector<UInt8> head;
  if (int err = OpenCheckedSidecar(where, dirFd, &fd, &size, &head, kSidecarTableRead)) return err;
  if (fd < 0) {
    if (look != nullptr) {  // none: that is the whole look
      look->done = true;
      look->err = 0;
      look->exists = false;
      look->image = AppleDoubleImage();
    }
    return 0;
  }
  return ReadForkSizeFrom(fd, size, std::move(head), forkSize);
}

int SaveSidecar(const ItemLocation& where, int dirFd, const AppleDoubleImage& image,
                const struct stat& item) {
  if (where.sidecarLeaf.empty()) return ENAMETOOLONG;
  ForgetSidecarLook();  // what is kept of it may be about to change
  int ownDir = -1;
  const int dir = OpenDir(where, dirFd, &ownDir);
  if (dir < 0) return errno;
  int err = 0;
  FolderChangeScope change(where.dir);
  struct stat existing;
  if (::fstatat(dir, where.sidecarLeaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !HasSidecarHeaderAt(dir, where.sidecarLeaf.c_str())) {
    // Someone's own file holds the name: it stays, and what only a sidecar
    // could hold has no place.
    if (ownDir >= 0) ::close(ownDir);
    return image.IsEmpty() ? 0 : EEXIST;
  }
  if (image.IsEmpty()) {
    if (gSysCalls.unlinkat(dir, where.sidecarLeaf.c_str(), 0) != 0 && errno != ENOENT) err = errno;
    if (ownDir >= 0) ::close(ownDir);
    return err;
  }
  NoteSidecarWrite(SidecarPathOf(where));  // from here on there may be one
  std::vector<UInt8> bytes;
  if (!BuildAppleDouble(image, &bytes) || bytes.size() > kMetaMaxSidecarSize) {
    if (ownDir >= 0) ::close(ownDir);
    return ENOSPC;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    temp = TemporaryLeaf();
    fd = gSysCalls.openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err = errno;
  } else {
    err = WriteAll(fd, bytes.data(), bytes.size());
    if (err == 0 && gSysCalls.fsync(fd) != 0) err = errno;
    if (err == 0) {
      // The sidecar belongs to whoever owns the item; a failure to hand it
      // over (not root) leaves it ours, which is still readable by the owner
      // through the permission bits below.
      if (geteuid() == 0) (void)gSysCalls.fchown(fd, item.st_uid, item.st_gid);
      (void)gSysCalls.fchmod(fd, (S_ISLNK(item.st_mode) ? 0644 : item.st_mode & 0666) | 0600);
    }
    if (gSysCalls.close(fd) != 0 && err == 0) err = errno;
    if (err == 0 &&
        gSysCalls.renameat2(dir, temp.c_str(), dir, where.sidecarLeaf.c_str(), 0) != 0) {
      err = errno;
    }
    if (err != 0) {
      (void)gSysCalls.unlinkat(dir, temp.c_str(), 0);
    } else {
      (void)gSysCalls.fsync(dir);  // the rename itself; the data is already safe
    }
  }
  if (ownDir >= 0) ::close(ownDir);
  return err;
}
