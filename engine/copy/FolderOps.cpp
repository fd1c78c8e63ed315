// Folder operations of the read task: case-only rename, deletion (with the
// invisible items the scan never listed) and folder dates.
#include <cstring>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"
#include "MPCopyLog.h"

namespace {

// A name that starts with a dot settles it before the Finder flags are looked at, so ".DS_Store"
// counts as invisible even with kIsInvisible clear. An empty name is judged by the flag alone. The
// caller must have asked for kFSCatInfoFinderInfo, or the flag read here means nothing.
Boolean IsInvisible(const HFSUniStr255* name, const FSCatalogInfo* info) {
  if (name->length > 0 && name->unicode[0] == '.') return true;
  FileInfo fi;
  // The catalog information holds the Finder info as raw bytes, so it is copied into a FileInfo
  // instead of being read through a cast pointer.
  std::memcpy(&fi, info->finderInfo, sizeof fi);
  return (fi.finderFlags & kIsInvisible) != 0;
}

// Deletes one invisible item (unlocking it first); for a folder that is not
// empty, empties it of invisible items and deletes it again.
OSErr DeleteOneInvisibleItem(MPCopyContext* ctx, const FSRef* item, const HFSUniStr255* name,
                             Boolean isFolder, SInt32* depth) {
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogFileCopyingDetails,
             isFolder ? "MPCopy:DeleteInvisibleItems: Deleting the invisible folder '^v1' inside the folder to delete."
                      : "MPCopy:DeleteInvisibleItems: Deleting the invisible file '^v1' inside the folder to delete.");
  (void)UnlockItemIfLocked(item, "MPCopy:DeleteInvisibleItems");
  // A folder that still has items refuses this call, and that refusal is what leads to the
  // emptying below. Any other error on a folder takes the same path; a file gets no second try.
  OSErr err = FSDeleteObject(item);
  if (!err) return noErr;
  LogUniStrings(name, nullptr, nullptr);
  if (!isFolder) {
    LogMessage(kLogClassError, "MPCopy:DeleteInvisibleItems: ERROR ^1 deleting invisible file '^v1' inside the folder to delete!", err);
    return err;
  }
  LogMessage(kLogClassError, "MPCopy:DeleteInvisibleItems: ERROR ^1 deleting the folder '^v1'!", err);
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:DeleteInvisibleItems: Deleting items inside the folder '^v1'.");
  // The recursion shares the caller's depth counter. A visible item anywhere below comes back as
  // kInvisibleItemsStop and is passed up unchanged, so this folder stays too.
  err = DeleteInvisibleItems(ctx, item, depth);
  if (err) return err;
  err = FSDeleteObject(item);
  if (err) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DeleteInvisibleItems: SECOND error ^1 deleting the folder '^v1'!", err);
  }
  return err;
}

}  // namespace

// Returns noErr only when the folder has nothing left to list. It stops at the first visible item
// or failed deletion, and what was deleted before that stays deleted. The caller starts the depth
// at 0.
OSErr DeleteInvisibleItems(MPCopyContext* ctx, const FSRef* folder, SInt32* depth) {
  // The guard exists before the counter is raised, so every return, the one for too great a depth
  // included, gives its level back. Sibling folders therefore start from the same depth.
  struct DepthGuard {
    SInt32* d;
    ~DepthGuard() { --*d; }
  } guard{depth};
  // The first call raises 0 to 1, a folder inside it makes 2, and so on: level kMaxInvisibleDepth
  // is still emptied, the next one is refused.
  if (++*depth > kMaxInvisibleDepth) {
    LogMessage(0x80000000, "MPCopy:DeleteInvisibleItems: *** Max depth of ^1 exceeded.", kMaxInvisibleDepth);
    return kInvisibleItemsStop;
  }
  // Each turn opens a new iterator and takes only the first item, because deleting that item
  // changes the folder an open iterator would be walking. The loop ends since a turn either
  // removes an item or returns.
  for (;;) {
    FSIterator it = nullptr;
    OSErr err = FSOpenIterator(folder, kFSIterateFlat, &it);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:DeleteInvisibleItems: 'FSOpenIterator' returned ^1.", err);
      return err;
    }
    ItemCount got = 0;
    FSCatalogInfo info{};
    FSRef item;
    HFSUniStr255 name;
    err = FSGetCatalogInfoBulk(it, 1, &got, nullptr, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo,
                               &info, &item, nullptr, &name);
    (void)FSCloseIterator(it);
    if (err && err != errFSNoMoreItems)
      LogMessage(kLogFileCopyingDetails, "MPCopy:DeleteInvisibleItems: ERROR ^1 from 'FSGetCatalogInfoBulk'.", err);
    // The count decides, not the error: an item that did arrive is handled even if an error came
    // with it. With no item, errFSNoMoreItems means the folder is empty and becomes success, while
    // other errors go to the caller.
    if (got == 0) return err == errFSNoMoreItems ? OSErr(noErr) : err;
    const Boolean isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
    if (!IsInvisible(&name, &info)) {
      if (LoggingDetails()) {
        LogUniStrings(&name, nullptr, nullptr);
        LogMessage(0x80000000,
                   isFolder ? "MPCopy:DeleteInvisibleItems:Found folder '^v1'. It's not invisible, so it couldn't be deleted."
                            : "MPCopy:DeleteInvisibleItems:Found file '^v1'. It's not invisible, so it couldn't be deleted.");
      }
      // A visible item is never deleted here; stopping keeps it and the folder around it.
      return kInvisibleItemsStop;
    }
    err = DeleteOneInvisibleItem(ctx, &item, &name, isFolder, depth);
    // Going on after a failure could find the same item first again and never end.
    if (err) return err;
  }
}

