// Attribute handlers of the read task: permissions and lock state, extended
// attributes, ACLs and Finder labels of existing destination items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CatInfoPermissions.h"
#include "CopyEA.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"
#include "MacAcl.h"
#include "SysCalls.h"

namespace {

// Carries permissions, lock state, extended attributes, ACLs and label bits from a source item
// onto a destination item that is already there. A handler takes the source folder and name from
// the context, finds the destination folder record by index through DestFolderOr14, and for a file
// makes refs on both sides from the same name. Handlers share the context's pathBuffer, so a path
// in it holds only until the next one is made. A handler that unlocks the destination puts the
// lock back, or sets the source's, as its last change. Setting readState to kReadStateNextElement
// marks the element as finished with.
enum : UInt16 {
  kPermFiles = 0x1,     // copy file permissions
  kPermFolders = 0x2,   // copy folder permissions
  kPermNone = 0x8,      // permissions are not copied
};
inline constexpr UInt32 kRootDirID = 2;

FSPermissionInfo* Perms(FSCatalogInfo* info) {
  return reinterpret_cast<FSPermissionInfo*>(info->permissions);
}

// The destination folder record of the element, or NULL after posting read
// error 14 with `code`.
FolderRecord* DestFolderOr14(MPCopyContext* ctx, OSErr code, SInt16 location) {
  // Each handler passes its own location number, -1411 to -1418, so a failed lookup can be told
  // apart by caller. The error names the source folder and item, as there is no destination record
  // to name.
  FolderRecord* f = mpcGetFolderPtr(ctx, ctx->readFileDescription.destFolderIndex, location);
  if (!f) SetCopyReadError(ctx, code, 14, &ctx->readFolderFSRef, &ctx->readFSSName);
  return f;
}

// Source file into readFileRef (read error 9) and destination file into
// `dest` (read error 31 with the destination folder's FSRef).
Boolean MakeFileRefs(MPCopyContext* ctx, const FolderRecord* folder, FSRef* dest) {
  // The ref goes into the context rather than a local because the handlers read the source through
  // ctx->readFileRef after this returns.
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length, ctx->readFSSName.unicode,
                                 0, &ctx->readFileRef);
  if (err) {
    SetCopyReadError(ctx, err, 9, &ctx->readFolderFSRef, &ctx->readFSSName);
    return false;
  }
  // The destination is looked up under the source's name, so the file must already have been
  // copied under that same name.
  err = FSMakeFSRefUnicode(&folder->ref, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, dest);
  if (err) {
    SetCopyReadError(ctx, err, 31, &folder->ref, &ctx->readFSSName);
    return false;
  }
  return true;
}

// Sets or clears the lock of `ref` (failures logged).
void SetLock(const FSRef* ref, Boolean locked, const char* who) {
  // For the failure paths: they pass the lock state found at the start, so an item that was locked
  // does not stay open after an error.
  if (locked) {
    RelockItem(ref, who);
    return;
  }
  (void)UnlockItemIfLocked(ref, who);
}

// Opens a folder without following a link; -1 with errno otherwise.
int OpenFolderNoFollow(const char* path) {
  // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of programs started meanwhile.
  return gSysCalls.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

}  // namespace

UInt16 ForcedFileMode(const PermissionSettings* p, UInt16 mode, Boolean setOwners) {
  // Rule 2 replaces the read and write bits (0x1B6 is octal 0666) with those of fileModeBits.
  // Option bit 1 also drops the execute bits, which 0xFE49 would keep. With fileModeBits 0644, a
  // 0755 file stays 0755 without the option and becomes 0644 with it.
  if (p->fileModeRule == 2)
    mode = UInt16((mode & ((p->fileModeOption & 1) ? 0xFE00 : 0xFE49)) | (p->fileModeBits & 0x1B6));
  // Without the source's owner the set-user, set-group and sticky bits go, so 04755 becomes 0755.
  // Otherwise a program would run with the rights of whoever owns the copy.
  if (!setOwners) mode &= 0xF1FF;
  return mode;
}

UInt16 ForcedFolderMode(const PermissionSettings* p, UInt16 mode) {
  // The execute bits always stay, since on a folder they grant passage into it. Mode 0700 with
  // folderModeBits 0666 gives 0766.
  if (p->folderModeRule == 2) mode = UInt16((mode & 0xFE49) | (p->folderModeBits & 0x1B6));
  return mode;
}

