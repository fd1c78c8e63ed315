// End-of-run jobs and bootable-copy clean-up of the write task.
#include "EndOfRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "CommandRunner.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "MPCopyInternal.h"
#include "SysCalls.h"

namespace {

// O_NOFOLLOW covers just the last component of a path, so these flags suit a walk that opens one
// component per call.
inline constexpr int kDirOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Splits "/a/b/c" into the folder part "a/b" and the leaf "c".
void SplitLeaf(const char* relPath, std::string* folder, std::string* leaf) {
  // Leading slashes go first, so "/Network" gives an empty folder and the leaf "Network";
  // OpenFolderBelow turns the empty folder into a descriptor of the root itself.
  // "/private/var/db/volinfo.database" gives "private/var/db" and "volinfo.database".
  std::string p(relPath);
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  const size_t slash = p.rfind('/');
  *folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
  *leaf = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Owner first, then mode, on a descriptor.
void SetSpecialFolderPerms(int fd, const struct stat& src, SInt32 index) {
  // A change of owner may clear the set-user and set-group bits, so the mode has to come second. A
  // failed chown is logged and the mode is still set.
  if (gSysCalls.fchown(fd, src.st_uid, src.st_gid) != 0)
    LogMessage(kLogClassError, "MPCopy:SetSpecialFolderPerms: Error ^1 from 'chown' while setting owner and group for folder (index = ^2) on dest volume.",
               errno, index);
  if (gSysCalls.fchmod(fd, src.st_mode & 07777) != 0)
    LogMessage(kLogClassError, "MPCopy:SetSpecialFolderPerms: Error ^1 from 'chmod' while setting permissions (^o3) for folder (index = ^2) on dest volume.",
               errno, index, SInt32(src.st_mode & 07777));
}

// Removes every "swapfile*" regular file (or link) of the swap folder.
void RemoveSwapFiles(int rootFD) {
  const int fd = OpenFolderBelow(rootFD, kSwapFolder);
  if (fd < 0) return;
  // On success the stream owns the descriptor and closedir closes it; when fdopendir fails, it is
  // still ours to close.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    gSysCalls.close(fd);
    return;
  }
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "swapfile", 8) != 0) continue;
    struct stat st;
    // Checked without following, so a link counts as itself and is unlinked whatever it points to;
    // a folder with a matching name stays.
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (gSysCalls.unlinkat(dirfd(dir), e->d_name, 0) != 0)
      LogMessage(kLogClassError, "MPCopy:DoDeleteExtraneousFiles: Error ^1 from 'system' call while deleting swap files.", errno);
  }
  closedir(dir);
}

// The root folder path of a folder record into `buffer`; false when none.
Boolean RecordPath(MPCopyContext* ctx, SInt32 index, char* buffer, UInt32 size, FolderRecord** out) {
  FolderRecord* f = mpcGetFolderPtr(ctx, index, -1441);
  if (out) *out = f;
  return f && FSRefMakePath(&f->ref, reinterpret_cast<UInt8*>(buffer), size) == noErr;
}

}  // namespace

