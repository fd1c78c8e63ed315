// Creating destination folders: the counterpart of a source folder (with
// its catalog information, extended attributes, ACL, owner and mode) and
// plain folders such as the conflicts and archive folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "CatInfoPermissions.h"
#include "CopyEA.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "FolderFilterRules.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"
#include "SysCalls.h"

namespace {

// A folder whose owner-write bit was added for one creation (read task).
struct RaisedParent {
  char path[PATH_MAX];  // its POSIX path
  mode_t savedMode;  // its mode before
  Boolean raised;    // the bit was added and must be taken back
};

// Adds the owner-write bit to `folder` on a descriptor; true when it did.
Boolean MakeParentWritable(const FSRef* folder, RaisedParent* p) {
  p->raised = false;
  if (FSRefMakePath(folder, reinterpret_cast<UInt8*>(p->path), sizeof p->path) != noErr) return false;
  const int fd = gSysCalls.open(p->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)) {
    p->savedMode = st.st_mode & 07777;
    p->raised = gSysCalls.fchmod(fd, p->savedMode | S_IWUSR) == 0;
  }
  gSysCalls.close(fd);
  return p->raised;
}

void RestoreParentMode(RaisedParent* p) {
  if (!p->raised) return;
  const int fd = gSysCalls.open(p->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0) {
    (void)gSysCalls.fchmod(fd, p->savedMode);
    gSysCalls.close(fd);
  }
  p->raised = false;
}

// One more folder created for the status window; the poll reads the count
// inside statusRegion, so it changes there too.
void CountFolderCreated(MPCopyContext* ctx, const char* enterFailLine, const char* exitFailLine) {
  const Boolean entered = EnterStatusRegion(ctx, enterFailLine);
  ctx->aliasProgress += 1;
  ExitStatusRegion(ctx, entered, exitFailLine);
}

FSPermissionInfo* Perms(FSCatalogInfo* info) { return reinterpret_cast<FSPermissionInfo*>(info->permissions); }
const FSPermissionInfo* Perms(const FSCatalogInfo* info) {
  return reinterpret_cast<const FSPermissionInfo*>(info->permissions);
}

// Records a folder that now exists on disk.
void RecordFolder(MPCopyContext* ctx, SInt32 index, FolderRecord* f, const FSRef* ref, UInt32 dirID) {
  f->exists = 1;
  f->ref = *ref;
  SetFolderDirID(ctx->folderArrayH, index, dirID);
}

// A folder this run created, and the folder it was created in, get their
// counterparts' dates back at the end of the run where folder dates are kept:
// creating the folder (and later its own contents) moved both dates, even
// when no file is ever written into them. The write task acts on the marks
// after COPYING_DONE_MSG, once this task has finished.
void MarkCreatedFolderDates(MPCopyContext* ctx, FolderRecord* f) {
  if (!ctx->keepFolderDates) return;
  std::atomic_ref<UInt8>(f->flags2).fetch_or(kFolder2RestoreDates);
  if (FolderRecord* parent = f->parentIndex >= 0 ? mpcGetFolderPtr(ctx, f->parentIndex, -1459) : nullptr)
    std::atomic_ref<UInt8>(parent->flags2).fetch_or(kFolder2RestoreDates);
}

// Owner first, then the mode, on a descriptor of the new folder at `path`;
// what the folder has already is not set again, and a folder that has both
// is not opened at all. 0, or the read-error message (19 no path, 20 chmod,
// 21 chown) with `*code` set.
SInt32 ApplyOwnerAndMode(MPCopyContext* ctx, const char* path, FSCatalogInfo* cat, int* code) {
  const mode_t mode = Perms(cat)->mode & 07777;
  const auto needsChown = [&](const struct stat& st) {
    return ctx->setOwners && (st.st_uid != Perms(cat)->userID || st.st_gid != Perms(cat)->groupID);
  };
  // A look that changes nothing: anything but a folder that already has the
  // owner and mode (a link put in its place included) goes to the descriptor,
  // which never follows a link.
  struct stat seen;
  if (lstat(path, &seen) == 0 && S_ISDIR(seen.st_mode) && !needsChown(seen) &&
      (seen.st_mode & 07777) == mode)
    return 0;
  const int fd = gSysCalls.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    *code = errno;
    return 19;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    st.st_uid = uid_t(-1);  // unknown: everything is set
    st.st_mode = mode_t(-1);
  }
  const bool needChown = needsChown(st);
  SInt32 message = 0;
  if (needChown && gSysCalls.fchown(fd, Perms(cat)->userID, Perms(cat)->groupID) != 0) {
    *code = errno;
    message = 21;
  } else if ((needChown || (st.st_mode & 07777) != mode) && gSysCalls.fchmod(fd, mode) != 0) {
    *code = errno;
    message = 20;
  }
  gSysCalls.close(fd);
  return message;
}

