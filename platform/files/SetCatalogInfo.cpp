// FSSetCatalogInfo and the link-making primitive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "CatalogFacts.h"
#include "FilesInternal.h"
#include "FolderFds.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

constexpr size_t kMaxLinkText = 4095;

bool IsLinkFinderInfo(const UInt8 finder[16]) {
  FileInfo fi;
  std::memcpy(&fi, finder, sizeof fi);
  return fi.fileType == kSymLinkFileType && fi.fileCreator == kSymLinkCreator;
}

std::string TempLinkName() {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  char buf[48];
  std::snprintf(buf, sizeof buf, ".talvane-link-%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

OSErr ReadLinkText(const std::string& path, std::string* text) {
  const int fd = gSysCalls.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return LastErrno();
  char buf[kMaxLinkText + 2];
  size_t total = 0;
  for (;;) {
    const ssize_t n = gSysCalls.read(fd, buf + total, sizeof buf - total);
    if (n < 0) {
      const OSErr err = LastErrno();
      gSysCalls.close(fd);
      return err;
    }
    if (n == 0) break;
    total += size_t(n);
    if (total > kMaxLinkText) break;
  }
  gSysCalls.close(fd);
  if (total == 0 || total > kMaxLinkText || std::memchr(buf, 0, total)) return paramErr;
  text->assign(buf, total);
  return noErr;
}

// Replaces the regular file at item.path by a link to `text`; the name is
// never missing (the link is made beside it and renamed over it).
OSErr ReplaceFileByLink(const ResolvedItem& item, const std::string& text) {
  const std::string dir = ParentPath(item.path);
  FolderFdRef folder;
  std::string leaf;
  if (OSErr err = OpenItemFolder(item, &folder, &leaf)) return err;
  const std::string temp = TempLinkName();
  // The folder's names are the same before and after.
  const FolderChangeToken change = BeginFolderChange(dir);
  if (gSysCalls.symlinkat(text.c_str(), folder->fd(), temp.c_str()) != 0) {
    const OSErr err = LastErrno();
    EndFolderChange(change, {}, {});
    return err;
  }
  if (gSysCalls.renameat2(folder->fd(), temp.c_str(), folder->fd(), leaf.c_str(), 0) != 0) {
    const OSErr err = LastErrno();
    (void)gSysCalls.unlinkat(folder->fd(), temp.c_str(), 0);
    EndFolderChange(change, {}, {});
    return err;
  }
  EndFolderChange(change, {}, {});
  ForgetCreatedFile(item.st.st_dev, item.st.st_ino);  // its reference names the link now
  struct stat st;
  if (fstatat(folder->fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    AssignNodeID(*item.vol, st.st_dev, st.st_ino, item.nodeID);
  (void)MetaDeleteSidecar(item.path.c_str());  // the file's own metadata went with it
  return noErr;
}

OSErr CheckUnlocked(const ResolvedItem& item) {
  Boolean locked = 0;
  if (OSErr err = MetaIsLocked(item.path.c_str(), &locked)) return err;
  return locked ? OSErr(fLckdErr) : OSErr(noErr);
}

OSErr SetFinderInfo(const ResolvedItem& item, FSCatalogInfoBitmap whichInfo,
                    const FSCatalogInfo* info) {
  if (S_ISLNK(item.st.st_mode)) return noErr;  // a link's Finder info is fixed
  const bool isDir = S_ISDIR(item.st.st_mode);
  FSCatalogInfo current{};
  if ((whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) !=
      (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo))
    if (OSErr err = FillCatalogInfo(item, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &current))
      return err;
  const UInt8* finder = (whichInfo & kFSCatInfoFinderInfo) ? info->finderInfo : current.finderInfo;
  const UInt8* ext =
      (whichInfo & kFSCatInfoFinderXInfo) ? info->extFinderInfo : current.extFinderInfo;
  UInt8 be[32];
  FinderInfoToStored(finder, ext, isDir, be);
  return MetaSetFinderInfo(item.path.c_str(), be);
}

// An owner or group ID of all ones leaves that ID as it is, as chown takes it.
constexpr UInt32 kKeepID = UInt32(-1);

// `fd`: the item's descriptor, through which it is changed, or -1 to go by
// its path. What the item has already (item.st, read just before) is not
// set again; *changed tells whether the owner or the mode was set.
OSErr SetPermissions(const ResolvedItem& item, const FSCatalogInfo* info, int fd, bool* changed) {
  FSPermissionInfo p;
  std::memcpy(&p, info->permissions, sizeof p);
  const uid_t uid = p.userID == kKeepID ? item.st.st_uid : uid_t(p.userID);
  const gid_t gid = p.groupID == kKeepID ? item.st.st_gid : gid_t(p.groupID);
  // Owner before mode: Linux clears set-ID bits on chown, and a set-ID copy
  // must never exist, even briefly, with the wrong owner.
  const bool chown = uid != item.st.st_uid || gid != item.st.st_gid;
  if (chown) {
    if ((fd >= 0 ? gSysCalls.fchown(fd, uid, gid)
                 : gSysCalls.fchownat(AT_FDCWD, item.path.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW)) != 0)
      return LastErrno();
    *changed = true;
  }
  if (S_ISLNK(item.st.st_mode)) return noErr;  // links have no mode of their own
  const mode_t mode = mode_t(p.mode & 07777);
  // After a chown the mode is set whatever it was: the chown may have
  // cleared its set-ID bits.
  if (!chown && (item.st.st_mode & 07777) == mode) return noErr;
  if ((fd >= 0 ? gSysCalls.fchmod(fd, mode) : gSysCalls.fchmodat(AT_FDCWD, item.path.c_str(), mode, 0)) != 0)
    return LastErrno();
  *changed = true;
  return noErr;
}

OSErr SetDates(const ResolvedItem& item, FSCatalogInfoBitmap whichInfo,
               const FSCatalogInfo* info, int fd) {
  const char* path = item.path.c_str();
  if (whichInfo & kFSCatInfoCreateDate)
    if (OSErr err = MetaSetCreateDate(path, info->createDate)) return err;
  if (whichInfo & kFSCatInfoBackupDate)
    if (OSErr err = MetaSetBackupDate(path, info->backupDate)) return err;
  if (whichInfo & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
    struct timespec times[2];
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if (whichInfo & kFSCatInfoAccessDate) times[0] = TimespecFromUTC(info->accessDate);
    if (whichInfo & kFSCatInfoContentMod) times[1] = TimespecFromUTC(info->contentModDate);
    if ((fd >= 0 ? gSysCalls.futimens(fd, times) : gSysCalls.utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW)) != 0)
      return LastErrno();
  }
  return noErr;  // the attribute-modification date is accepted and ignored
}

OSErr SetCatalogFields(const FSRef* ref, ResolvedItem* item, FSCatalogInfoBitmap whichInfo,
                       const FSCatalogInfo* catalogInfo, bool unlocked, bool wantLocked, int fd,
                       bool* permsChanged = nullptr);

// The fields whose writes to the store each refuse a locked item, and so
// each look at its lock first unless the caller vouches for it.
constexpr FSCatalogInfoBitmap kLockCheckedFields =
    kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoCreateDate | kFSCatInfoBackupDate;

// True when the item just resolved is seen unlocked: a file or folder whose
// statx, read by the resolve with nothing in between, shows no immutable
// flag, and whose store holds no lock. Its writes then need not each look
// at the lock again. False (nothing vouched) whenever that is not known. (On
// a file system whose statx does not report the flag, as the catalog
// information reads it, the kernel still refuses every write to an
// immutable item.)
bool SeenUnlocked(const ResolvedItem& item) {
  if (!S_ISREG(item.st.st_mode) && !S_ISDIR(item.st.st_mode)) return false;
  if (!item.statxKnown || item.immutable) return false;
  Boolean locked = 1;
  return MetaGetStoredLock(item.path.c_str(), &locked) == noErr && !locked;
}

}  // namespace

OSErr FSMakeSymbolicLinkFromFile(const FSRef* ref) {
  ResolvedItem item;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (!S_ISREG(item.st.st_mode)) return S_ISDIR(item.st.st_mode) ? OSErr(notAFileErr) : OSErr(noErr);
  if (OSErr err = CheckUnlocked(item)) return err;
  std::string text;
  if (OSErr err = ReadLinkText(item.path, &text)) return err;
  return ReplaceFileByLink(item, text);
}

OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                       const FSCatalogInfo* catalogInfo) {
  if (!catalogInfo) return paramErr;
  const bool setsLock = whichInfo & kFSCatInfoNodeFlags;
  const bool wantLocked = setsLock && (catalogInfo->nodeFlags & kFSNodeLockedMask);
  ResolvedItem item;
  int fd = -1;
  // A file this thread made and still holds open, never locked since, is
  // changed through its descriptor: it needs no finding by name. Its owner
  // and mode, and for half of the Finder info its current other half, are
  // read through the descriptor; nothing else the fields need can change.
  constexpr FSCatalogInfoBitmap kBothFinderInfos = kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo;
  const bool needsFacts = (whichInfo & kFSCatInfoPermissions) ||
                          ((whichInfo & kBothFinderInfos) != 0 &&
                           (whichInfo & kBothFinderInfos) != kBothFinderInfos);
  if (!wantLocked && ResolveKeptFile(ref, &item, &fd, needsFacts))
    return SetCatalogFields(ref, &item, whichInfo, catalogInfo, true, false, fd);
  if (OSErr err = ResolveRef(ref, &item)) return err;
  // One look for the item's sidecar serves the whole call: the lock's, then
  // those of the fields' writes (one that writes a sidecar ends the reuse).
  MetaOneSidecarLook oneLook(item.path.c_str());
  // Unlock first so the other fields can be written; lock last.
  bool unlocked = false;
  if (setsLock && !wantLocked && !S_ISLNK(item.st.st_mode)) {
    if (OSErr err = MetaSetLocked(item.path.c_str(), 0)) return err;
    unlocked = true;
  } else if (!setsLock && (whichInfo & kLockCheckedFields)) {
    unlocked = SeenUnlocked(item);
  }
  return SetCatalogFields(ref, &item, whichInfo, catalogInfo, unlocked, wantLocked, -1);
}

OSErr SetNewItemCatalogInfo(const FSRef* ref, ResolvedItem* item, FSCatalogInfoBitmap whichInfo,
                            const FSCatalogInfo* catalogInfo, int fd) {
  const bool wantLocked =
      (whichInfo & kFSCatInfoNodeFlags) && (catalogInfo->nodeFlags & kFSNodeLockedMask);
  // Just made, with any stale sidecar of its name gone: it holds nothing of
  // the store's, no lock, and no sidecar to look for.
  MetaAssumeBare bare(item->path.c_str());
  MetaAssumeNoSidecar noSidecar(item->path.c_str());
  bool permsChanged = false;
  if (OSErr err = SetCatalogFields(ref, item, whichInfo, catalogInfo, true, wantLocked, fd, &permsChanged))
    return err;
  // The owner and mode just set, as the file system took them, for the
  // caller that keeps the new file open (those it had already are those
  // read when it was made).
  if (permsChanged && fd >= 0) {
    struct stat now {};
    if (fstat(fd, &now) != 0) return LastErrno();
    item->st = now;
  }
  return noErr;
}

namespace {

// The fields after the unlock: `unlocked` says the item was just unlocked, so
// the metadata writes need not each look at the lock again. `fd`: the item's
// descriptor, through which it is changed, or -1 to go by its path.
// `permsChanged` (may be null): set when the owner or the mode was set.
OSErr SetCatalogFields(const FSRef* ref, ResolvedItem* itemIn, FSCatalogInfoBitmap whichInfo,
                       const FSCatalogInfo* catalogInfo, bool unlocked, bool wantLocked, int fd,
                       bool* permsChanged) {
  ResolvedItem& item = *itemIn;
  std::optional<MetaAssumeUnlocked> assume;
  std::optional<MetaThroughDescriptor> through;
  if (unlocked) assume.emplace(item.path.c_str());
  if (fd >= 0) through.emplace(item.path.c_str(), fd);
  if ((whichInfo & kFSCatInfoFinderInfo) && S_ISREG(item.st.st_mode) &&
      IsLinkFinderInfo(catalogInfo->finderInfo)) {
    assume.reset();  // the item is replaced: its path names another object
    through.reset();
    fd = -1;
    if (OSErr err = FSMakeSymbolicLinkFromFile(ref)) return err;
    if (OSErr err = ResolveRef(ref, &item)) return err;
  } else if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    if (OSErr err = SetFinderInfo(item, whichInfo, catalogInfo)) return err;
  }
  if (whichInfo & kFSCatInfoPermissions) {
    ForgetCreatedFileOwnerAndMode(item.st.st_dev, item.st.st_ino);
    bool changed = false;
    const OSErr err = SetPermissions(item, catalogInfo, fd, &changed);
    if (permsChanged) *permsChanged = changed;
    if (err) return err;
  }
  if (whichInfo & kFSCatInfoAllDates)
    if (OSErr err = SetDates(item, whichInfo, catalogInfo, fd)) return err;
  assume.reset();
  if (wantLocked && !S_ISLNK(item.st.st_mode)) {
    ForgetCreatedFile(item.st.st_dev, item.st.st_ino);  // locked: its forks are checked again
    if (OSErr err = MetaSetLocked(item.path.c_str(), 1)) return err;
  }
  return noErr;
}

}  // namespace