// Takes the locks off parent and folder, empties the folder of invisible items, then deletes it.
// Both failure paths put back the locks that were taken off before they report the error.
void DoStartDeletingFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateDeleteFolder;
  // In a run of folder deletions only the first one has to enter the status region.
  if (ctx->copyAction != DELETING_FOLDERS_ACTION) {
    const Boolean in = EnterStatusRegion(ctx, "MPCopy:DoStartDeletingFolder: ERROR ^1 entering the status region.");
    ctx->copyAction = DELETING_FOLDERS_ACTION;
    ExitStatusRegion(ctx, in, "MPCopy:DoStartDeletingFolder: ERROR ^1 leaving the status region.");
  }
  FolderRecord* folder = mpcGetFolderPtr(ctx, ctx->readFolderIndex, -1431);
  if (!folder) {
    LogMessage(kLogClassError, "MPCopy:DoStartDeletingFolder: NULL ptr from 'mpcGetFolderPtr', index = ^1, SKIPPING FOLDER DELETION !",
               ctx->readFolderIndex);
    ctx->readState = kReadStateNextElement;
    return;
  }
  // A folder with a negative parent index has no parent record: no parent lock is touched, and a
  // failed deletion is reported with the folder's own reference instead of parent and name.
  FolderRecord* parent = folder->parentIndex >= 0 ? mpcGetFolderPtr(ctx, folder->parentIndex, -1432) : nullptr;
  const FSRef parentRef = parent ? parent->ref : FSRef{};
  const Boolean parentLocked = parent && UnlockItemIfLocked(&parentRef, "MPCopy:DoStartDeletingFolder");
  const FSRef folderRef = folder->ref;
  HFSUniStr255 name;
  CopyUniStr(GetFolderName(ctx->folderArrayH, folder), &name);
  // The folder is unlocked before it is emptied: a locked folder refuses
  // the removal of its items, so emptying it first could never succeed.
  const Boolean folderLocked = UnlockItemIfLocked(&folderRef, "MPCopy:DoStartDeletingFolder");
  // The path is read while the folder still exists.
  if (gLogEachItem && gLogFullPaths) (void)MakeItemPathTextFromRef(ctx, &folderRef);
  SInt32 depth = 0;
  OSErr err = DeleteInvisibleItems(ctx, &folderRef, &depth);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoStartDeletingFolder: ERROR ^1 while trying to delete invisible items!", err);
    if (folderLocked) RelockItem(&folderRef, "MPCopy:DoStartDeletingFolder");
    if (parentLocked) RelockItem(&parentRef, "MPCopy:DoStartDeletingFolder");
    SetCopyReadError(ctx, err, 26, &ctx->readFolderFSRef, nullptr);
    return;
  }
  err = FSDeleteObject(&folderRef);
  if (err) {
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoStartDeletingFolder: ERROR ^1, couldn't delete the folder '^v1'!", err);
    if (folderLocked) RelockItem(&folderRef, "MPCopy:DoStartDeletingFolder");
    if (parentLocked) RelockItem(&parentRef, "MPCopy:DoStartDeletingFolder");
    if (parent) SetCopyReadError(ctx, err, 4, &parentRef, &name);
    else SetCopyReadError(ctx, err, 4, &ctx->readFolderFSRef, nullptr);
    return;
  }
  // Later steps test this mark: DoRenameFolder, for one, skips a folder whose parent no longer
  // exists. Only the parent's lock is put back, as the folder itself is gone.
  folder->exists = 0;
  if (parentLocked) RelockItem(&parentRef, "MPCopy:DoStartDeletingFolder");
  if (gLogEachItem) MPLogDeletedFolder(ctx, &name);
  ctx->readState = kReadStateNextElement;
}

