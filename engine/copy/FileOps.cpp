// File operations of the read task: delete, case-only rename, move into the
// conflicts folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"
#include "MPCopyLog.h"
#include "SysCalls.h"

namespace {

// Adds the owner-write bit to a regular file or folder named by `path`,
// working on a descriptor opened without following a link. A link, a
// device or anything else is left alone. `*oldMode` gets the mode before;
// `*raised` tells whether it was changed. 0 or an errno.
int AddOwnerWriteNoFollow(const char* path, mode_t* oldMode, Boolean* raised) {
  *raised = false;
  // Reading is enough, as fchmod asks for ownership and not for a writable descriptor. O_NONBLOCK
  // keeps the open of a FIFO from waiting. A link fails here, and that errno is the result.
  const int fd = gSysCalls.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat st;
  int result = 0;
  if (fstat(fd, &st) != 0) {
    result = errno;
  } else {
    *oldMode = st.st_mode & 07777;
    // A file with mode 0444 becomes 0644, with `*oldMode` 0444 and `*raised` true. One its owner
    // can already write gives 0 with `*raised` false, so the caller restores nothing.
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !(st.st_mode & S_IWUSR)) {
      if (gSysCalls.fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0) result = errno;
      else *raised = true;
    }
  }
  gSysCalls.close(fd);
  return result;
}

// Puts a regular file's mode back through a descriptor (no link followed).
void SetFileModeNoFollow(const char* path, mode_t mode) {
  const int fd = gSysCalls.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || gSysCalls.fchmod(fd, mode) != 0)
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 from 'chmod' restoring the file's mode.", errno);
  if (fd >= 0) gSysCalls.close(fd);
}

// Puts a folder's mode back through a descriptor (no link followed).
void SetFolderModeNoFollow(const char* path, mode_t mode) {
  const int fd = gSysCalls.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 || gSysCalls.fchmod(fd, mode) != 0)
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 from 'chmod' restoring the folder's mode.", errno);
  if (fd >= 0) gSysCalls.close(fd);
}

void SetCopyAction(MPCopyContext* ctx, SInt32 action) {
  // Setting the action it already has skips the status region, so a run of deletions enters it for
  // the first one alone.
  if (ctx->copyAction == action) return;
  const Boolean in = EnterStatusRegion(ctx, "MPCopy: ERROR ^1 entering the status region.");
  ctx->copyAction = action;
  ExitStatusRegion(ctx, in, "MPCopy: ERROR ^1 leaving the status region.");
}

}  // namespace

Boolean IsZeroFSRef(const FSRef* ref) {
  const UInt8* p = reinterpret_cast<const UInt8*>(ref);
  for (size_t i = 0; i < sizeof(FSRef); ++i)
    if (p[i]) return false;
  return true;
}

