// Finishing a copied file: the temporary file gets its dates, owner, mode,
// ACL and Finder information, then takes the destination's name in one step.
//
// Safety: the destination name always holds either the old file or the new
// complete one. Everything is set on the temporary file first; an existing
// destination file is then swapped with it atomically (FSExchangeObjects)
// and the temporary name, now holding the old version, is deleted. Only when
// the swap is impossible (the old item is not a regular file) is the old item
// deleted before the rename; if that rename then fails the new file stays
// under its temporary name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "CreatedFiles.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "FolderFilterRules.h"
#include "FolderPairing.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "Metadata.h"
#include "MPArchiveEngine.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"
#include "MPCopyFinishSteps.h"
#include "MPCopyLog.h"
#include "Multiprocessing.h"
#include "SyncInfoArray.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

Boolean IsSymbolicLink(const FSCatalogInfo* info) {
  const auto* fi = reinterpret_cast<const FileInfo*>(info->finderInfo);
  return fi->fileType == kSymLinkFileType && fi->fileCreator == kSymLinkCreator;
}

UInt16 SourceMode(const FSCatalogInfo* info) {
  return reinterpret_cast<const FSPermissionInfo*>(info->permissions)->mode;
}

// Step 12: the mode the new file gets.
UInt16 WantedMode(const MPCopyContext* ctx, const FSCatalogInfo* info) {
  UInt16 mode = SourceMode(info);
  const PermissionSettings& p = ctx->permOptions;
  if (p.fileModeRule == 2) {
    const UInt16 keep = (p.fileModeOption & 1) ? 0xFE00 : 0xFE49;
    mode = UInt16((mode & keep) | (p.fileModeBits & 0666));
  }
  if (!ctx->setOwners) mode &= UInt16(~07000);
  return mode;
}

// Owner (when asked), then mode, on the temporary file itself: a chown
// clears set-id bits, so the mode always follows it. Links are not followed.
// An owner or mode the file has already is not set again.
// *mismatch: the modes read back differ (reported once the file is in place).
void SetOwnerAndMode(MPCopyContext* ctx, const FSCatalogInfo* info, Boolean* failed,
                     Boolean* mismatch) {
  const auto* perm = reinterpret_cast<const FSPermissionInfo*>(info->permissions);
  const UInt16 mode = WantedMode(ctx, info);
  char* path = ctx->writePathBuffer;
  // The temporary file this task made is normally still open on it: that
  // descriptor is the file, so it needs neither a look nor an open by name,
  // and its owner and mode are those read when it was made.
  struct stat st{};
  int fd = FSCreatedFileDescriptor(&ctx->tempFileRef, path, sizeof ctx->writePathBuffer, &st);
  const bool kept = fd >= 0;
  if (!kept) {
    if (OSErr err = FSRefMakePath(&ctx->tempFileRef, reinterpret_cast<UInt8*>(path),
                                  sizeof ctx->writePathBuffer)) {
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'FSRefMakePath' getting path of write file!", err);
      SetCopyWriteError(ctx, err, 't', &ctx->tempFileRef, nullptr);
      *failed = true;
      return;
    }
    fd = gSysCalls.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      SetCopyWriteError(ctx, OSErr(errno), 'u', &ctx->tempFileRef, nullptr);
      *failed = true;
      return;
    }
  }
  const auto done = [&] {
    if (!kept) gSysCalls.close(fd);
  };
  const Boolean noPerms = (ctx->permOptions.flags & kPermOptNoPerms) != 0;
  if (st.st_mode == 0 && fstat(fd, &st) != 0) {
    if (noPerms) {
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'stat' getting execute bits of write file !", errno);
      done();
      return;  // the file goes on without the bits; nothing is lost
    }
    st.st_uid = uid_t(-1);  // unknown: everything is set
    st.st_mode = mode_t(-1);
  }
  // Without permissions copied the file keeps the mode it was created with,
  // plus the source's execute bits; group and others never get from the
  // copy what the source denies them (a private file stays private).
  const mode_t src = SourceMode(info);
  const auto keptMode = [src](mode_t current) { return ((current & 07777) | (src & 0111)) & ~(0077 & ~src); };
  const mode_t newMode = noPerms ? keptMode(st.st_mode) : (mode & 07777);
  const bool needChown =
      !noPerms && ctx->setOwners && (st.st_uid != perm->userID || st.st_gid != perm->groupID);
  if (needChown && gSysCalls.fchown(fd, perm->userID, perm->groupID) != 0) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'chown' setting owner and group of write file!", errno);
    SetCopyWriteError(ctx, OSErr(errno), 'v', &ctx->tempFileRef, nullptr);
    done();
    *failed = true;
    return;
  }
  const bool needChmod = needChown || (st.st_mode & 07777) != newMode;
  if (needChmod && gSysCalls.fchmod(fd, newMode) != 0) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'chmod' setting mode bits of write file = ^o2 !", errno, newMode);
    SetCopyWriteError(ctx, OSErr(errno), 'u', &ctx->tempFileRef, nullptr);
    done();
    *failed = true;
    return;
  }
  if (!noPerms && !(ctx->permOptions.flags & kPermOptNoReadBack) &&
      (!needChmod || fstat(fd, &st) == 0)) {
    const Boolean same = ctx->setOwners
                             ? (st.st_uid == perm->userID && st.st_gid == perm->groupID &&
                                (st.st_mode & 07777) == (mode & 07777))
                             : ((st.st_mode & 0777) == (mode & 0777));
    if (!same) {
      LogUniStrings(&ctx->writeFileDescription.name, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: PERMISSIONS NOT THE SAME for file '^v1': mode = ^o3, should be ^o2",
                 0, mode, st.st_mode);
      *mismatch = true;
    }
  }
  done();
}