// Gives the destination folder the name in readFSSName. Missing records are reported as read
// errors, but a rename that fails is only logged and the run goes on.
void DoRenameFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateRenameFolder;
  ctx->readFileRef = ctx->readFolderFSRef;
  const SInt32 destIndex = ctx->readFileDescription.destFolderIndex;
  FolderRecord* dest = mpcGetFolderPtr(ctx, destIndex, -1433);
  if (!dest) {
    SetCopyReadError(ctx, 997, 19, nullptr, &ctx->readFSSName);
    return;
  }
  FolderRecord* parent = mpcGetFolderPtr(ctx, dest->parentIndex, -1434);
  if (!parent) {
    LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoRenameFolder: ERROR: couldn't get ptr to parent of dest folder '^v1', index = ^1, dirID = ^u2.",
               destIndex, dest->dirID);
    LogFolderPath(ctx, destIndex, dest);
    SetCopyReadError(ctx, 999, 7, &dest->ref, &ctx->readFSSName);
    return;
  }
  // Set before the remaining checks, so a parent that is not on disk and a failed rename both lead
  // on to the next element.
  ctx->readState = kReadStateNextElement;
  if (!parent->exists) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, parent), nullptr, &ctx->readFSSName);
    LogMessage(kLogClassError, "MPCopy:DoRenameFolder: The folder '^v1' DOESN'T EXIST, skipping creation of folder '^v3'.");
    return;
  }
  const FSRef parentRef = parent->ref;
  const FSRef folderRef = dest->ref;
  // A rename changes the parent's listing as well as the folder, so a lock on either could refuse
  // it. Each result remembers whether there was a lock to put back.
  const Boolean parentLocked = UnlockItemIfLocked(&parentRef, "MPCopy:DoRenameFolder");
  const Boolean folderLocked = UnlockItemIfLocked(&folderRef, "MPCopy:DoRenameFolder");
  const OSErr err = FSRenameUnicode(&folderRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, nullptr);
  LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
  if (err)
    LogMessage(16, "MPCopy:DoRenameFolder: Couldn't rename folder with dirID = ^1 to '^v1', err = ^2.", dest->dirID, err);
  else
    LogMessage(kLogFileCopyingDetails, "MPCopy:DoRenameFolder: Successfully renamed folder with dirID = ^1 to '^v1'.",
               dest->dirID);
  if (folderLocked) RelockItem(&folderRef, "MPCopy:DoRenameFolder");
  if (parentLocked) RelockItem(&parentRef, "MPCopy:DoRenameFolder");
}

// Writing into the destination folder after this step would move its modification date again, so
// its contents must be finished first.
void DoCopyFolderModTimes(MPCopyContext* ctx) {
  ctx->readState = kReadStateFolderModTimes;
  FolderRecord* dest = mpcGetFolderPtr(ctx, ctx->readFileDescription.destFolderIndex, -1435);
  if (!dest) {
    LogMessage(kLogClassError, "MPCopy:DoCopyFolderModTimes: no dest folder record, index = ^1",
               ctx->readFileDescription.destFolderIndex);
    ctx->readState = kReadStateNextElement;
    return;
  }
  // The same two fields are named in the read and the write, so the rest of this zeroed structure
  // never reaches the destination.
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(&ctx->readFolderFSRef, kFSCatInfoCreateDate | kFSCatInfoContentMod, &info,
                               nullptr, nullptr, nullptr);
  if (err) {
    SetCopyReadError(ctx, err, 39, &ctx->readFolderFSRef, nullptr);
    return;
  }
  err = FSSetCatalogInfo(&dest->ref, kFSCatInfoCreateDate | kFSCatInfoContentMod, &info);
  if (err) {
    SetCopyReadError(ctx, err, 40, &dest->ref, nullptr);
    return;
  }
  ctx->readState = kReadStateNextElement;
}

// Tries the record's own reference first, then one built from volume and directory ID. It serves
// error reports: when both fail it logs that and returns, leaving the read state alone.
void LogFolderPath(MPCopyContext* ctx, SInt32 index, const FolderRecord* folder) {
  char path[1024];
  const HFSUniStr255* name = GetFolderName(ctx->folderArrayH, folder);
  // A path that does not fit the buffer is returned as an error, not cut short, and so takes the
  // second route as well.
  OSErr err = FSRefMakePath(&folder->ref, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x100, "MPCopy:LogFolderPath: ERROR: couldn't get FSRef for folder ^v1 using 'FolderFSRef', error = ^1.", err);
    FSVolumeRefNum vRefNum = 0;
    GetFolderVRef(ctx->folderArrayH, index, &vRefNum);
    FSRef ref;
    if ((err = GetDirFSRef(vRefNum, SInt32(folder->dirID), &ref)) != noErr) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x100, "MPCopy:LogFolderPath: ERROR: couldn't get FSRef for folder ^v1 using vRef and dirID, error = ^1.", err);
      return;
    }
    if ((err = FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path)) != noErr) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x100, "MPCopy:LogFolderPath: ERROR: couldn't get FSRef for folder ^v1, error = ^1.", err);
      return;
    }
  }
  // Reached from either route, with the path filled by the one that worked.
  LogCStrings(path, nullptr, nullptr);
  LogMessage(0x80000000, "MPCopy:LogFolderPath: Path of folder at index = ^1 is '^v1'", index);
}
