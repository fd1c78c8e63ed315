// Sidecars that travel with their item when it is renamed, moved, exchanged
// or deleted.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "AppleDouble.h"
#include "MacErrors.h"
#include "Metadata.h"
#include "MetadataStore.h"
#include "SysCalls.h"

namespace {

std::string SidecarOf(const ItemLocation& where) {
  if (where.sidecarLeaf.empty()) return std::string();
  return where.dir == "/" ? "/" + where.sidecarLeaf : where.dir + "/" + where.sidecarLeaf;
}

// True when `path` is one of our sidecars: a regular file (not a link) that
// starts with the AppleDouble magic and version. Anything else under a "._"
// name belongs to someone else and is never moved or removed here.
bool IsOurSidecar(const std::string& path) {
  if (path.empty() || SidecarLookSkipped(path)) return false;
  return HasSidecarHeaderAt(AT_FDCWD, path.c_str());
}

// Removes `path` when it is one of our sidecars.
OSErr RemoveIfOurs(const std::string& path) {
  if (!IsOurSidecar(path)) return noErr;
  ForgetSidecarLook();
  if (gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT) {
    return MacErrorFromErrno(errno);
  }
  return noErr;
}

// What this thread's last moves could keep nowhere (MetaTakeDroppedMetadata).
thread_local std::vector<std::string> tDropped;

// The item now at `newPath` has no room for a sidecar (its name is too long,
// or someone's own file has the sidecar's name): what the sidecar at `from`
// held goes onto the item itself where its file
// system takes it; what it does not take is noted as dropped (our own dates
// excepted: the item keeps its file system's). The old sidecar goes.
OSErr MoveSidecarOntoItem(const char* oldPath, const std::string& from, const char* newPath) {
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(LocateItem(oldPath), -1, &image, &exists)) return MacErrorFromErrno(err);
  const std::string leaf = LocateItem(newPath).leaf;
  auto keep = [&](const std::string& macName, const void* value, size_t size) {
    if (SetItemXattr(newPath, LinuxXattrName(macName).c_str(), value, size) == 0) return;
    if (!IsBookkeepingName(macName)) tDropped.push_back(leaf + ": " + macName);
  };
  if (exists) {
    for (const AppleDoubleAttr& attr : image.attrs) keep(attr.name, attr.value.data(), attr.value.size());
    bool finderInfo = false;
    for (UInt8 b : image.finderInfo) finderInfo = finderInfo || b != 0;
    if (finderInfo) keep(kMetaFinderInfoName, image.finderInfo, sizeof image.finderInfo);
    if (!image.resourceFork.empty()) tDropped.push_back(leaf + ": " + kMetaResourceForkName);
  }
  ForgetSidecarLook();
  if (gSysCalls.unlinkat(AT_FDCWD, from.c_str(), 0) != 0 && errno != ENOENT) return MacErrorFromErrno(errno);
  return noErr;
}

int Rename(const std::string& from, const std::string& to, unsigned flags) {
  NoteSidecarWrite(to);  // a sidecar may arrive there
  return gSysCalls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

}  // namespace

std::string MetaSidecarPath(const char* path) { return SidecarOf(LocateItem(path)); }

bool IsSidecarName(const char* name) {
  return name != nullptr && name[0] == '.' && name[1] == '_' && name[2] != '\0';
}

bool HasSidecarHeaderAt(int dirFd, const char* leaf) {
  const int fd = ::openat(dirFd, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  UInt8 head[8];
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && head[0] == 0x00 &&
                    head[1] == 0x05 && head[2] == 0x16 && head[3] == 0x07 && head[4] == 0x00 &&
                    head[5] == 0x02 && head[6] == 0x00 && head[7] == 0x00;
  ::close(fd);
  return ours;
}

bool MetaIsOwnSidecarAt(int dirFd, const char* leaf) {
  if (!IsSidecarName(leaf)) return false;
  struct stat base;
  return ::fstatat(dirFd, leaf + 2, &base, AT_SYMLINK_NOFOLLOW) == 0 && HasSidecarHeaderAt(dirFd, leaf);
}

bool MetaIsOwnSidecar(const std::string& dir, const char* leaf) {
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ours = MetaIsOwnSidecarAt(fd, leaf);
  ::close(fd);
  return ours;
}

OSErr MetaRenameSidecar(const char* oldPath, const char* newPath) {
  const std::string from = MetaSidecarPath(oldPath);
  const std::string to = MetaSidecarPath(newPath);
  if (from == to) return noErr;
  if (!IsOurSidecar(from)) {
    // Nothing travels; a sidecar already at the new place belonged to an item
    // that is gone and must not attach to the one that arrived.
    return RemoveIfOurs(to);
  }
  if (to.empty()) return MoveSidecarOntoItem(oldPath, from, newPath);
  struct stat there;
  if (::lstat(to.c_str(), &there) == 0 && !IsOurSidecar(to)) {
    // Someone's own file holds the new sidecar's name: it stays.
    return MoveSidecarOntoItem(oldPath, from, newPath);
  }
  return MacErrorFromErrno(Rename(from, to, 0));
}

std::vector<std::string> MetaTakeDroppedMetadata() {
  std::vector<std::string> out;
  out.swap(tDropped);
  return out;
}

OSErr MetaDeleteSidecar(const char* path) { return RemoveIfOurs(MetaSidecarPath(path)); }

OSErr MetaExchangeSidecars(const char* a, const char* b) {
  const std::string sa = MetaSidecarPath(a);
  const std::string sb = MetaSidecarPath(b);
  if (sa == sb) return noErr;
  const bool hasA = IsOurSidecar(sa);
  const bool hasB = IsOurSidecar(sb);
  if (!hasA && !hasB) return noErr;
  if ((hasA && sb.empty()) || (hasB && sa.empty())) return bdNamErr;
  if (hasA && !hasB) return MacErrorFromErrno(Rename(sa, sb, RENAME_NOREPLACE));
  if (hasB && !hasA) return MacErrorFromErrno(Rename(sb, sa, RENAME_NOREPLACE));
  int err = Rename(sa, sb, RENAME_EXCHANGE);
  if (err != EINVAL && err != ENOTSUP) return MacErrorFromErrno(err);
  // No atomic exchange here: swap through a third name in a's folder.
  const ItemLocation where = LocateItem(a);
  const std::string temp = (where.dir == "/" ? "" : where.dir) + "/._.talvane-exchange-" +
                           std::to_string(getpid());
  if ((err = Rename(sa, temp, RENAME_NOREPLACE)) != 0) return MacErrorFromErrno(err);
  if ((err = Rename(sb, sa, RENAME_NOREPLACE)) != 0) {
    (void)Rename(temp, sa, RENAME_NOREPLACE);
    return MacErrorFromErrno(err);
  }
  return MacErrorFromErrno(Rename(temp, sb, RENAME_NOREPLACE));
}