// Makes one more attempt at a deletion that failed with `previous`: adds owner write to the file
// and its folder, then deletes. When the preparation fails it gives back `previous`, so the caller
// keeps the first reason; otherwise the result is that of the new FSDeleteObject, and noErr means
// the file is gone.
OSErr TryHarderToDeleteFile(const FSRef* file, const HFSUniStr255* name, OSErr previous) {
  char path[PATH_MAX];
  LogUniStrings(name, nullptr, nullptr);
  OSErr err = FSRefMakePath(file, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 from 'FSRefMakePath' tying to get path for file '^v1'.", err);
    return previous;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 from 'stat' while getting info on file '^v1'.", errno);
    return previous;
  }
  // A link is removed itself, never changed: chmod would reach its target.
  mode_t fileMode = 0;
  Boolean fileRaised = false;
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    LogMessage(kLogFileCopyingDetails,
               "MPCopy:TryHarderToDeleteFile: Setting file 'v1' permissions to ^1 (writable by owner).",
               SInt32((st.st_mode & 07777) | S_IWUSR));
    if (int e = AddOwnerWriteNoFollow(path, &fileMode, &fileRaised)) {
      LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 from 'chmod' making the file writable.", e);
      return previous;
    }
  }
  FSRef parent;
  err = FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, nullptr, nullptr, &parent);
  char parentPath[PATH_MAX];
  if (!err) err = FSRefMakePath(&parent, reinterpret_cast<UInt8*>(parentPath), sizeof parentPath);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 getting the folder of file '^v1'.", err);
    return previous;
  }
  mode_t parentMode = 0;
  Boolean parentRaised = false;
  // Removing an entry needs write access to the folder, not to the file. A failure here is logged
  // and the deletion is still tried, as it may succeed regardless.
  if (int e = AddOwnerWriteNoFollow(parentPath, &parentMode, &parentRaised))
    LogMessage(kLogClassError, "MPCopy:TryHarderToDeleteFile: ERROR ^1 making the folder of '^v1' writable.", e);
  err = FSDeleteObject(file);
  if (err) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x80000000, "MPCopy:TryHarderToDeleteFile: ERROR ^2 from 'FSDeleteObject', still couldn't delete file 'v1'.",
               0, err);
  }
  // Done whether or not the deletion worked. A folder at 0555 was raised to 0755 and gets 0555
  // back; one that was already writable is not touched.
  if (parentRaised) SetFolderModeNoFollow(parentPath, parentMode);
  // A file that stays gets its own mode back.
  if (err && fileRaised) SetFileModeNoFollow(path, fileMode);
  return err;
}