void DoCopyFilePerms(MPCopyContext* ctx) {
  const UInt16 flags = ctx->permOptions.flags;
  // kPermNone alone does not end the handler: with copyLockState set it still runs, but then
  // changes only the lock.
  if ((flags & kPermNone) && !ctx->copyLockState) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  ctx->readState = kReadStateFilePerms;
  ctx->copyAction = COPYING_PERMISSIONS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 0, -1411);
  if (!folder) return;
  FSRef dest;
  if (!MakeFileRefs(ctx, folder, &dest)) return;
  FSCatalogInfo src{};
  OSErr err = FSGetCatalogInfo(&ctx->readFileRef, kFSCatInfoNodeFlags | kFSCatInfoPermissions, &src, nullptr,
                               nullptr, nullptr);
  if (err) {
    SetCopyReadError(ctx, err, 30, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  FSGetCatInfoPermissions(ctx, &ctx->readFileRef, &src, &ctx->readFSSName, true);
  Perms(&src)->mode = ForcedFileMode(&ctx->permOptions, Perms(&src)->mode, ctx->setOwners != 0);
  // A locked file refuses changes to its permissions, so the lock comes off first and its old
  // state is kept for the end.
  const Boolean wasLocked = UnlockItemIfLocked(&dest, "MPCopy:DoCopyFilePerms");
  if (!(flags & kPermNone) && (flags & kPermFiles)) {
    // FSSetCatalogInfo writes owner, group and mode as one record. When owners are not copied, the
    // destination's present IDs are put over the source's so that the write leaves them as they
    // are.
    FSCatalogInfo cur{};
    err = FSGetCatalogInfo(&dest, kFSCatInfoPermissions, &cur, nullptr, nullptr, nullptr);
    if (!err && !ctx->setOwners) {
      // The owner stays: only the mode is set.
      Perms(&src)->userID = Perms(&cur)->userID;
      Perms(&src)->groupID = Perms(&cur)->groupID;
    }
    // Owner first, then the mode: set-id bits only once the owner is final.
    if (!err) err = FSSetCatalogInfo(&dest, kFSCatInfoPermissions, &src);
    // Covers a failed read of the present IDs as well as a failed write. The old lock goes back on
    // before the error is posted.
    if (err) {
      SetLock(&dest, wasLocked, "MPCopy:DoCopyFilePerms");
      SetCopyReadError(ctx, err, ctx->setOwners ? 33 : 32, &folder->ref, &ctx->readFSSName);
      return;
    }
  }
  // Without copyLockState the file ends as it was found. With it the source's lock decides, so a
  // locked destination ends unlocked if the source is unlocked; a file directly in the volume's
  // root folder is left unlocked whatever the source says.
  Boolean lockAtEnd = wasLocked;
  if (ctx->copyLockState)
    lockAtEnd = (src.nodeFlags & kFSNodeLockedMask) && folder->dirID != kRootDirID;
  if (lockAtEnd) RelockItem(&dest, "MPCopy:DoCopyFilePerms");
  ctx->readState = kReadStateNextElement;
}

void DoCopyFolderPerms(MPCopyContext* ctx) {
  const UInt16 flags = ctx->permOptions.flags;
  // As for files, the lock alone is reason enough to go on, even when kPermNone is set.
  if ((flags & kPermNone) && !ctx->copyLockState) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  ctx->readState = kReadStateFolderPerms;
  ctx->copyAction = COPYING_PERMISSIONS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 997, -1412);
  if (!folder) return;
  FSCatalogInfo src{};
  OSErr err = FSGetCatalogInfo(&ctx->readFolderFSRef, kFSCatInfoNodeFlags | kFSCatInfoPermissions, &src,
                               nullptr, nullptr, nullptr);
  if (err) {
    SetCopyReadError(ctx, err, 34, &ctx->readFolderFSRef, nullptr);
    return;
  }
  FSGetCatInfoPermissions(ctx, &ctx->readFolderFSRef, &src, &ctx->readFSSName, true);
  (void)GetSourcePermissions(ctx, &ctx->readFolderFSRef, &src, &ctx->readFSSName, true);
  const UInt16 mode = ForcedFolderMode(&ctx->permOptions, Perms(&src)->mode);
  const FSRef dest = folder->ref;
  const Boolean wasLocked = UnlockItemIfLocked(&dest, "MPCopy:DoCopyFolderPerms");
  if (!(flags & kPermNone) && (flags & kPermFolders)) {
    err = FSRefMakePath(&dest, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
    // The message number follows the step that failed: 19 for the path or the open, 21 for the
    // owner, 35 for the mode. code holds a File Manager error or an errno, and 0 means that
    // everything was set.
    SInt32 message = 19;
    int code = err;
    if (!err) {
      // On a descriptor: a folder swapped for a link is never followed.
      const int fd = OpenFolderNoFollow(ctx->pathBuffer);
      if (fd < 0) {
        message = 19, code = errno;
      } else {
        // The owner is set before the mode because changing the owner may clear set-id bits. With
        // setOwners off the chain goes straight to the mode.
        if (ctx->setOwners && gSysCalls.fchown(fd, Perms(&src)->userID, Perms(&src)->groupID) != 0)
          message = 21, code = errno;
        else if (gSysCalls.fchmod(fd, mode & 07777) != 0)
          message = 35, code = errno;
        else
          code = 0;
        // Reached on success and failure alike; errno is already saved in code, so the close
        // cannot overwrite it.
        gSysCalls.close(fd);
      }
    }
    if (code) {
      SetLock(&dest, wasLocked, "MPCopy:DoCopyFolderPerms");
      SetCopyReadError(ctx, OSErr(code), message, &dest, nullptr);
      return;
    }
  }
  // The source's flag replaces the old state only when lock state is being copied; otherwise the
  // folder gets back the lock it had.
  const Boolean lockAtEnd = ctx->copyLockState ? (src.nodeFlags & kFSNodeLockedMask) != 0 : wasLocked;
  if (lockAtEnd) RelockItem(&dest, "MPCopy:DoCopyFolderPerms");
  ctx->readState = kReadStateNextElement;
}

void DoCopyFolderExtAttrs(MPCopyContext* ctx) {
  ctx->readState = kReadStateFolderExtAttrs;
  ctx->copyAction = COPYING_EXT_ATTRS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 0, -1413);
  if (!folder) return;
  const FSRef dest = folder->ref;
  const Boolean locked = UnlockItemIfLocked(&dest, "MPCopy:DoCopyFolderExtAttrs");
  // No result is taken here, so the element counts as done however many attributes went over.
  CopyFolderXAttrs(&ctx->readFolderFSRef, &dest, ctx->pathBuffer, sizeof ctx->pathBuffer, false);
  if (locked) RelockItem(&dest, "MPCopy:DoCopyFolderExtAttrs");
  ctx->readState = kReadStateNextElement;
}

