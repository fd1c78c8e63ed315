#include "FolderFds.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "KeptFolders.h"
#include "SysCalls.h"

FolderFd::~FolderFd() { ::close(fd_); }

namespace {

// Descriptors kept at a time; the one used least lately goes first.
constexpr size_t kMaxFolderFds = 256;

using FolderKey = std::pair<dev_t, ino_t>;

struct FolderKeyHash {
  size_t operator()(const FolderKey& k) const {
    return std::hash<UInt64>()(UInt64(k.second) * 0x9E3779B97F4A7C15ull ^ UInt64(k.first));
  }
};

struct CachedFolder {
  FolderFdRef folder;
  std::string path;                    // the host path it was last opened or found at
  std::list<FolderKey>::iterator use;  // its place in FolderFdCache::uses
};

struct FolderFdCache {
  std::mutex mutex;
  std::unordered_map<FolderKey, CachedFolder, FolderKeyHash> byKey;
  std::unordered_map<std::string, FolderKey> byPath;  // host path -> folder last there
  std::list<FolderKey> uses;  // the kept folders, used last first
  int scopes = 0;  // FSKeepFolderDescriptors alive; nothing is kept while 0
};

// FolderFdCache::scopes, readable without the lock.
std::atomic<int> gScopes{0};

FolderFdCache& Cache() {
  static FolderFdCache cache;
  return cache;
}

FolderKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Caller holds the lock.
FolderFdRef Lookup(FolderFdCache& c, const FolderKey& key) {
  auto it = c.byKey.find(key);
  if (it == c.byKey.end()) return nullptr;
  c.uses.splice(c.uses.begin(), c.uses, it->second.use);
  return it->second.folder;
}

// Caller holds the lock. Keeps `folder` (opened at `path`), or hands back the
// one already kept for the same folder; outside every scope, keeps nothing
// and hands `folder` back (closed when its user lets go).
FolderFdRef Keep(FolderFdCache& c, FolderFdRef folder, const std::string& path) {
  if (c.scopes == 0) return folder;
  const FolderKey key = KeyOf(folder->st());
  auto it = c.byKey.find(key);
  if (it == c.byKey.end()) {
    if (c.byKey.size() >= kMaxFolderFds) {
      auto oldest = c.byKey.find(c.uses.back());
      auto p = c.byPath.find(oldest->second.path);
      if (p != c.byPath.end() && p->second == oldest->first) c.byPath.erase(p);
      c.uses.pop_back();
      c.byKey.erase(oldest);
    }
    c.uses.push_front(key);
    it = c.byKey.emplace(key, CachedFolder{std::move(folder), path, c.uses.begin()}).first;
  } else {
    if (it->second.path != path) {
      auto p = c.byPath.find(it->second.path);
      if (p != c.byPath.end() && p->second == key) c.byPath.erase(p);
      it->second.path = path;
    }
    c.uses.splice(c.uses.begin(), c.uses, it->second.use);
  }
  c.byPath[path] = key;
  return it->second.folder;
}

// Opens a folder for the cache: O_PATH, so that a folder this user may only
// pass through is opened as a path lookup would reach it.
OSErr OpenAt(int rootFd, const std::string& relative, FolderFdRef* out) {
  const int fd = OpenBeneath(rootFd, relative, O_PATH | O_DIRECTORY);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP || e == EXDEV || e == ENOENT || e == ENOTDIR) return fnfErr;
    return MacErrorFromErrno(e);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const OSErr err = LastErrno();
    ::close(fd);
    return err;
  }
  *out = std::make_shared<const FolderFd>(fd, st);
  return noErr;
}

// The volume's root, opened at its host path and checked to be that root.
OSErr OpenRoot(const VolumeEntry& vol, FolderFdRef* out) {
  FolderFdCache& c = Cache();
  {
    std::lock_guard lock(c.mutex);
    if ((*out = Lookup(c, {vol.dev, vol.rootIno}))) return noErr;
  }
  const int fd = gSysCalls.open(vol.hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? OSErr(nsvErr) : LastErrno();
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != vol.dev || st.st_ino != vol.rootIno) {
    ::close(fd);
    return nsvErr;
  }
  auto root = std::make_shared<const FolderFd>(fd, st);
  std::lock_guard lock(c.mutex);
  *out = Keep(c, std::move(root), vol.hostPath);
  return noErr;
}

// The path of `hostPath` below the volume root, false when it is not below it.
bool RelativeToVolume(const VolumeEntry& vol, const std::string& hostPath, std::string* relative) {
  const std::string& root = vol.hostPath;
  if (hostPath == root) {
    relative->clear();
    return true;
  }
  const size_t skip = root == "/" ? 1 : root.size() + 1;
  if (hostPath.size() <= skip || hostPath.compare(0, root.size(), root) != 0 ||
      hostPath[skip - 1] != '/')
    return false;
  relative->assign(hostPath, skip);
  return true;
}

// The folder at `path` on `vol`: from the cache when the folder last seen
// there is (dev, ino) (`key` null: whichever folder is there now), else
// opened beneath the root.
OSErr OpenFolderAtPath(const VolumeEntry& vol, const std::string& path, const FolderKey* key,
                       FolderFdRef* out) {
  FolderFdCache& c = Cache();
  if (key) {
    std::lock_guard lock(c.mutex);
    if ((*out = Lookup(c, *key))) return noErr;
  }
  std::string relative;
  if (!RelativeToVolume(vol, path, &relative)) return fnfErr;
  if (relative.empty()) return OpenRoot(vol, out);
  FolderFdRef root;
  if (OSErr err = OpenRoot(vol, &root)) return err;
  FolderFdRef opened;
  if (OSErr err = OpenAt(root->fd(), relative, &opened)) return err;
  if (key && KeyOf(opened->st()) != *key) return fnfErr;  // another folder holds the name now
  std::lock_guard lock(c.mutex);
  *out = Keep(c, std::move(opened), path);
  return noErr;
}