// Deletes readFSSName from the folder readFolderFSRef, which is unlocked for the work and relocked
// on each way out. A file already gone counts as done. Errors go to SetCopyReadError, with 1 for
// the lookup and 2 for the deletion, and return before readState moves to the next element.
void DoStartDeletingFile(MPCopyContext* ctx) {
  ctx->readState = kReadStateDeleteFile;
  SetCopyAction(ctx, DELETING_FILES_ACTION);
  const Boolean parentLocked = UnlockItemIfLocked(&ctx->readFolderFSRef, "MPCopy:DoStartDeletingFile");
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length,
                                 ctx->readFSSName.unicode, 0, &ctx->readFileRef);
  if (err && err != fnfErr) {
    if (parentLocked) RelockItem(&ctx->readFolderFSRef, "MPCopy:DoStartDeletingFile");
    SetCopyReadError(ctx, err, 1, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  if (!err) {
    FSCatalogInfo info{};
    // The path is read while the file still exists.
    if (gLogEachItem && gLogFullPaths) (void)MakeItemPathTextFromRef(ctx, &ctx->readFileRef);
    // The sizes and date read here are needed by the log line after the deletion, when the file
    // can no longer be asked. If the call fails, the unlocking is skipped and the deletion tried
    // as it is.
    if (FSGetCatalogInfo(&ctx->readFileRef, 0xC042, &info, nullptr, nullptr, nullptr) == noErr &&
        (info.nodeFlags & kFSNodeLockedMask)) {
      info.nodeFlags &= UInt16(~kFSNodeLockedMask);
      if (OSErr e = FSSetCatalogInfo(&ctx->readFileRef, kFSCatInfoNodeFlags, &info))
        LogMessage(0x80000000, "MPCopy:DoStartDeletingFile: ERROR ^1 unlocking the file.", e);
    }
    err = FSDeleteObject(&ctx->readFileRef);
    // Three tries at most, after waits of 1, 10 and 100 ms, 111 ms in all. Success or fnfErr ends
    // the loop early.
    for (SInt32 wait = 1; err && err != fnfErr && wait <= 100; wait *= 10) {
      DelayMilliseconds(wait);
      err = TryHarderToDeleteFile(&ctx->readFileRef, &ctx->readFSSName, err);
      if (err && err != fnfErr) {
        LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
        LogMessage(kLogClassError, "MPCopy:DoStartDeletingFile: ERROR ^1, 'TryHarderToDeleteFile' couldn't delete the file '^v1', waitCount = ^2",
                   err, wait);
      }
    }
    if (err && err != fnfErr) {
      if (parentLocked) RelockItem(&ctx->readFolderFSRef, "MPCopy:DoStartDeletingFile");
      SetCopyReadError(ctx, err, 2, &ctx->readFolderFSRef, &ctx->readFSSName);
      return;
    }
    // A file that vanished during the tries (fnfErr) is done but not logged as deleted here. The
    // logged size is both forks together: 3,000 data bytes and 500 resource bytes give 3,500.
    if (err == noErr && gLogEachItem)
      MPLogDeletedFile(ctx, &ctx->readFSSName, info.dataLogicalSize + info.rsrcLogicalSize,
                       info.contentModDate);
  }
  if (parentLocked) RelockItem(&ctx->readFolderFSRef, "MPCopy:DoStartDeletingFile");
  ctx->readState = kReadStateNextElement;
}

// Gives the destination file the exact spelling of readFSSName. The lookup already uses the new
// name, so it finds the old file where the volume ignores case: "readme.txt" is found as
// "ReadMe.txt" and renamed to it. A missing folder record is posted as a write error; a failed
// lookup or rename is logged and the next element follows.
void DoRenameFile(MPCopyContext* ctx) {
  const SInt32 destIndex = ctx->readFileDescription.destFolderIndex;
  FolderRecord* folder = mpcGetFolderPtr(ctx, destIndex, -1421);
  if (!folder) {
    LogMessage(16, "MPCopy:DoRenameFile: 'mpcGetFolderPtr' returned NULL!");
    SetCopyWriteError(ctx, -3, 'x', nullptr, nullptr);
    return;
  }
  ctx->readFolderFSRef = folder->ref;
  const Boolean folderLocked = UnlockItemIfLocked(&folder->ref, "MPCopy:DoRenameFile");
  FSRef fileRef;
  OSErr err = FSMakeFSRefUnicode(&folder->ref, ctx->readFSSName.length, ctx->readFSSName.unicode, 0,
                                 &fileRef);
  LogUniStrings(nullptr, &ctx->readFSSName, nullptr);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoRenameFile: ERROR ^1 getting FSRef for dest file '^v2', for renaming it.", err);
  } else {
    const Boolean fileLocked = UnlockItemIfLocked(&fileRef, "MPCopy:DoRenameFile");
    FSRef renamed = fileRef;
    err = FSRenameUnicode(&fileRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, &renamed);
    LogUniStrings(nullptr, &ctx->readFSSName, nullptr);
    if (err) LogMessage(kLogClassError, "MPCopy:DoRenameFile: ERROR ^1 renaming dest file to '^v2'.", err);
    else LogMessage(kLogFileCopyingDetails, "MPCopy:DoRenameFile: renamed dest file to '^v2'.");
    // After a rename the old ref may no longer lead to the file, so the lock goes back through the
    // new one; after a failure the old one still holds.
    if (fileLocked) RelockItem(err ? &fileRef : &renamed, "MPCopy:DoRenameFile");
  }
  if (folderLocked) RelockItem(&folder->ref, "MPCopy:DoRenameFile");
  ctx->readState = kReadStateNextElement;
}