void DoCopyFileExtAttrs(MPCopyContext* ctx) {
  ctx->readState = kReadStateFileExtAttrs;
  ctx->copyAction = COPYING_EXT_ATTRS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 0, -1414);
  if (!folder) return;
  FSRef dest;
  if (!MakeFileRefs(ctx, folder, &dest)) return;
  const Boolean locked = UnlockItemIfLocked(&dest, "MPCopy:DoCopyFileExtAttrs");
  // Despite its name the function is given two file refs here. pathBuffer is only lent to it as
  // work space.
  CopyFolderXAttrs(&ctx->readFileRef, &dest, ctx->pathBuffer, sizeof ctx->pathBuffer, false);
  if (locked) RelockItem(&dest, "MPCopy:DoCopyFileExtAttrs");
  ctx->readState = kReadStateNextElement;
}

void DoCopyFolderACLs(MPCopyContext* ctx) {
  ctx->readState = kReadStateFolderACLs;
  ctx->copyAction = COPYING_ACLS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 0, -1415);
  if (!folder) return;
  // Moved on early, so that a source path that cannot be made is logged and the folder passed
  // over. The destination failures below set the state back before they post their error.
  ctx->readState = kReadStateNextElement;
  if (OSErr err = FSRefMakePath(&ctx->readFolderFSRef, reinterpret_cast<UInt8*>(ctx->pathBuffer),
                                sizeof ctx->pathBuffer)) {
    LogMessage(kLogClassError, "MPCopy:DoCopyFolderACLs: ERROR ^1 getting the source folder's path.", err);
    return;
  }
  acl_t acl = acl_get_link_np(ctx->pathBuffer, ACL_TYPE_EXTENDED);
  // With no ACL to read, an empty one is used, so that entries already on the destination are
  // cleared rather than left behind.
  if (!acl) acl = acl_init(0);
  const FSRef dest = folder->ref;
  // This overwrites the source path in pathBuffer, which is why the source's ACL is read before
  // it.
  OSErr err = FSRefMakePath(&dest, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
  if (err) {
    acl_free(acl);
    ctx->readState = kReadStateFolderACLs;
    SetCopyReadError(ctx, err, 31, &dest, nullptr);
    return;
  }
  // The link form never reaches past a folder swapped for a link.
  if (acl_set_link_np(ctx->pathBuffer, ACL_TYPE_EXTENDED, acl) != 0) {
    // Saved first because acl_free may change errno.
    const int e = errno;
    acl_free(acl);
    ctx->readState = kReadStateFolderACLs;
    SetCopyReadError(ctx, OSErr(e), 41, &dest, nullptr);
    return;
  }
  acl_free(acl);
}