// Steps 11, 13, 14: dates, Finder information and the rest of the catalog
// information, without permissions (set above) and without the lock (last).
OSErr SetFinishedCatalogInfo(MPCopyContext* ctx, const FSRef* ref, FSCatalogInfo* info) {
  FSCatalogInfoBitmap which = 0x1FE3 & ~kFSCatInfoPermissions;
  if (IsSymbolicLink(info)) which &= ~kFSCatInfoFinderInfo;
  info->nodeFlags &= UInt16(~kFSNodeLockedMask);
  if (ctx->backdateModDate && info->contentModDate.lowSeconds != 0)
    info->contentModDate.lowSeconds -= 2;
  OSErr err = FSSetCatalogInfo(ref, which, info);
  if (err == paramErr) {
    err = SetCatInfoWithoutAccessDate(ref, &which, info);
    // What can be set still is, one bit at a time; the error stays.
    if (err) TrySettingCatInfoBits(ref, which, info);
  }
  return err;
}

// Renames the finished temporary file to the destination name, refusing to
// replace anything that holds it (dupFNErr then, with nothing changed).
// `tempPath`: the temporary file's host path when known (its lock is then not
// read back for the rename), or null. Logs nothing.
OSErr RenameTempToName(MPCopyContext* ctx, const HFSUniStr255* name, FSRef* newRef,
                       const char* tempPath) {
  // Still this task's own temporary file, never locked: no lock to read back.
  std::optional<MetaAssumeUnlocked> ownTemp;
  std::optional<MetaAssumeNoSidecar> noSidecar;
  if (tempPath) ownTemp.emplace(tempPath);
  if (tempPath && TempHasNoSidecar(ctx)) noSidecar.emplace(tempPath);
  return FSRenameUnicode(&ctx->tempFileRef, name->length, name->unicode, 0, newRef);
}