// Joins base, "-n" and extension: "a.b.txt" with 2 gives "a.b-2.txt", "notes" gives "notes-2", and
// ".profile" gives "-2.profile", as a leading dot starts an extension too. `n` must fit the
// eight-unit buffers; RenameToUniqueName stops at 999. `out` must not be `name`, whose extension
// is read after the number is written.
void MakeNumberedName(const HFSUniStr255* name, SInt32 n, HFSUniStr255* out) {
  const UInt16 len = name->length > 255 ? 255 : name->length;
  UInt16 dot = len;  // start of the extension; len when there is none
  for (UInt16 i = len; i > 0; --i) {
    if (name->unicode[i - 1] == '.') {
      dot = UInt16(i - 1);
      break;
    }
  }
  UniChar suffix[8];
  UInt16 suffixLen = 0;
  char digits[8];
  const int nd = std::snprintf(digits, sizeof digits, "-%d", int(n));
  for (int i = 0; i < nd; ++i) suffix[suffixLen++] = UniChar(digits[i]);
  const UInt16 extLen = UInt16(len - dot);
  UInt16 baseLen = dot;
  // The base is cut before the number or the extension: a 255-unit name ending in ".txt" with
  // "-12" keeps 255 - 3 - 4 = 248 units of base.
  if (baseLen + suffixLen + extLen > 255)
    baseLen = (suffixLen + extLen >= 255) ? 0 : UInt16(255 - suffixLen - extLen);
  UInt16 k = 0;
  for (UInt16 i = 0; i < baseLen; ++i) out->unicode[k++] = name->unicode[i];
  for (UInt16 i = 0; i < suffixLen; ++i) out->unicode[k++] = suffix[i];
  for (UInt16 i = 0; i < extLen && k < 255; ++i) out->unicode[k++] = name->unicode[dot + i];
  out->length = k;
}

// Renames `item` to the first of the numbered names that is not found. Only fnfErr shows that a
// name is free; noErr means it is taken. An error of the rename itself is returned without trying
// another number.
OSErr RenameToUniqueName(const FSRef* item, const FSRef* folder, const HFSUniStr255* name) {
  OSErr result = noErr;
  for (SInt32 n = 1; n <= 999; ++n) {
    HFSUniStr255 candidate;
    MakeNumberedName(name, n, &candidate);
    FSRef found;
    const OSErr err = FSMakeFSRefUnicode(folder, candidate.length, candidate.unicode, 0, &found);
    if (err == fnfErr) return FSRenameUnicode(item, candidate.length, candidate.unicode, 0, nullptr);
    result = err;
    // When each lookup fails, the loop gives up at n = 20 with that error, while names that are
    // merely taken let it run on to 999. A taken name sets `result` back to noErr, which ends as
    // dupFNErr.
    if (err && n > 19) break;
  }
  // Every candidate taken is a failure, not a success: the name is still in use.
  return result ? result : OSErr(dupFNErr);
}

// Folder index and name together are the key IsKeptInPlace looks up, since the same name in
// another folder is another file.
void KeepInPlace(MPCopyContext* ctx) {
  ctx->keptInPlace.emplace_back(ctx->readFolderIndex, ctx->readFSSName);
}

Boolean IsKeptInPlace(const MPCopyContext* ctx, SInt32 folderIndex, const HFSUniStr255* name) {
  for (const auto& [index, kept] : ctx->keptInPlace)
    if (index == folderIndex && EqualUniStr(&kept, name, false)) return true;
  return false;
}