bool HoldsItem(const FolderFd& folder, const std::string& leaf, const struct stat& item) {
  struct stat st;
  return fstatat(folder.fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == item.st_dev && st.st_ino == item.st_ino;
}

}  // namespace

// Times openat2 is asked before the walk by components takes over.
constexpr int kBeneathTries = 4;

int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
  const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  struct open_how how {};
  how.flags = UInt64(flags | O_CLOEXEC);
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  // The kernel answers EAGAIN when a rename or a mount anywhere raced the
  // walk of a ".." and it cannot tell whether the walk stayed beneath: ask
  // again a few times, then walk the components ourselves.
  int fd = -1;
  for (int tries = 0; tries < kBeneathTries; ++tries) {
    fd = gSysCalls.openat2(rootFd, path, &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd >= 0 || (errno != ENOSYS && errno != EAGAIN)) return fd;
  // No openat2 (or no answer from it): one component at a time, none of them
  // followed if it is a link.
  int dir = rootFd;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = relative.substr(start, last ? std::string::npos : slash - start);
    int next;
    if (part == "..") {
      errno = EXDEV;
      next = -1;
    } else if (part.empty() || part == ".") {
      next = last ? gSysCalls.openat(dir, ".", flags | O_CLOEXEC, creates ? mode : 0) : -2;
    } else {
      next = gSysCalls.openat(dir, part.c_str(),
                              (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC,
                              last && creates ? mode : 0);
      if (next < 0 && errno == ENOTDIR) {
        struct stat st;
        if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          errno = ELOOP;
        else
          errno = ENOTDIR;
      } else if (next >= 0 && last && (flags & O_PATH)) {
        // O_PATH | O_NOFOLLOW opens a link itself: refuse it as openat2 would.
        struct stat st;
        if (fstat(next, &st) == 0 && S_ISLNK(st.st_mode)) {
          ::close(next);
          errno = ELOOP;
          next = -1;
        }
      }
    }
    if (next == -2) {  // an empty or "." component: stay in this folder
      start = slash + 1;
      continue;
    }
    const int e = errno;
    if (dir != rootFd) ::close(dir);
    errno = e;
    if (next < 0 || last) return next;
    dir = next;
    start = slash + 1;
  }
}

OSErr OpenFolder(const ResolvedItem& folder, FolderFdRef* out) {
  if (!S_ISDIR(folder.st.st_mode)) return errFSNotAFolder;
  const FolderKey key = KeyOf(folder.st);
  return OpenFolderAtPath(*folder.vol, folder.path, &key, out);
}

FolderFdRef KeptFolderFd(const struct stat& folderSt) {
  if (!S_ISDIR(folderSt.st_mode)) return nullptr;
  FolderFdCache& c = Cache();
  std::lock_guard lock(c.mutex);
  if (c.scopes == 0) return nullptr;
  return Lookup(c, KeyOf(folderSt));
}

OSErr OpenItemFolder(const ResolvedItem& item, FolderFdRef* out, std::string* leaf,
                     bool callerChecks, const struct stat* parentNow) {
  if (item.path == item.vol->hostPath) return fBsyErr;
  const std::string parent = ParentPath(item.path);
  *leaf = LeafName(item.path);
  FolderFdCache& c = Cache();
  FolderFdRef cached;
  {
    std::lock_guard lock(c.mutex);
    auto p = c.byPath.find(parent);
    if (p != c.byPath.end()) cached = Lookup(c, p->second);
  }
  const bool seenThere = cached && parentNow && KeyOf(*parentNow) == KeyOf(cached->st());
  if (cached && (callerChecks || seenThere || HoldsItem(*cached, *leaf, item.st))) {
    *out = std::move(cached);
    return noErr;
  }
  FolderFdRef opened;
  if (OSErr err = OpenFolderAtPath(*item.vol, parent, nullptr, &opened)) return err;
  if (!callerChecks && !HoldsItem(*opened, *leaf, item.st)) return fnfErr;
  *out = std::move(opened);
  return noErr;
}

FSKeepFolderDescriptors::FSKeepFolderDescriptors() {
  FolderFdCache& c = Cache();
  std::lock_guard lock(c.mutex);
  ++c.scopes;
  gScopes.fetch_add(1, std::memory_order_relaxed);
}

FSKeepFolderDescriptors::~FSKeepFolderDescriptors() {
  FolderFdCache& c = Cache();
  std::lock_guard lock(c.mutex);
  gScopes.fetch_sub(1, std::memory_order_relaxed);
  if (--c.scopes > 0) return;
  c.byKey.clear();
  c.byPath.clear();
  c.uses.clear();
}

bool KeepingFolderDescriptors() { return gScopes.load(std::memory_order_relaxed) > 0; }

void ResetFolderFds() {
  FolderFdCache& c = Cache();
  std::lock_guard lock(c.mutex);
  c.byKey.clear();
  c.byPath.clear();
  c.uses.clear();
}

size_t CachedFolderFdCount() {
  FolderFdCache& c = Cache();
  std::lock_guard lock(c.mutex);
  return c.byKey.size();
}