// The rest of putting the temporary file in place once its rename answered
// `err`: a name the volume refuses is shortened and tried once more; a
// failure is logged and posted. `haveOld`: an old file of the name was
// deleted first, so the new one under its temporary name is the only version.
OSErr AfterRename(MPCopyContext* ctx, OSErr err, Boolean haveOld, FSRef* newRef) {
  const HFSUniStr255* name = &ctx->writeFileDescription.name;
  if (err == bdNamErr && name->length > 31) {
    // The volume refuses the name: the file gets a 31-unit one instead.
    HFSUniStr255 shortName = *name;
    LogUniStrings(&ctx->tempNameInUse, name, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: BAD FILENAME error (^1) trying to rename the temp file '^v1' to '^v2'!", err);
    GetTruncatedDestinationName(&ctx->tempFileRef, &shortName);
    err = FSRenameUnicode(&ctx->tempFileRef, shortName.length, shortName.unicode, 0, newRef);
    if (err) {
      LogUniStrings(nullptr, nullptr, &shortName);
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 renaming temp file a second time, with the 31-character unicode name '^v3'!", err);
      err = bdNamErr;
    } else {
      ctx->writeFileDescription.name = shortName;
    }
  }
  if (err) {
    LogUniStrings(&ctx->tempNameInUse, name, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 renaming temp file '^v1' to '^v2' !", err);
    // The new file stays under its temporary name: with the old one gone
    // it is the only version.
    if (haveOld) ctx->tempFileCreated = 0;
    SetCopyWriteError(ctx, err, 'm', &ctx->destParentRef, name);
    return err;
  }
  ctx->tempFileCreated = 0;
  // A name that leaves no room for a metadata file keeps on the file what
  // its file system takes; the rest is named here.
  for (const std::string& dropped : MetaTakeDroppedMetadata()) {
    const std::string attribute = dropped.substr(dropped.rfind(": ") + 2);
    HFSUniStr255 what{};
    if (HostNameToHFSUniStr255(attribute.data(), attribute.size(), &what) != noErr) what.length = 0;
    LogUniStrings(name, &what, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: WARNING: '^v2' not kept, the name leaves no room for "
                               "a metadata file beside '^v1'.");
  }
  return noErr;
}

// Puts the finished temporary file in the place of the old file `oldRef`,
// which holds the destination name. On success *newRef names the
// destination. `tempPath`: as for RenameTempToName.
OSErr ReplaceOldFile(MPCopyContext* ctx, const FSRef* oldRef, FSRef* newRef, const char* tempPath) {
  const HFSUniStr255* name = &ctx->writeFileDescription.name;
  // A folder the scan never enters (a volume root's "dev") answers the
  // lookup of a name that differs from it in case only; it is never
  // replaced by that other item.
  FSCatalogInfo where{};
  HFSUniStr255 oldName{};
  if (FSGetCatalogInfo(oldRef, kFSCatInfoParentDirID, &where, &oldName, nullptr, nullptr) == noErr &&
      where.parentDirID == fsRtDirID && IsFixedRootFolderName(&oldName) && !IsFixedRootFolderName(name)) {
    LogUniStrings(name, &oldName, nullptr);
    LogMessage(kLogClassError,
               "MPCopy:DoFileWriteIsDone: ERROR: the file '^v1' can't be put in place, the system folder '^v2' "
               "has its name.");
    SetCopyWriteError(ctx, dupFNErr, 'm', &ctx->destParentRef, name);
    return dupFNErr;
  }
  FSCatalogInfo old{};
  Boolean unlocked = false;
  if (FSGetCatalogInfo(oldRef, kFSCatInfoNodeFlags, &old, nullptr, nullptr, nullptr) == noErr &&
      (old.nodeFlags & kFSNodeLockedMask)) {
    old.nodeFlags &= UInt16(~kFSNodeLockedMask);
    if (OSErr e = FSSetCatalogInfo(oldRef, kFSCatInfoNodeFlags, &old))
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone2: ERROR ^1 from 'FSSetCatalogInfo' - trying to unlock old file '^v1' before deleting it!", e);
    else unlocked = true;
  }
  // The old file keeps its lock whenever it stays in place.
  const auto relockOld = [&] {
    if (!unlocked) return;
    old.nodeFlags |= kFSNodeLockedMask;
    if (OSErr e = FSSetCatalogInfo(oldRef, kFSCatInfoNodeFlags, &old))
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'FSSetCatalogInfo' - locking the old file '^v1' again!", e);
  };
  OSErr err = FSExchangeObjects(&ctx->tempFileRef, oldRef);
  if (err == noErr) {
    // The temporary name now holds the old version.
    if (OSErr e = FSDeleteObject(&ctx->tempFileRef))
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 deleting the old version of the file!", e);
    ctx->tempFileCreated = 0;
    *newRef = *oldRef;
    return noErr;
  }
  if (err != notAFileErr) {
    // The old file stays as it was; the new one is given up.
    LogUniStrings(&ctx->tempNameInUse, name, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 renaming temp file '^v1' to '^v2' !", err);
    relockOld();
    SetCopyWriteError(ctx, err, 'm', &ctx->destParentRef, name);
    return err;
  }
  // Not two regular files (the old item is a link): it has to go first.
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: Old file '^v1' exists, deleting it.");
  err = FSDeleteObject(oldRef);
  if (err != noErr && err != fnfErr) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 deleting the old file '^v1'!", err);
    relockOld();
    SetCopyWriteError(ctx, err, 'k', &ctx->destParentRef, name);
    return err;
  }
  return AfterRename(ctx, RenameTempToName(ctx, name, newRef, tempPath), true, newRef);
}

// Puts the finished temporary file in place, taking the name at once when
// nothing holds it. The rename refuses to replace anything, and an item
// HFS+ holds equal to the name blocks it too, so the common case of a new
// file needs no lookup of the old one first: only when the rename fails is
// the name looked up, and the file then put in place as that answer says
// (swapped with the old file, or the rename's failure reported). A failed
// rename changes nothing, so this ends as the lookup-first order would.
OSErr PlaceFinishedFile(MPCopyContext* ctx, FSRef* newRef, const char* tempPath) {
  FileDescription* d = &ctx->writeFileDescription;
  const OSErr renamed = RenameTempToName(ctx, &d->name, newRef, tempPath);
  if (renamed == noErr) return AfterRename(ctx, noErr, false, newRef);
  FSRef oldRef;
  const OSErr err = FSMakeFSRefUnicode(&ctx->destParentRef, d->name.length, d->name.unicode, 0, &oldRef);
  if (err != noErr && err != fnfErr) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'FSMakeFSRefUnicode' for old file!", err);
    SetCopyWriteError(ctx, err, 'j', &ctx->destParentRef, &d->name);
    return err;
  }
  if (err == noErr) return ReplaceOldFile(ctx, &oldRef, newRef, tempPath);
  return AfterRename(ctx, renamed, false, newRef);
}

void RecordSyncInfo(MPCopyContext* ctx, const FSCatalogInfo* info) {
  const SInt32 index = ctx->writeFileDescription.syncInfoIndex;
  if (!ctx->syncInfoArrayH || index < 0) return;
  SyncInfoEntry* entry = GetSyncInfo2Ptr(ctx->syncInfoArrayH, index);
  if (!entry) return;
  entry->flags |= 0x4 | 0x8;
  entry->modDateA = entry->modDateB = info->contentModDate;
}

void DeleteMovedSource(MPCopyContext* ctx, UInt16 srcFlags) {
  FSRef* src = &ctx->writeFileDescription.sourceRef;
  if (srcFlags & kFSNodeLockedMask) {
    FSCatalogInfo flags{};
    flags.nodeFlags = UInt16(srcFlags & ~kFSNodeLockedMask);
    if (OSErr e = FSSetCatalogInfo(src, kFSCatInfoNodeFlags, &flags))
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from FSSetCatalogInfo setting node flags with ^x2 - unlocking source file!", e, flags.nodeFlags);
  }
  const OSErr err = FSDeleteObject(src);
  if (err != noErr && err != fnfErr) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1, couldn't delete file after it was moved!", err);
    SetCopyWriteError(ctx, err, 'w', src, nullptr);
  }
}