// The path of the new folder `ref`, made the first time a step needs it.
struct NewFolderPath {
  const FSRef* ref;
  char path[PATH_MAX];
  Boolean made = false;
  OSErr err = noErr;  // why it could not be made
  // The path, or nullptr (err set) when it cannot be made.
  const char* Get() {
    if (!made) {
      err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path);
      made = true;
    }
    return err == noErr ? path : nullptr;
  }
};

// The source folder's extended attributes, added to those of the new
// folder. The new folder's path is made only when there is something to copy.
void CopyXAttrsIntoNewFolder(MPCopyContext* ctx, NewFolderPath* newPath) {
  if (OSErr err = FSRefMakePath(&ctx->readFolderFSRef, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer)) {
    LogMessage(kLogClassError, "MPCopyEA:CopyFolderXAttrs: ERROR ^1 from 'FSRefMakePath' trying to make path for copied src folder!", err);
    return;
  }
  CopyAllXAttrsTo(ctx->pathBuffer, [newPath] { return newPath->Get(); });
}

// True when a folder this step creates is given its owner and mode by the
// create itself, on the new folder's own descriptor (no link is followed and
// no path is looked at again), before anything else is set on it. Not when
// permissions are not copied, nor when an ACL is copied after it (setting an
// ACL changes the mode's group bits, so the mode must come after it), nor
// when the mode takes the owner's write access away from an unprivileged
// task, which must still write the folder's attributes and lock after it
// (owners are set only by a root task, whose writes the mode never stops).
Boolean OwnerAndModeAtCreate(const MPCopyContext* ctx, const FSCatalogInfo* cat) {
  if (ctx->permOptions.flags & 0x8) return false;
  if (ctx->sysVersionNo > 0x103F && ctx->aclMode != 0) return false;
  return ctx->setOwners || (Perms(cat)->mode & S_IWUSR);
}

// The catalog information the create sets: `cat` with its owner and mode
// when they go with the create (the owner and group left as they are unless
// owners are set), else without them (ApplyOwnerAndMode sets them after).
FSCatalogInfoBitmap CreateInfo(const MPCopyContext* ctx, const FSCatalogInfo* cat, FSCatalogInfo* out) {
  constexpr FSCatalogInfoBitmap kWithoutPerms = 0x1BE3;
  *out = *cat;
  if (!OwnerAndModeAtCreate(ctx, cat)) return kWithoutPerms;
  if (!ctx->setOwners) {
    Perms(out)->userID = UInt32(-1);
    Perms(out)->groupID = UInt32(-1);
  }
  return kWithoutPerms | kFSCatInfoPermissions;
}

// Makes folder `name` in `parent` with the catalog information `cat`.
// The plain create comes first: only when it fails are the parent's lock
// taken off and its owner-write bit added for a second try, as a locked or
// read-only parent needs (the lock is put back before returning; a raised
// mode is left in `raised` for the caller to restore).
OSErr CreateCopiedFolder(const FSRef* parent, const HFSUniStr255& name, FSCatalogInfoBitmap which,
                         const FSCatalogInfo* cat, FSRef* newRef, UInt32* newDirID, RaisedParent* raised) {
  OSErr err = FSCreateDirectoryUnicode(parent, name.length, name.unicode, which, cat, newRef, nullptr, newDirID);
  if (err == noErr) return noErr;
  const Boolean parentLocked = UnlockItemIfLocked(parent, "MPCopy:DoStartCopyingFolder");
  if (parentLocked)
    err = FSCreateDirectoryUnicode(parent, name.length, name.unicode, which, cat, newRef, nullptr, newDirID);
  if (err == afpAccessDenied && MakeParentWritable(parent, raised))
    err = FSCreateDirectoryUnicode(parent, name.length, name.unicode, which, cat, newRef, nullptr, newDirID);
  if (parentLocked) RelockItem(parent, "MPCopy:DoStartCopyingFolder");
  return err;
}

}  // namespace

void DoStartCopyingFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateCopyFolder;
  ctx->copyAction = CREATING_FOLDERS_ACTION;
  ctx->readFileRef = ctx->readFolderFSRef;
  const SInt32 destIndex = ctx->readFileDescription.destFolderIndex;
  FolderRecord* dest = mpcGetFolderPtr(ctx, destIndex, -1451);
  if (!dest) {
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFolder: ERROR: couldn't get dest folder ptr, index = ^1", destIndex);
    SetCopyReadError(ctx, 997, 19, nullptr, &ctx->readFSSName);
    return;
  }
  FolderRecord* parent = mpcGetFolderPtr(ctx, dest->parentIndex, -1452);
  if (!parent) {
    LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFolder: ERROR: couldn't get ptr to parent of dest folder '^v1', index = ^1, dirID = ^u2.",
               destIndex, dest->dirID);
    LogFolderPath(ctx, destIndex, dest);
    SetCopyReadError(ctx, 999, 7, &dest->ref, &ctx->readFSSName);
    return;
  }
  if (!parent->exists) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, parent), nullptr, &ctx->readFSSName);
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFolder: The folder '^v1' DOESN'T EXIST, skipping creation of folder '^v3'.");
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
  // The catalog information just read holds lstat's permissions of the folder.
  FSGetCatInfoPermissions(ctx, &ctx->readFolderFSRef, &cat, &ctx->readFSSName, true);
  (void)GetSourcePermissions(ctx, &ctx->readFolderFSRef, &cat, &ctx->readFSSName, true);
  // The lock is applied last, once everything else is set.
  const Boolean lockAtEnd = ctx->copyLockState && (cat.nodeFlags & kFSNodeLockedMask);
  cat.nodeFlags &= UInt16(~kFSNodeLockedMask);
  if (ctx->permOptions.folderModeRule == 2)
    Perms(&cat)->mode = UInt16((Perms(&cat)->mode & 0xFE49) | (ctx->permOptions.folderModeBits & 0x1B6));
  FSRef newRef;
  UInt32 newDirID = 0;
  FSCatalogInfo found{};
  RaisedParent raised{};
  HFSUniStr255 foundName{};
  // Set when the create gave the new folder its owner and mode.
  Boolean permsSet = false;
  if (FSMakeFSRefUnicode(&parentRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, &newRef) == noErr &&
      FSGetCatalogInfo(&newRef, kFSCatInfoNodeID | kFSCatInfoParentDirID, &found, &foundName, nullptr, nullptr) ==
          noErr) {
    // A folder the scan never enters (a volume root's "dev") answers the
    // lookup of a name that differs from it in case only; it never takes the
    // copy of that other folder.
    if (found.parentDirID == fsRtDirID && IsFixedRootFolderName(&foundName) &&
        !IsFixedRootFolderName(&ctx->readFSSName)) {
      LogUniStrings(&ctx->readFSSName, &foundName, nullptr);
      LogMessage(kLogClassError,
                 "MPCopy:DoStartCopyingFolder: ERROR: the folder '^v1' can't be created, the system folder '^v2' "
                 "has its name.");
      SetCopyReadError(ctx, dupFNErr, 8, &parentRef, &ctx->readFSSName);
      return;
    }
    newDirID = found.nodeID;
  } else {
    FSCatalogInfo createInfo;
    const FSCatalogInfoBitmap which = CreateInfo(ctx, &cat, &createInfo);
    err = CreateCopiedFolder(&parentRef, ctx->readFSSName, which, &createInfo, &newRef, &newDirID, &raised);
    permsSet = err == noErr && (which & kFSCatInfoPermissions) != 0;
    if (err) {
      LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoStartCopyingFolder: ERROR ^1, couldn't create a new folder with the name '^v1'!", err);
      RestoreParentMode(&raised);
      SetCopyReadError(ctx, err, 8, &parentRef, &ctx->readFSSName);
      return;
    }
    CountFolderCreated(ctx, "MPCopy:DoStartCopyingFolder: ERROR ^1 from 'MPEnterCriticalRegion' !",
                       "MPCopy:DoStartCopyingFolder: ERROR ^1 from 'MPExitCriticalRegion' !");
  }
  RecordFolder(ctx, destIndex, dest, &newRef, newDirID);
  MarkCreatedFolderDates(ctx, dest);
  // One path of the new folder, made when a step needs it, serves the
  // attribute copy and the owner and mode steps.
  NewFolderPath newPath{&newRef};
  if (ctx->sysVersionNo > 0x103F) {
    if (ctx->xattrMode != 1) CopyXAttrsIntoNewFolder(ctx, &newPath);
    if (ctx->aclMode != 0) {
      if (int e = CopyObjectACLs(&ctx->readFolderFSRef, &newRef, ctx->pathBuffer, sizeof ctx->pathBuffer, false)) {
        RestoreParentMode(&raised);
        SetCopyReadError(ctx, OSErr(e), 41, &parentRef, &ctx->readFSSName);
        return;
      }
    }
  }
  if (!(ctx->permOptions.flags & 0x8) && !permsSet) {
    const char* path = newPath.Get();
    int code = newPath.err;
    if (!path)
      LogMessage(kLogClassError, "MPCopy:DoStartCopyingFolder: ERROR ^1 from 'FSRefMakePath' getting path of created folder!", newPath.err);
    const SInt32 message = !path ? 19 : ApplyOwnerAndMode(ctx, path, &cat, &code);
    if (message) {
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
    LogMessage(kLogClassError, "MPCopy:DoCreateFolder: ERROR: couldn't get dest folder ptr, index = ^1", index);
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
    LogMessage(kLogClassError, "MPCopy:DoCreateFolder: ERROR ^1, couldn't create a new folder!", err);
    ctx->readState = kReadStateCreateFolder;
    SetCopyReadError(ctx, err, 8, &f->ref, &ctx->readFSSName);
    return;
  }
  CountFolderCreated(ctx, "MPCopy:DoCreateFolder: ERROR ^1 from 'MPEnterCriticalRegion' !",
                     "MPCopy:DoCreateFolder: ERROR ^1 from 'MPExitCriticalRegion' !");
  RecordFolder(ctx, index, f, &newRef, dirID);
  MarkCreatedFolderDates(ctx, f);
}

void DoCreateGroupFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateCreateGroupFolder;
  const SInt32 index = ctx->readFileDescription.destFolderIndex;
  FolderRecord* f = mpcGetFolderPtr(ctx, index, -1456);
  if (!f) {
    LogMessage(kLogClassError, "MPCopy:DoCreateGroupFolder: ERROR: couldn't get dest folder ptr, index = ^1", index);
    SetCopyReadError(ctx, 997, 14, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  if (f->exists && FSGetCatalogInfo(&f->ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  FolderRecord* parent = mpcGetFolderPtr(ctx, f->parentIndex, -1457);
  if (!parent) {
    SetCopyReadError(ctx, 999, 7, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  FSRef newRef;
  UInt32 dirID = 0;
  const OSErr err = FSCreateDirectoryUnicode(&parent->ref, ctx->readFSSName.length, ctx->readFSSName.unicode,
                                             kFSCatInfoNone, nullptr, &newRef, nullptr, &dirID);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoCreateGroupFolder: ERROR ^1, couldn't create a new folder!", err);
    SetCopyReadError(ctx, err, 8, &parent->ref, &ctx->readFSSName);
    return;
  }
  RecordFolder(ctx, index, f, &newRef, dirID);
  // Published before the message; the write task takes the group over
  // with NEW_GROUP_FOLDER_MSG.
  GroupSizeSide* side = (f->aORb & 0x1) ? &ctx->groupSizes.a : &ctx->groupSizes.b;
  side->currentGroupIndex = index;
  if (OSStatus e = PostWriteMessage(ctx, NEW_GROUP_FOLDER_MSG, UInt32(index), 0))
    LogMessage(kLogClassError, "MPCopy:DoCreateGroupFolder: error ^1 from 'MPNotifyQueue(NEW_GROUP_FOLDER_MSG)' !", e);
  ctx->readState = kReadStateNextElement;
}

void DoRenameGroupFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateRenameGroupFolder;
  FolderRecord* group = mpcGetFolderPtr(ctx, ctx->readFolderIndex, -1458);
  if (!group) {
    LogMessage(kLogClassError, "MPCopy:DoRenameGroupFolder: NULL ptr from 'mpcGetFolderPtr', index = ^1, SKIPPING FOLDER RENAME !",
               ctx->readFolderIndex);
    ctx->readState = kReadStateNextElement;
    return;
  }
  if (LoggingDetails()) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, group), &ctx->readFSSName, nullptr);
    LogMessage(kLogFileCopyingDetails, "MPCopy:DoRenameGroupFolder: Renaming group folder '^v1' to '^v2', vRef = ^1, dirID = ^2",
               group->vRefNum, group->dirID);
  }
  // The group takes the name of its newest archive folder when it has one.
  HFSUniStr255 newName{};
  char path[4096];
  if (FSRefMakePath(&group->ref, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
    FindNewestArchiveFolderName(path, &newName);
  if (newName.length == 0) newName = ctx->readFSSName;
  FSRef newRef;
  const OSErr err = FSRenameUnicode(&group->ref, newName.length, newName.unicode, 0, &newRef);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoRenameGroupFolder: ERROR ^1, couldn't rename the group folder!", err);
    SetCopyReadError(ctx, err, 38, &group->ref, nullptr);
    return;
  }
  group->ref = newRef;
  // The record's name is only ever shortened in place, never grown.
  auto* recordName = const_cast<HFSUniStr255*>(GetFolderName(ctx->folderArrayH, group));
  if (recordName->length >= ctx->readFSSName.length) CopyUniStr(&ctx->readFSSName, recordName);
  ctx->readState = kReadStateNextElement;
}