void DoCopyFileACLs(MPCopyContext* ctx) {
  ctx->readState = kReadStateFileACLs;
  ctx->copyAction = COPYING_ACLS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 0, -1416);
  if (!folder) return;
  FSRef dest;
  if (!MakeFileRefs(ctx, folder, &dest)) return;
  const Boolean locked = UnlockItemIfLocked(&dest, "MPCopy:DoCopyFileACLs");
  acl_t acl = nullptr;
  // If the source path cannot be made, acl stays NULL and the destination keeps the ACL it has. An
  // item that merely has no ACL gets an empty one, which clears the destination's.
  if (FSRefMakePath(&ctx->readFileRef, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer) ==
      noErr) {
    acl = acl_get_link_np(ctx->pathBuffer, ACL_TYPE_EXTENDED);
    if (!acl) acl = acl_init(0);
  }
  if (acl && FSRefMakePath(&dest, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer) == noErr) {
    // Set on the item itself: a link gets its own, never its target's.
    if (acl_set_link_np(ctx->pathBuffer, ACL_TYPE_EXTENDED, acl) != 0)
      SetCopyReadError(ctx, OSErr(errno), 42, &dest, nullptr);
  }
  if (acl) acl_free(acl);
  if (locked) RelockItem(&dest, "MPCopy:DoCopyFileACLs");
  ctx->readState = kReadStateNextElement;
}

namespace {

// Copies the label bits (1 to 3 of the Finder flags) from `src` to `dest`,
// unlocking `dest` around the change; failures logged.
void CopyLabel(const FSRef* src, const FSRef* dest, const char* who) {
  FSCatalogInfo s{}, d{};
  OSErr err = FSGetCatalogInfo(src, kFSCatInfoFinderInfo, &s, nullptr, nullptr, nullptr);
  // All the Finder information of the destination is read, because it is written back whole: only
  // the label bits may differ, and type, creator and the other flags must survive.
  if (!err) err = FSGetCatalogInfo(dest, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, &d, nullptr, nullptr, nullptr);
  if (err) {
    LogCStrings(who, nullptr, nullptr);
    LogMessage(8, "^v1: ERROR ^1 from 'FSGetCatalogInfo' reading Finder information.", err);
    return;
  }
  // finderFlags sits at byte 8 of FileInfo and of FolderInfo alike.
  UInt16 sf, df;
  // finderInfo is a plain byte array, so the 16-bit flags are copied out and back instead of being
  // read through a cast pointer.
  std::memcpy(&sf, s.finderInfo + 8, 2);
  std::memcpy(&df, d.finderInfo + 8, 2);
  // 0xFFF1 keeps everything but the label, 0x000E takes only the label: destination 0x4006 with
  // source 0x000C gives 0x400C. A source without a label therefore clears the destination's.
  df = UInt16((df & 0xFFF1) | (sf & 0x000E));
  std::memcpy(d.finderInfo + 8, &df, 2);
  const Boolean locked = UnlockItemIfLocked(dest, who);
  if (OSErr e = FSSetCatalogInfo(dest, kFSCatInfoFinderInfo, &d)) {
    LogCStrings(who, nullptr, nullptr);
    LogMessage(8, "^v1: ERROR ^1 from 'FSSetCatalogInfo' writing the label.", e);
  }
  if (locked) RelockItem(dest, who);
}

}  // namespace

void DoCopyFolderLabel(MPCopyContext* ctx) {
  ctx->readState = kReadStateFolderLabel;
  ctx->copyAction = COPYING_LABELS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, -1, -1417);
  if (!folder) return;
  // CopyLabel reports nothing back, so a label that could not be set never holds up the copy.
  CopyLabel(&ctx->readFolderFSRef, &folder->ref, "MPCopy:DoCopyFolderLabel");
  ctx->readState = kReadStateNextElement;
}

void DoCopyFileLabel(MPCopyContext* ctx) {
  ctx->readState = kReadStateFileLabel;
  ctx->copyAction = COPYING_LABELS_ACTION;
  FolderRecord* folder = DestFolderOr14(ctx, 997, -1418);
  if (!folder) return;
  // Set before the lookups, so a file that cannot be found on either side is only logged. That is
  // why MakeFileRefs, which posts read errors, is not used here.
  ctx->readState = kReadStateNextElement;
  FSRef dest;
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0,
                                 &ctx->readFileRef);
  if (!err) err = FSMakeFSRefUnicode(&folder->ref, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, &dest);
  if (err) {
    LogMessage(8, "MPCopy:DoCopyFileLabel: ERROR ^1, couldn't get source file FSRef!", err);
    return;
  }
  CopyLabel(&ctx->readFileRef, &dest, "MPCopy:DoCopyFileLabel");
}