void FinishFile(MPCopyContext* ctx) {
  FileDescription* d = &ctx->writeFileDescription;
  FSCatalogInfo info;
  std::memcpy(&info, d->catInfo, sizeof info);
  OSErr err = noErr;
  // The copied-file line names the file by the destination folder's path.
  if (gLogEachItem && gLogFullPaths) SetPathTextParent(ctx, &ctx->destParentRef);
  const UInt16 srcFlags = info.nodeFlags;
  const Boolean link = IsSymbolicLink(&info);
  Boolean failed = false;
  Boolean mismatch = false;
  std::string tempPath;  // the temporary file's host path, once known
  if (!link) {
    SetOwnerAndMode(ctx, &info, &failed, &mismatch);
    if (failed) return;
    tempPath = ctx->writePathBuffer;  // the ACL copy below uses the buffer
    if (ctx->aclMode) {
      if (int e = CopyObjectACLs(&d->sourceRef, &ctx->tempFileRef, ctx->writePathBuffer,
                                 sizeof ctx->writePathBuffer, false)) {
        SetCopyWriteError(ctx, OSErr(e), 0x7C, &ctx->tempFileRef, nullptr);
        return;
      }
    }
  } else if ((err = FSMakeSymbolicLinkFromFile(&ctx->tempFileRef))) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 setting cat info for symbolic link (PBSetCatInfo) !", err);
    SetCopyWriteError(ctx, err, 's', &ctx->tempFileRef, nullptr);
    return;
  }
  {
    // The temporary file was made by this task and is never locked before it
    // is in place: its catalog info is set without reading its lock first.
    // Making it removed any stale sidecar of ours; while this task has
    // written no sidecar since, it has none and none is looked for. While it
    // has stored nothing on it at all (no attribute copied), it holds none
    // of ours to remove.
    std::optional<MetaAssumeUnlocked> ownTemp;
    std::optional<MetaAssumeNoSidecar> noSidecar;
    std::optional<MetaAssumeBare> bare;
    if (!tempPath.empty()) ownTemp.emplace(tempPath.c_str());
    if (!tempPath.empty() && TempHasNoSidecar(ctx)) noSidecar.emplace(tempPath.c_str());
    if (!tempPath.empty() && ctx->tempItemWrites == MetaItemWriteCount())
      bare.emplace(tempPath.c_str());
    err = SetFinishedCatalogInfo(ctx, &ctx->tempFileRef, &info);
  }
  if (err && !link) {
    LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 setting cat info !", err);
    SetCopyWriteError(ctx, err, 'l', &ctx->tempFileRef, nullptr);
    return;
  }
  FSRef newRef;
  if (PlaceFinishedFile(ctx, &newRef, tempPath.empty() ? nullptr : tempPath.c_str()) != noErr)
    return;
  if (mismatch) SetCopyWriteError(ctx, 0, 'u', &newRef, nullptr);
  if (gCheckAndRetryModDate && !link) CheckAndRetryModDate(&newRef, &info, &d->name);
  if (ctx->copyLockState && (srcFlags & kFSNodeLockedMask)) {
    FSCatalogInfo flags{};
    flags.nodeFlags = srcFlags;
    if ((err = FSSetCatalogInfo(&newRef, kFSCatInfoNodeFlags, &flags))) {
      LogMessage(kLogClassError, "MPCopy:DoFileWriteIsDone: ERROR ^1 from FSSetCatalogInfo setting node flags with ^x2 - locking the dest file!", err, srcFlags);
      SetCopyWriteError(ctx, err, 'y', &ctx->destParentRef, &d->name);
    }
  }
  if ((d->opFlags & OP_CODE_MASK) == ARCHIVE_FILE) {
    AddArchivedFileToGroupSize(ctx, d->opFlags, info.dataLogicalSize, info.rsrcLogicalSize);
    // The archive copy is in place: the file it keeps may now be replaced or deleted.
    NoteArchiveCopyPlaced(ctx, d->queueIndex);
  }
  if (ctx->moveItems) DeleteMovedSource(ctx, srcFlags);
  AddItemDone(ctx);
  if (gLogEachItem && !link && (d->opFlags & OP_CODE_MASK) != ARCHIVE_FILE)
    MPLogCopiedFile(ctx, &d->name, DescCatInfo(d)->dataLogicalSize + DescCatInfo(d)->rsrcLogicalSize,
                    DescCatInfo(d)->contentModDate);
  RecordSyncInfo(ctx, &info);
  const Boolean package = (d->opFlags & kFileDescPackageFlag) != 0;
  if (ctx->keepFolderDates || package) MarkFolderDatesToRestore(ctx, ctx->destFolderPtr);
}

}  // namespace

void DoFileWriteIsDone(MPCopyContext* ctx) {
  if (ctx->discardWrites) {
    RestoreWriteParentWriteMode(ctx);
    return;
  }
  DoWriteForkIsDone(ctx);
  if (ctx->tempFileCreated) FinishFile(ctx);
  if (ctx->parentChanges) RestoreWriteParentWriteMode(ctx);
}

Boolean ModDatesMatch(UTCDateTime a, UTCDateTime b) {
  if (a.highSeconds != b.highSeconds) return false;
  const UInt32 slack = gDateSlackSeconds.load();
  const UInt32 diff = a.lowSeconds > b.lowSeconds ? a.lowSeconds - b.lowSeconds : b.lowSeconds - a.lowSeconds;
  return diff <= slack;
}