// Moves readFSSName from readFolderFSRef into the conflicts folder. A file already there under
// that name is renamed first ("report.txt" to "report-1.txt"), so the newcomer keeps its name. A
// file that couldn't be moved is still where the copy would land, so it is noted with KeepInPlace
// and a read error is posted. Success records the move for PutBackConflictMoves.
void DoMoveFileToConflictsFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateMoveToConflicts;
  FolderRecord* conflicts = mpcGetFolderPtr(ctx, ctx->readFileDescription.destFolderIndex, -1422);
  if (!conflicts) {
    LogMessage(kLogClassError, "MPCopy:DoMoveFileToConflictsFolder: no conflicts folder record, index = ^1",
               ctx->readFileDescription.destFolderIndex);
    KeepInPlace(ctx);
    SetCopyReadError(ctx, fnfErr, 29, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  FSRef inWay;
  if (FSMakeFSRefUnicode(&conflicts->ref, ctx->readFSSName.length, ctx->readFSSName.unicode, 0,
                         &inWay) == noErr) {
    const OSErr err = RenameToUniqueName(&inWay, &conflicts->ref, &ctx->readFSSName);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:DoMoveFileToConflictsFolder: ERROR ^1, couldn't rename file in conflict, prior to moving it to Conflicts Folder!", err);
      KeepInPlace(ctx);
      SetCopyReadError(ctx, err, 27, &ctx->readFolderFSRef, &ctx->readFSSName);
      return;
    }
  }
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length,
                                 ctx->readFSSName.unicode, 0, &ctx->readFileRef);
  if (err) {
    if (err != fnfErr) KeepInPlace(ctx);  // a file that is not there needs no keeping
    SetCopyReadError(ctx, err, 28, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  FSRef moved;
  err = FSMoveObject(&ctx->readFileRef, &conflicts->ref, &moved);
  if (err) {
    KeepInPlace(ctx);
    SetCopyReadError(ctx, err, 29, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  // Holds what the way back needs: the folder the file came from, its ref at the new place, and
  // its name.
  ctx->conflictMoves.push_back(ConflictMove{ctx->readFolderFSRef, moved, ctx->readFSSName});
  // Moved at a retry: the copy may take its place after all.
  std::erase_if(ctx->keptInPlace, [ctx](const auto& kept) {
    return kept.first == ctx->readFolderIndex && EqualUniStr(&kept.second, &ctx->readFSSName, false);
  });
  MPLogMovedFileInConflict(ctx, &ctx->readFSSName, &conflicts->ref);
  if (LoggingDetails()) {
    LogUniStrings(&ctx->readFSSName, GetFolderName(ctx->folderArrayH, conflicts), nullptr);
    LogMessage(8, "QueueFiles:DoMoveFileToConflictsFolder: Moved conflicting file '^v1' to the folder '^v2' at index = ^1, dir ID = ^2, vRef = ^3.",
               ctx->readFileDescription.destFolderIndex, conflicts->dirID, conflicts->vRefNum);
  }
  ctx->readState = kReadStateNextElement;
}

void PutBackConflictMoves(MPCopyContext* ctx) {
  for (ConflictMove& m : ctx->conflictMoves) {
    FSRef here;
    OSErr err = FSMakeFSRefUnicode(&m.folder, m.name.length, m.name.unicode, 0, &here);
    if (err == noErr) continue;  // the newer copy is in its place
    LogUniStrings(&m.name, nullptr, nullptr);
    // Only fnfErr proves that the old place is empty. After another error something may be there,
    // so the file is not moved.
    if (err != fnfErr) {
      LogMessage(kLogClassError, "MPCopy:PutBackConflictMoves: ERROR ^1 looking for '^v1' in its folder, the file moved into the conflicts folder stays there.", err);
      continue;
    }
    FSRef back;
    err = FSMoveObject(&m.moved, &m.folder, &back);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:PutBackConflictMoves: ERROR ^1, the newer copy of '^v1' is not in its place and the file moved into the conflicts folder couldn't be put back!", err);
      continue;
    }
    // A file moved in after it under the same name may have renamed it.
    HFSUniStr255 now{};
    // If "a.txt" was moved in from two folders, the first became "a-1.txt". Back in its own folder
    // it gets "a.txt" again; if that rename fails, it stays there under the numbered name.
    if (FSGetCatalogInfo(&back, kFSCatInfoNone, nullptr, &now, nullptr, nullptr) == noErr &&
        !EqualUniStr(&now, &m.name, true)) {
      if (OSErr e = FSRenameUnicode(&back, m.name.length, m.name.unicode, 0, nullptr))
        LogMessage(kLogClassError, "MPCopy:PutBackConflictMoves: ERROR ^1 giving '^v1' its name back.", e);
    }
    LogMessage(kLogClassError, "MPCopy:PutBackConflictMoves: The newer copy of '^v1' is not in its place, so the file moved into the conflicts folder is back there.");
  }
  // Moves that couldn't be undone are dropped as well, so a second call does nothing.
  ctx->conflictMoves.clear();
}
