// Creating destination folders: the counterpart of a source folder (with
// its catalog information, extended attributes, ACL, owner and mode) and
// plain folders such as the conflicts and archive folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CatInfoPermissions.h"
#include "CopyEA.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"

namespace {

// A folder whose owner-write bit was added for one creation (read task).
struct RaisedParent {
  char path[2048];   // its POSIX path
  mode_t savedMode;  // its mode before
  Boolean raised;    // the bit was added and must be taken back
};

// Adds the owner-write bit to `folder` on a descriptor; true when it did.
Boolean MakeParentWritable(const FSRef* folder, RaisedParent* p) {
  p->raised = false;
  if (FSRefMakePath(folder, reinterpret_cast<UInt8*>(p->path), sizeof p->path) != noErr) return false;
  const int fd = open(p->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)) {
    p->savedMode = st.st_mode & 07777;
    p->raised = fchmod(fd, p->savedMode | S_IWUSR) == 0;
  }
  close(fd);
  return p->raised;
}

void RestoreParentMode(RaisedParent* p) {
  if (!p->raised) return;
  const int fd = open(p->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    (void)fchmod(fd, p->savedMode);
    close(fd);
  }
  p->raised = false;
}

FSPermissionInfo* Perms(FSCatalogInfo* info) { return reinterpret_cast<FSPermissionInfo*>(info->permissions); }

// Records a folder that now exists on disk.
void RecordFolder(MPCopyContext* ctx, SInt32 index, FolderRecord* f, const FSRef* ref, UInt32 dirID) {
  f->exists = 1;
  f->ref = *ref;
  SetFolderDirID(ctx->folderArrayH, index, dirID);
}

// Owner first, then the mode, on a descriptor of the new folder. 0, or the
// read-error message (20 chmod, 21 chown) with `*code` set.
SInt32 ApplyOwnerAndMode(MPCopyContext* ctx, const FSRef* folder, FSCatalogInfo* cat, int* code) {
  char path[2048];
  if (OSErr err = FSRefMakePath(folder, reinterpret_cast<UInt8*>(path), sizeof path)) {
    *code = err;
    return 19;
  }
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *code = errno;
    return 19;
  }
  SInt32 message = 0;
  if (ctx->setOwners && fchown(fd, Perms(cat)->userID, Perms(cat)->groupID) != 0) {
    *code = errno;
    message = 21;
  } else if (fchmod(fd, Perms(cat)->mode & 07777) != 0) {
    *code = errno;
    message = 20;
  }
  close(fd);
  return message;
}

}  // namespace

void DoStartCopyingFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateCopyFolder;
  ctx->copyAction = CREATING_FOLDERS_ACTION;
  ctx->readFileRef = ctx->readFolderFSRef;
  const SInt32 destIndex = ctx->readFileDescription.destFolderIndex;
  FolderRecord* dest = mpcGetFolderPtr(ctx, destIndex, -1451);
  if (!dest) {
    LogMessage(0, "MPCopy:DoStartCopyingFolder: ERROR: couldn't get dest folder ptr, index = ^1", destIndex);
    SetCopyReadError(ctx, 997, 19, nullptr, &ctx->readFSSName);
    return;
  }
  FolderRecord* parent = mpcGetFolderPtr(ctx, dest->parentIndex, -1452);
  if (!parent) {
    SetCopyReadError(ctx, 999, 7, &dest->ref, &ctx->readFSSName);
    return;
  }
  if (!parent->exists) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, parent), nullptr, &ctx->readFSSName);
    LogMessage(0, "MPCopy:DoStartCopyingFolder: The folder '^v1' DOESN'T EXIST, skipping creation of folder '^v3'.");
    ctx->readState = kReadStateNextElement;
    return;
  }
  const FSRef parentRef = parent->ref;
  FSCatalogInfo cat{};
  OSErr err = FSGetCatalogInfo(&ctx->readFolderFSRef, 0x1FE3, &cat, &ctx->readFSSName, nullptr, nullptr);
  if (err) {
    FolderRecord* srcParent =
        ctx->readFolderParentIndex >= 0 ? mpcGetFolderPtr(ctx, ctx->readFolderParentIndex, -1453) : nullptr;
    SetCopyReadError(ctx, err, 6, srcParent ? &srcParent->ref : &parentRef, &ctx->readFSSName);
    return;
  }
  FSGetCatInfoPermissions(ctx, &ctx->readFolderFSRef, &cat, &ctx->readFSSName);
  (void)GetSourcePermissions(ctx, &ctx->readFolderFSRef, &cat, &ctx->readFSSName);
  // The lock is applied last, once everything else is set.
  const Boolean lockAtEnd = ctx->copyLockState && (cat.nodeFlags & kFSNodeLockedMask);
  cat.nodeFlags &= UInt16(~kFSNodeLockedMask);
  if (ctx->permOptions.folderModeRule == 2)
    Perms(&cat)->mode = UInt16((Perms(&cat)->mode & 0xFE49) | (ctx->permOptions.folderModeBits & 0x1B6));
  FSRef newRef;
  UInt32 newDirID = 0;
  FSCatalogInfo found{};
  RaisedParent raised{};
  if (FSMakeFSRefUnicode(&parentRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, &newRef) == noErr &&
      FSGetCatalogInfo(&newRef, kFSCatInfoNodeID, &found, nullptr, nullptr, nullptr) == noErr) {
    newDirID = found.nodeID;
  } else {
    const Boolean parentLocked = UnlockItemIfLocked(&parentRef, "MPCopy:DoStartCopyingFolder");
    err = FSCreateDirectoryUnicode(&parentRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0x1BE3, &cat,
                                   &newRef, nullptr, &newDirID);
    if (err == afpAccessDenied && MakeParentWritable(&parentRef, &raised))
      err = FSCreateDirectoryUnicode(&parentRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0x1BE3, &cat,
                                     &newRef, nullptr, &newDirID);
    if (parentLocked) RelockItem(&parentRef, "MPCopy:DoStartCopyingFolder");
    if (err) {
      LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
      LogMessage(0, "MPCopy:DoStartCopyingFolder: ERROR ^1, couldn't create a new folder with the name '^v1'!", err);
      RestoreParentMode(&raised);
      SetCopyReadError(ctx, err, 8, &parentRef, &ctx->readFSSName);
      return;
    }
    ctx->aliasProgress += 1;
  }
  RecordFolder(ctx, destIndex, dest, &newRef, newDirID);
  if (ctx->sysVersionNo > 0x103F) {
    if (ctx->xattrMode != 1)
      CopyFolderXAttrs(&ctx->readFolderFSRef, &newRef, ctx->pathBuffer, sizeof ctx->pathBuffer, true);
    if (ctx->aclMode != 0) {
      if (int e = CopyObjectACLs(&ctx->readFolderFSRef, &newRef, ctx->pathBuffer, sizeof ctx->pathBuffer, false)) {
        RestoreParentMode(&raised);
        SetCopyReadError(ctx, OSErr(e), 41, &parentRef, &ctx->readFSSName);
        return;
      }
    }
  }
  if (!(ctx->permOptions.flags & 0x8)) {
    int code = 0;
    if (const SInt32 message = ApplyOwnerAndMode(ctx, &newRef, &cat, &code)) {
      RestoreParentMode(&raised);
      SetCopyReadError(ctx, OSErr(code), message, &parentRef, &ctx->readFSSName);
      return;
    }
  }
  if (lockAtEnd) RelockItem(&newRef, "MPCopy:DoStartCopyingFolder");
  RestoreParentMode(&raised);
  ctx->readState = kReadStateNextElement;
}

void DoCreateFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateCreateFolder;
  ctx->copyAction = CREATING_FOLDERS_ACTION;
  const SInt32 index = ctx->readFileDescription.destFolderIndex;
  FolderRecord* f = mpcGetFolderPtr(ctx, index, -1454);
  if (!f) {
    LogMessage(0, "MPCopy:DoCreateFolder: ERROR: couldn't get dest folder ptr, index = ^1", index);
    SetCopyReadError(ctx, 997, 8, nullptr, &ctx->readFSSName);
    return;
  }
  ctx->readState = kReadStateNextElement;
  if (f->exists && FSGetCatalogInfo(&f->ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr) return;
  FolderRecord* parent = mpcGetFolderPtr(ctx, f->parentIndex, -1455);
  if (!parent) {
    ctx->readState = kReadStateCreateFolder;
    SetCopyReadError(ctx, 999, 8, &f->ref, &ctx->readFSSName);
    return;
  }
  FSRef newRef;
  UInt32 dirID = 0;
  const OSErr err = FSCreateDirectoryUnicode(&parent->ref, ctx->readFSSName.length, ctx->readFSSName.unicode,
                                             kFSCatInfoNone, nullptr, &newRef, nullptr, &dirID);
  if (err) {
    LogMessage(0, "MPCopy:DoCreateFolder: ERROR ^1, couldn't create a new folder!", err);
    ctx->readState = kReadStateCreateFolder;
    SetCopyReadError(ctx, err, 8, &f->ref, &ctx->readFSSName);
    return;
  }
  ctx->aliasProgress += 1;
  RecordFolder(ctx, index, f, &newRef, dirID);
}