// Opens each component relative to the one before, which is then closed. The caller must close the
// result; rootFD itself stays open. An empty path gives a duplicate of rootFD. "/private/var/vm"
// splits into "", "private", "var" and "vm", and the empty part is skipped.
int OpenFolderBelow(int rootFD, const char* relPath) {
  int fd = fcntl(rootFD, F_DUPFD_CLOEXEC, 0);
  std::string p(relPath);
  size_t at = 0;
  while (fd >= 0 && at < p.size()) {
    const size_t end = p.find('/', at);
    const std::string part = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? p.size() : end + 1;
    if (part.empty() || part == ".") continue;
    // Going up could leave the tree below rootFD, so ".." is refused rather than resolved.
    if (part == "..") {
      gSysCalls.close(fd);
      errno = EINVAL;
      return -1;
    }
    const int next = gSysCalls.openat(fd, part.c_str(), kDirOpen, 0);
    // close may overwrite errno, and callers such as DoDeleteExtraneousFiles read it after a
    // failure. When `next` is -1 the loop ends and returns it.
    const int e = errno;
    gSysCalls.close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

void DoSetFolderDates(MPCopyContext* ctx) {
  FolderArray* folders = ctx->folderArrayH;
  if (!folders) return;
  for (SInt32 i = FolderHeader(folders)->count - 1; i >= 0; --i) {
    FolderRecord* f = mpcGetFolderPtr(ctx, i, -1442);
    if (!f || !(f->flags2 & kFolder2RestoreDates) || f->counterpart < 0) continue;
    FolderRecord* c = mpcGetFolderPtr(ctx, f->counterpart, -1443);
    if (!c) continue;
    FSCatalogInfo info{};
    const FSCatalogInfoBitmap which = kFSCatInfoCreateDate | kFSCatInfoContentMod | kFSCatInfoAttrMod;
    OSErr err = FSGetCatalogInfo(&c->ref, which, &info, nullptr, nullptr, nullptr);
    LogUniStrings(GetFolderName(folders, f), nullptr, nullptr);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:DoSetFolderDates: ERROR ^1 from 'FSGetCatalogInfo' while getting folder '^v1' date info, for copying folder dates.", err);
      continue;
    }
    // The same bitmap serves for reading and writing, so exactly the three dates fetched are set
    // and the zeroed rest of `info` is not written.
    err = FSSetCatalogInfo(&f->ref, which, &info);
    if (err) {
      LogUniStrings(GetFolderName(folders, f), nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoSetFolderDates: ERROR ^1 from 'FSSetCatalogInfo' while setting folder '^v1' date info, for copying folder dates.", err);
    }
  }
}

void DeleteEmptySourceFolders(MPCopyContext* ctx) {
  FolderArray* folders = ctx->folderArrayH;
  if (!folders) return;
  static const HFSUniStr255 kDSStore = {9, {'.', 'D', 'S', '_', 'S', 't', 'o', 'r', 'e'}};
  // Records are taken from the last to the first. Where a subfolder is stored after its parent, it
  // is deleted before the parent is looked at, so a chain of otherwise empty folders goes in a
  // single pass.
  for (SInt32 i = FolderHeader(folders)->count - 1; i >= 0; --i) {
    FolderRecord* f = mpcGetFolderPtr(ctx, i, -1444);
    if (!f || f->aORb != UInt16(ctx->masterSide) || !f->exists || f->skip) continue;
    // Folders up to the kept depth stay even when empty: with keepFirstLevelFolders 1, depths 0
    // and 1 stay and depth 2 goes on to the check. With 0, depth 0 still stays.
    if (f->depth <= ctx->keepFirstLevelFolders) continue;
    FSIterator it = nullptr;
    if (FSOpenIterator(&f->ref, kFSIterateFlat, &it) != noErr) continue;
    ItemCount got = 0;
    FSCatalogInfo info{};
    FSRef item;
    HFSUniStr255 name;
    // One item is enough to tell empty from not. The call can deliver the item together with
    // errFSNoMoreItems, meaning that it was the last, so `got` and `err` must be read as a pair.
    OSErr err = FSGetCatalogInfoBulk(it, 1, &got, nullptr, kFSCatInfoNodeFlags | kFSCatInfoNodeID, &info,
                                     &item, nullptr, &name);
    (void)FSCloseIterator(it);
    Boolean empty = got == 0 && (err == errFSNoMoreItems || err == noErr);
    if (got == 1) {
      LogUniStrings(GetFolderName(folders, f), &name, nullptr);
      if (EqualUniStr(&name, &kDSStore, false)) {
        const OSErr del = FSDeleteObject(&item);
        if (del)
          LogMessage(kLogClassError, "MPCopy:DeleteEmptySourceFolders: ERROR ^1 from 'FSDeleteObject' while attempting to delete the one item '^v2' in the folder '^v1'.", del);
        else
          LogMessage(kLogClassError, "MPCopy:DeleteEmptySourceFolders: Deleted the single file '^v2' in the folder '^v1'.");
        // Gone is empty only when nothing else is left (a second item stays).
        empty = del == noErr && err == errFSNoMoreItems;
        // noErr leaves open whether more items follow, so a new iterator looks at what is there
        // after the deletion. If it can't be opened, `empty` stays false and the folder is kept.
        if (del == noErr && err == noErr) {
          FSIterator again = nullptr;
          if (FSOpenIterator(&f->ref, kFSIterateFlat, &again) == noErr) {
            ItemCount more = 0;
            err = FSGetCatalogInfoBulk(again, 1, &more, nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr);
            (void)FSCloseIterator(again);
            empty = more == 0;
          }
        }
      } else {
        LogMessage(kLogClassError, "MPCopy:DeleteEmptySourceFolders: The only file in the folder '^v1' is named '^v2'. We won't try to delete it. 'FSGetCatalogInfoBulk' returned err = ^1.", err);
      }
    } else if (!empty) {
      LogUniStrings(GetFolderName(folders, f), nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DeleteEmptySourceFolders: ERROR ^1 from 'FSGetCatalogInfoBulk' while getting source folder '^v1' contents, to see if it is empty.", err);
    }
    if (!empty) continue;
    if (OSErr del = FSDeleteObject(&f->ref)) {
      LogUniStrings(GetFolderName(folders, f), nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DeleteEmptySourceFolders: ERROR ^1 from 'FSDeleteObject' while deleting empty source folder '^v1'.", del);
    } else {
      f->exists = 0;
    }
  }
}

void CopySpecialFolders(int srcRootFD, int destRootFD) {
  SInt32 index = 0;
  for (const char* path : kSpecialFolders) {
    std::string folder, leaf;
    SplitLeaf(path, &folder, &leaf);
    struct stat src, dst;
    const int srcParent = OpenFolderBelow(srcRootFD, folder.c_str());
    // A link at this path fails S_ISDIR and is not taken for the folder. `src` is filled when
    // `onSource` is true, and the destination is not touched otherwise.
    const bool onSource = srcParent >= 0 && fstatat(srcParent, leaf.c_str(), &src, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(src.st_mode);
    if (srcParent >= 0) gSysCalls.close(srcParent);
    const int destParent = onSource ? OpenFolderBelow(destRootFD, folder.c_str()) : -1;
    if (destParent >= 0) {
      const bool exists = fstatat(destParent, leaf.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
      // Made with 0700 so that other users can't get in before the source's owner and mode are
      // applied below. The umask may cut a mode given to mkdir, so the exact mode has to be set
      // later anyway.
      if (!exists && gSysCalls.mkdirat(destParent, leaf.c_str(), 0700) != 0)
        LogMessage(kLogClassError, "MPCopy:CopySpecialFolders: Error ^1 from 'mkdir' while creating special folder (index = ^2) on dest volume.",
                   errno, index);
      // A link or file in the folder's place is left alone.
      const int fd = gSysCalls.openat(destParent, leaf.c_str(), kDirOpen, 0);
      if (fd >= 0) {
        struct stat now;
        // A new folder and an existing one go through the same comparison: 0700 against a source
        // mode of 0755 is changed, while a folder that already matches is left as it is.
        if (fstat(fd, &now) == 0 &&
            (now.st_uid != src.st_uid || now.st_gid != src.st_gid || (now.st_mode & 07777) != (src.st_mode & 07777)))
          SetSpecialFolderPerms(fd, src, index);
        gSysCalls.close(fd);
      }
      gSysCalls.close(destParent);
    }
    // Counted for skipped folders too, so the logged index is the position in kSpecialFolders:
    // "/.vol" is 2.
    ++index;
  }
}

void DoDeleteExtraneousFiles(MPCopyContext* ctx, SInt32 index) {
  FolderRecord* top = nullptr;
  if (!RecordPath(ctx, index, ctx->writePathBuffer, sizeof ctx->writePathBuffer, &top)) {
    LogMessage(kLogClassError, "MPCopy:DoDeleteExtraneousFiles: ERROR: couldn't get dest volume folder ptr, index = ^1", index);
    return;
  }
  const int root = gSysCalls.open(ctx->writePathBuffer, kDirOpen, 0);
  if (root < 0) return;
  SInt32 i = 0;
  for (const char* path : kExtraneousFiles) {
    std::string folder, leaf;
    SplitLeaf(path, &folder, &leaf);
    const int dir = OpenFolderBelow(root, folder.c_str());
    int err = 0;
    if (dir < 0) {
      err = errno;
    } else {
      if (gSysCalls.unlinkat(dir, leaf.c_str(), 0) != 0) {
        err = errno;
        // Unlinking a folder gives EISDIR or EPERM, depending on the system. The second try
        // removes an empty folder; if it fails too, the first error stays in `err` and is logged.
        if ((err == EISDIR || err == EPERM) && gSysCalls.unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0) err = 0;
      }
      gSysCalls.close(dir);
    }
    if (err) {
      const std::string full = std::string(ctx->writePathBuffer) + path;
      LogCStrings(full.c_str(), nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoDeleteExtraneousFiles: Error ^1 from 'remove' while trying to remove extraneous object at index = ^2.", err, i);
      LogMessage(kLogClassError, "MPCopy:DoDeleteExtraneousFiles: Path of extraneous object at index = ^2 is '^v1'", 0, i);
    }
    ++i;
  }
  // Without a source folder the special folders are not made, but the swap files below are still
  // removed.
  FolderRecord* src = top->counterpart >= 0 ? mpcGetFolderPtr(ctx, top->counterpart, -1445) : nullptr;
  char srcPath[PATH_MAX];
  if (!src) {
    LogMessage(kLogClassError, "MPCopy:CopySpecialFolders: ERROR: couldn't get src volume folder ptr, index = ^1", top->counterpart);
  } else if (FSRefMakePath(&src->ref, reinterpret_cast<UInt8*>(srcPath), sizeof srcPath) == noErr) {
    const int srcRoot = gSysCalls.open(srcPath, kDirOpen, 0);
    if (srcRoot >= 0) {
      CopySpecialFolders(srcRoot, root);
      gSysCalls.close(srcRoot);
    }
  }
  RemoveSwapFiles(root);
  gSysCalls.close(root);
}

void WriteTaskUpdateDyldCache(MPCopyContext* ctx, SInt32 index) {
  ctx->copyAction = UPDATING_DYLD_CACHE_ACTION;
  DelayMilliseconds(100);
  char root[1024];
  if (!RecordPath(ctx, index, root, sizeof root, nullptr)) {
    LogMessage(kLogClassError, "MPCopy:WriteTaskUpdateDyldCache: Error ^1 from 'FSRefMakePath' while getting dest volume root folder path.", 0);
    return;
  }
  // Each argument is its own element, so a root such as "/Volumes/My Disk" stays one argument
  // without quoting. The joined text below is for the log.
  const std::vector<std::string> argv{kUpdateDyldProgram, "-force", "-root", root};
  const std::string text = CommandLineText(argv);
  LogCStrings(text.c_str(), nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:WriteTaskUpdateDyldCache: Updating the dyld cache, cmd = '^v1'");
  const int status = RunCommand(argv);
  if (status == 0)
    LogMessage(kLogClassError, "MPCopy:WriteTaskUpdateDyldCache: Update of dyld cache completed with no error.");
  else
    LogMessage(kLogClassError, "MPCopy:WriteTaskUpdateDyldCache: Error ^1 from 'system' call while updating dyld cache.",
               status & 0xFFFF);
}

void RegisterEndOfRunCommandStandIns() {
  RegisterCommandStandIn(kUpdateDyldProgram, [](const std::vector<std::string>&, const CommandOptions&) { return 0; });
}

namespace {

void NotifyFolder(const FolderRecord* f, const char* failLine) {
  if (!f) return;
  if (OSStatus err = FNNotify(&f->ref, kFNDirectoryModifiedMessage, 0)) LogMessage(kLogClassError, failLine, err);
}

}  // namespace

void NotifyTopLevelFoldersChanged(MPCopyContext* ctx) {
  const char* failA = "MPCopy:NotifyTopLevelFoldersChanged: ERROR ^1 from 'FNNotify' for folder A.";
  const char* failB = "MPCopy:NotifyTopLevelFoldersChanged: ERROR ^1 from 'FNNotify' for folder B.";
  // Record 0 is one side's top folder and its counterpart the other's. Without record 0 both are
  // passed over, but the archive folders are still handled.
  if (FolderRecord* top = mpcGetFolderPtr(ctx, 0, -1480)) {
    NotifyFolder(top, failA);
    if (top->counterpart >= 0) NotifyFolder(mpcGetFolderPtr(ctx, top->counterpart, -1481), failB);
  }
  // Each bit gates its own side: copyOptions 3 notifies both archive folders, 2 just side B's. A
  // negative index means there is no such folder.
  if ((ctx->copyOptions & 0x1) && ctx->archiveFolderIndexA >= 0)
    NotifyFolder(mpcGetFolderPtr(ctx, ctx->archiveFolderIndexA, -1482), failA);
  if ((ctx->copyOptions & 0x2) && ctx->archiveFolderIndexB >= 0)
    NotifyFolder(mpcGetFolderPtr(ctx, ctx->archiveFolderIndexB, -1483), failB);
}
