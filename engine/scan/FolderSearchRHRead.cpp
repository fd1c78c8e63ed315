// Reading one queued folder: its record, its iterator, its batches and items.
#include <cstring>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "MacMemory.h"
#include "FastScanQueue.h"
#include "FolderPath.h"
#include "FolderSearchRHWalk.h"
#include "HFSUniUtils.h"
#include "ScanCallbacks.h"

namespace {

// Reads one folder per call of ReadQueuedFolder: takes the queue's head, records the folder, then
// turns its listing into file records and new queue entries, so the tree is walked level by level.
// FolderScanContext holds the current folder, the open iterator and the stop and error state;
// WalkState holds the queue, the batch buffer and the settings inherited from the entry. The order
// is fixed: TakeEntry fills both, AddCurrentFolder sets the folderIndex that the items refer to,
// ReadBatches handles the items, and FinishFolder closes what is still open.
bool Logging(UInt32 category) { return (gLoggingFlags.load() & category) != 0; }
// Both categories must be on here, whereas Logging with two masks combined is satisfied by either
// one.
bool LoggingBoth(UInt32 a, UInt32 b) {
  UInt32 f = gLoggingFlags.load();
  return (f & a) && (f & b);
}

// Copies the bytes out instead of casting, so the catalog field is not accessed through a pointer
// of another type.
FSPermissionInfo PermissionsOf(const FSCatalogInfo* info) {
  FSPermissionInfo p;
  std::memcpy(&p, info->permissions, sizeof p);
  return p;
}

// 12.1: take the entry's facts and dispose of it.
void TakeEntry(FolderScanContext* c, WalkState* w, ScanFolderEntry* e) {
  if (Logging(kLogFolderScan)) {
    LogUniStrings(&e->name, nullptr, nullptr);
    LogMessage(0x200, "FolderSearchRH:SearchFolder: Scanning the folder '^v1', dir ID = ^1, vRef = "
                      "^2.",
               e->dirID, e->vRefNum);
  }
  c->currentFolderName = e->name;
  c->currentDirID = e->dirID;
  c->currentPerms = e->permissions;
  c->currentRef = e->ref;
  w->vRefNum = e->vRefNum;
  w->depth = e->depth;
  w->parentIndex = e->parentIndex;
  w->skipFiles = e->EntrySkipFiles;
  w->noDepth = (e->scanFlags & kScanFlagNoDepth) != 0;
  w->includeSubFolders = e->EntryIncludeSubFolders;
  w->archiveFolder = e->EntryArchiveFolder;
  c->archiveSubfolders = e->EntryIncludeArchiveSubfolders;
  c->currentFinderFlags = e->finderFlags;
  w->nodeFlags = e->nodeFlags;
  w->catalogKnown = e->catalogKnown;
  // Clears only this function's copy of the pointer; the caller's is dangling from here on.
  // ReadQueuedFolder therefore reads scanFlags and collects the iterator opened ahead before it
  // calls TakeEntry.
  DisposeScanFolderEntry(&e);
}

// 12.5: the iterator, `openedAhead` when the folder was opened ahead (null:
// opened here). Returns 1 read the folder, 0 skip it, -1 end the walk.
int OpenFolderIterator(FolderScanContext* c, WalkState* w, FSIterator openedAhead) {
  // Ownership passes to the context, and ReadBatches or FinishFolder closes the iterator from
  // there.
  if (openedAhead != nullptr) {
    c->iterator = openedAhead;
    c->iteratorOpen = 1;
    return 1;
  }
  OSErr err = FSOpenIterator(&c->currentRef, kFSIterateFlat, &c->iterator);
  if (err == noErr) {
    c->iteratorOpen = 1;
    return 1;
  }
  c->iteratorOpen = 0;
  LogMessage(0x200,
             "FolderSearchRH:SearchFolder: ERROR ^3 - can't open iterator for dir ID = ^1, vRef = "
             "^2",
             c->currentDirID, w->vRefNum, err);
  // The path is built for the error handling below and released on each way out except the one
  // that ends the walk, where it stays set beside errNo and errItemName.
  if (c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
  c->badItemPath = nullptr;
  (void)MakeFolderRecordUniPath(&c->badItemPath, c->folders, w->folderIndex);
  // A folder that no longer exists is neither retried nor treated as a reason to stop.
  if (err == fnfErr) {
    // The folder vanished since it was queued: its record stays, marked.
    DisposeHandle(c->badItemPath);
    c->badItemPath = nullptr;
    MarkFolderNotFullyRead(c->folders, w->folderIndex);
    return 0;
  }
  err = RetryOpeningIterator(c);
  if (err == noErr) {
    c->iteratorOpen = 1;
    DisposeHandle(c->badItemPath);
    c->badItemPath = nullptr;
    return 1;
  }
  Boolean skip = gSkipFolderIteratorError;
  // These two codes skip the folder even when gSkipFolderIteratorError is off; for other errors
  // that setting decides between skipping and ending the walk.
  if (err == 13 || err == 1) {
    skip = true;
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: Permissions-related iterator error ^3, skipping this "
               "folder (dir ID = ^1, vRef = ^2).",
               c->currentDirID, w->vRefNum, err);
  } else if (skip) {
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: Folder iterator error ^3, skipping this folder (dir "
               "ID = ^1, vRef = ^2).",
               c->currentDirID, w->vRefNum, err);
  }
  if (!skip) {
    c->errType = kScanIteratorError;
    c->errNo = err;
    c->errItemName = c->currentFolderName;
    LogMessage(kLogClassProgress,
               "FolderSearchRH:SearchFolder: There was an 'FSOpenIterator' error, skip = ^1, "
               "cancelling folder search.",
               skip);
    return -1;
  }
  DisposeHandle(c->badItemPath);
  c->badItemPath = nullptr;
  // Without the mark, the record would have no items and look like a folder that is really empty.
  MarkFolderNotFullyRead(c->folders, w->folderIndex);
  return 0;
}

// Item step 6: a subfolder.
bool HandleSubfolder(FolderScanContext* c, WalkState* w, const FSRef* ref,
                     const HFSUniStr255* name, const FSCatalogInfo* info) {
  // Counted before the rules are applied, so excluded folders are in the count too.
  CountScannedFolder();
  Boolean subOut = false;
  Boolean parentOnly = false;
  // The rules give two further answers that travel with the queued entry: subOut becomes the
  // setting its own subfolders are judged by, and parentOnly means the folder is walked but its
  // files are left out.
  Boolean included = CheckIfFolderIncluded(&c->scanRules, ref, name, info, c->topDirID,
                                           c->scanVRefNum, w->includeSubFolders, &subOut,
                                           &parentOnly);
  if (!included) {
    if (Logging(kLogFolderScan | kLogFolderIncludeExclude)) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: CheckIfFolderIncluded returned FALSE for folder "
                 "'^v1' (dir ID = ^3), so we don't queue this folder.",
                 0, 0, info->nodeID);
    }
    return true;
  }
  FSPermissionInfo perms = PermissionsOf(info);
  UInt16 finderFlags = CatalogFinderFlags(info);
  // The conflicts folder gets a record but no queue entry, so its contents are not walked. This
  // applies only while masterSide is 0, and the name alone decides, at whatever depth it is met.
  if (c->docWinInfo->masterSide == 0 && gConflictsFolderName.length > 0 &&
      EqualUniStr(name, &gConflictsFolderName, false)) {
    SInt32 index = AddNewFolder(c->folders, c->files, ref, name, info->volume, info->nodeID,
                                SInt16(w->depth + 1), &perms, w->folderIndex,
                                UInt32(w->side) | kAddFolderExists | kAddFolderSkip,
                                UInt8(finderFlags & 0xFF));
    if (index < 0) {
      c->errType = CANT_ADD_NEW_FOLDER;
      c->stopScan = 1;
      return false;
    }
    return true;
  }
  ScanFolderEntry* e = NewScanFolderEntry();
  if (e == nullptr) {
    c->errType = CANT_ADD_NEW_FOLDER;
    c->stopScan = 1;
    return false;
  }
  e->name = *name;
  e->dirID = info->nodeID;
  e->vRefNum = info->volume;
  e->permissions = perms;
  e->parentIndex = w->folderIndex;
  // One deeper than the folder being read: an entry queued from a folder at depth 2 gets 3.
  e->depth = SInt16(w->depth + 1);
  e->finderFlags = finderFlags;
  e->nodeFlags = info->nodeFlags;
  e->catalogKnown = 1;
  e->EntrySkipFiles = parentOnly;
  e->EntryIncludeSubFolders = subOut;
  e->ref = *ref;
  // The listing's finding is passed on so that AddCurrentFolder need not read the attributes
  // again. After an alias was followed batchItem is -1, because the finding would be that of the
  // alias file and not of its target.
  if (w->batchItem >= 0 && w->bulk->noAttributes[w->batchItem])
    e->scanFlags |= kScanFlagNoAttributes;
  if (Logging(kLogFolderScan)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: Queuing the folder '^v1', dir ID = ^1, vRef = ^2.",
               e->dirID, e->vRefNum);
    if (Logging(kLogPermissions))
      LogMessage(0x200, "FolderSearchRH:SearchFolder: Folder perms = ^o1, uid = ^2, gid = ^3.",
                 perms.mode, perms.userID, perms.groupID);
  }
  if (c->archiveOn) {
    Boolean parentOnly2 = false;
    Boolean subResult = false;
    // The archive rules only set flags on the entry; a folder they exclude is still queued and
    // scanned. With parentOnly2 set, EntryArchiveFolder stays 0 while subResult is still handed
    // down to the subfolders.
    if (CheckIfFolderIncluded(&c->archiveRules, ref, name, info, c->topDirID, c->scanVRefNum,
                              w->archiveFolder, &subResult, &parentOnly2)) {
      c->archiveSubfoldersResult = subResult;
      if (!parentOnly2) e->EntryArchiveFolder = 1;
      e->EntryIncludeArchiveSubfolders = subResult;
    } else if (Logging(kLogFolderIncludeExclude)) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: 'CheckIfFolderIncluded' returned FALSE for "
                 "archiving folder '^v1' (dirID = ^3).",
                 0, 0, info->nodeID);
    }
    if ((!e->EntryArchiveFolder || !e->EntryIncludeArchiveSubfolders) &&
        Logging(kLogFolderIncludeExclude)) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: For folder '^v1' (dir ID = ^3), "
                 "'FolderRec->EntryArchiveFolder' is ^1, "
                 "'FolderRec->EntryIncludeArchiveSubfolders' is ^2.",
                 e->EntryArchiveFolder, e->EntryIncludeArchiveSubfolders, info->nodeID);
    }
  }
  // The queue owns the entry from here. No path returns between its allocation and this call, so
  // it cannot be lost on the way.
  EnqueueScanFolder(&w->queue, e);
  return true;
}

// A temporary file of the copy engine: not an item of the folder. Listed for
// the next copy run to remove, and otherwise passed over.
void NoteLeftoverTempFile(FolderScanContext* c, WalkState* w, const HFSUniStr255* name) {
  LogUniStrings(name, &c->currentFolderName, nullptr);
  LogMessage(kLogClassProgress,
             "FolderSearchRH:SearchFolder: The file '^v1' in the folder '^v2' is a temporary file "
             "left by an earlier copy, not an item of the folder.");
  // Stored with the index of its folder's record, since the name alone would not tell where the
  // file lies.
  c->folders->leftoverTempFiles.push_back({w->folderIndex, *name});
}

// Item step 7: a file.
bool HandleFile(FolderScanContext* c, WalkState* w, FSRef* ref, HFSUniStr255* name,
                FSCatalogInfo* info, Boolean isAlias) {
  CountScannedFile();
  // Returning true leaves out just this file; false is kept for failures that end the walk.
  if (w->skipFiles || !CheckIfFileIncluded(name, info, c)) {
    if (LoggingBoth(kLogFolderScan, kLogFilesDuringScan))
      LogMessage(0x200, "FolderSearchRH:SearchFolder: CheckIfFileIncluded returned FALSE.");
    return true;
  }
  // Changes the batch's own copy of the date and has to precede AddNewFile, which is given this
  // info for the record.
  ShiftUTCSeconds(&info->contentModDate, w->hourOffset);
  SInt32 fileFolder = w->folderIndex;
  // The target of an alias lies in another folder, so its parents are recorded and fileFolder
  // becomes the index of the nearest one. AddNewFile gets both indexes: fileFolder for where the
  // file lies, and w->folderIndex for the folder in which it was met.
  if (isAlias) AddParentFolders(ref, &fileFolder, w->side, c);
  SInt32 fileIndex =
      AddNewFile(c->folders, c->files, name, fileFolder, w->folderIndex, info, UInt32(w->side));
  if (fileIndex >= 0) SetFileChecksums(c, w, fileIndex, ref, info);
  if (LoggingBoth(kLogFolderScan, kLogFilesDuringScan)) {
    LogUniStrings(name, nullptr, nullptr);
    if (fileIndex >= 0) {
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: Added the file '^v1' to the file array, index = "
                 "^1, mod = ^u2.",
                 fileIndex, info->contentModDate.lowSeconds);
    } else {
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: ERROR for file '^v1' when adding it to the file "
                 "array, index = ^1.",
                 fileIndex);
    }
  }
  // A file that cannot be recorded would be missing from the comparison, so the whole scan stops
  // instead of going on without it.
  if (fileIndex < 0) {
    c->errType = CANT_ADD_NEW_FILE;
    c->errNo = 0;
    c->stopScan = 1;
    LogMessage(kLogClassProgress,
               "FolderSearch:SearchFolder: ERROR - errType = CANT_ADD_NEW_FILE, total files = ^2, "
               "total folders = ^1.",
               FolderHeader(c->folders)->count, FileHeader(c->files)->filledFileEntries);
    return false;
  }
  return true;
}

// The item steps for item i of the batch; false ends the walk with false.
bool HandleItem(FolderScanContext* c, WalkState* w, ItemCount i) {
  BulkCatalogBuffer* b = w->bulk;
  FSRef* ref = &b->refs[i];
  FSCatalogInfo* info = &b->infos[i];
  HFSUniStr255* name = &b->names[i];
  // Ties the item to its noAttributes entry for HandleSubfolder and SetFileChecksums. ReadBatches
  // sets it back to -1 after each item.
  w->batchItem = SInt32(i);
  // Has to come before the type test below, which relies on the mode in info.
  if (gReadPermsWithStat) FSGetCatInfoPermissions(c, ref, info, name);
  bool isFolder = (info->nodeFlags & kFSNodeIsDirectoryMask) != 0;
  if (LoggingBoth(kLogFolderScan, kLogFilesDuringScan)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200,
               isFolder ? "FolderSearchRH:SearchFolder: Folder '^v1' index = ^1."
                        : "FolderSearchRH:SearchFolder: File '^v1' index = ^1.",
               i);
  }
  // Keeps the file-type bits and drops the access bits: mode 0x11A4 gives 0x1000, a FIFO, while a
  // regular file's 0x81A4 gives 0x8000 and passes on.
  UInt16 type = PermissionsOf(info).mode & 0xF000;
  // Sockets and FIFOs, and device nodes: copying a device would read it.
  if (type == 0xC000 || type == 0x1000 || type == 0x2000 || type == 0x6000) {
    c->folders->specialFiles.push_back({w->folderIndex, *name, type});
    return true;
  }
  // Before the alias test: a half-written copy of an alias file is no alias.
  if (!isFolder && IsTempFileName(name, &w->tempBase)) {
    NoteLeftoverTempFile(c, w, name);
    return true;
  }
  Boolean isAlias = false;
  Boolean resolved = false;
  // An item with an empty resource fork is not tested for being an alias, which spares the call
  // for most files.
  if (w->resolveAliases && info->rsrcLogicalSize != 0) {
    SInt16 result = ResolveTheAlias(name, info, ref, &isAlias, &resolved, c);
    if (isAlias) w->batchItem = -1;  // ref and info now describe the target
    if (c->stopScan) return false;
    // An alias that led nowhere or into the top folder is dropped whole: the alias file itself is
    // not recorded either. A cancelled scan has already left through stopScan.
    if ((isAlias && !resolved) || result == 3) return true;
    // Asked again because info may now be the target's: an alias file is no folder, but what it
    // points to can be one.
    isFolder = (info->nodeFlags & kFSNodeIsDirectoryMask) != 0;
  }
  // Keeps the archive folder out of the scan. Standing after the alias step, the test also catches
  // an alias that points to it; an archiveDirID of 0 turns it off.
  if (c->archiveDirID != 0 && info->nodeID == c->archiveDirID && info->volume == c->archiveVRef)
    return true;
  if (isFolder) {
    // In a fast scan an entry marked no-depth has just its own files read; its subfolders are
    // neither counted nor queued.
    if (c->fastScanOK && w->noDepth) {
      if (Logging(kLogFSEvents)) {
        LogUniStrings(name, nullptr, nullptr);
        LogMessage(kLogClassProgress,
                   "FolderSearch:SearchFolder: Fast scan (no depth), skipping the folder '^v1'.");
      }
      return true;
    }
    return HandleSubfolder(c, w, ref, name, info);
  }
  return HandleFile(c, w, ref, name, info, isAlias);
}

// Every entry of the folder record `index` has been met by the walk.
void NoteFolderListedToEnd(FolderArray* folders, SInt32 index) {
  if (index < 0) return;
  // Grows the list on demand: with 3 entries and index 5 it becomes 6 long, and entries 3 and 4
  // stay false until their own folders are finished.
  if (folders->listedToEnd.size() <= size_t(index)) folders->listedToEnd.resize(size_t(index) + 1);
  folders->listedToEnd[size_t(index)] = true;
}

// 12.6: the batches. False ends the walk with false.
bool ReadBatches(FolderScanContext* c, WalkState* w) {
  BulkCatalogBuffer* b = w->bulk;
  while (c->iteratorOpen && !IsScanCancelled()) {
    ItemCount count = 0;
    OSErr err = FSGetCatalogInfoBulk(c->iterator, b->maximum, &count, nullptr, kWalkCatInfoBitmap,
                                     b->infos, b->refs, nullptr, b->names);
    b->count = count;
    // Kept with the batch: the iterator closes below when this is the last one.
    for (ItemCount i = 0; i < count; ++i)
      b->noAttributes[i] = FSIteratorItemHasNoAttributes(c->iterator, i);
    // The end of the folder can be reported together with a last batch of items, so the loop below
    // still handles them. Clearing iteratorOpen ends the outer loop afterwards.
    if (err == errFSNoMoreItems) {
      OSErr closeErr = FSCloseIterator(c->iterator);
      if (closeErr != noErr)
        LogMessage(0x100, "FolderSearchRH:SearchFolder: ERROR ^1 from 'FSCloseIterator'!",
                   closeErr);
      c->iterator = nullptr;
      c->iteratorOpen = 0;
      if (Logging(kLogFolderScan))
        LogMessage(0x200,
                   "FolderSearchRH:SearchFolder: FSGetCatalogInfoBulk returned 'no more items'. "
                   "Actual item count = ^1.",
                   count);
    } else if (err != noErr) {
      if (Logging(kLogFolderScan))
        LogMessage(0x200,
                   "FolderSearchRH:SearchFolder: FSGetCatalogInfoBulk returned error ^2, ^1 items.",
                   count, err);
      // The rest of the folder is unknown: never let it look empty.
      MarkFolderNotFullyRead(c->folders, w->folderIndex);
      // True lets the walk go on with the next folder. The iterator is still open here and
      // FinishFolder closes it.
      return true;
    } else if (Logging(kLogFolderScan)) {
      LogMessage(0x200, "FolderSearchRH:SearchFolder: FSGetCatalogInfoBulk returned ^1 items.",
                 count);
    }
    for (ItemCount i = 0; i < count; ++i) {
      if (IsScanCancelled()) return true;
      const bool go = HandleItem(c, w, i);
      w->batchItem = -1;
      if (!go) return false;
    }
    // Reached only after each item of the last batch was handled. A cancel, a read error or a
    // failed item returns earlier, so such a folder is not noted as complete.
    if (err == errFSNoMoreItems) NoteFolderListedToEnd(c->folders, w->folderIndex);
  }
  return true;
}

// 12.2: a folder reached again through an alias. 1 read it, 0 skip, -1 stop.
int CheckAlreadyScanned(FolderScanContext* c, WalkState* w) {
  // Without aliases being followed the lookup is left out, and the folder is read as queued.
  if (!w->resolveAliases) return 1;
  SInt32 found = -1;
  if (!FolderAlreadyInArray(w->vRefNum, c->currentDirID, c->folders, &found)) return 1;
  if (Logging(kLogFolderScan)) {
    LogUniStrings(&c->currentFolderName, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: NOTE The folder 'v1' (vRef = ^2, dirID = ^3) is "
               "already in the folder array at index = ^1.",
               found, w->vRefNum, c->currentDirID);
    DumpFolderArray(c->folders);
  }
  // A true answer cancels the whole scan; otherwise just this folder is skipped, and the walk
  // continues with the queue.
  if (AskFolderAlreadyScanned(&c->currentRef)) {
    gScanCancelled = true;
    c->stopScan = 1;
    c->errType = kScanCancelled;
    return -1;
  }
  if (Logging(kLogFolderScan))
    LogMessage(0x200, "FolderSearchRH:SearchFolder: This folder is being skipped "
                      "('skipTheFolder' = true).");
  return 0;
}

// The checksums of a folder its parent's listing found without attributes:
// what SetFolderChecksums gives such a folder, without reading it again.
void SetListedFolderChecksums(FolderScanContext* c, WalkState* w, SInt32 folderIndex,
                              const FSRef* ref) {
  if (c->sysVersion <= 0x103F || w->crc == nullptr) return;
  if (c->noEAComparison == 0) {
    ResetCRC();  // the register as EA_crc leaves it for an item without attributes
    GetFolderRecord(c->folders, folderIndex, -301)->eaChecksum = 0;
  }
  // The bare listing replaces only the EA read; the ACL checksum is still taken from the folder
  // itself.
  if (c->aclComparison == 2) SetFolderACLCRC(w->crc, c->folders, folderIndex, ref);
}

// 12.3: the folder's record. `listedBare`: the folder had no attributes when
// its parent was listed.
bool AddCurrentFolder(FolderScanContext* c, WalkState* w, bool listedBare) {
  UInt32 flags = UInt32(w->side) | kAddFolderExists;
  // The top folder carries the skip flag unless several items are synced.
  if (c->currentDirID == c->topDirID && !c->docWinInfo->syncMultipleItems) flags |= kAddFolderSkip;
  if (w->archiveFolder) flags |= kAddFolderArchiveEnabled;
  // An entry queued by HandleSubfolder brings its Finder and node flags from the parent's listing,
  // so no call is needed. Other entries have to be looked up through their ref.
  if (w->catalogKnown) {
    MarkIfPackageOrLocked(&c->currentFolderName, c->currentFinderFlags, w->nodeFlags, &flags);
  } else {
    MarkIfPackage(&c->currentRef, &flags);
    MarkIfLocked(&c->currentRef, &flags);
  }
  // The items read later use this index as their parent, so the record must exist before the first
  // batch.
  w->folderIndex = AddNewFolder(c->folders, c->files, &c->currentRef, &c->currentFolderName,
                                w->vRefNum, c->currentDirID, w->depth, &c->currentPerms,
                                w->parentIndex, flags, UInt8(c->currentFinderFlags & 0xFF));
  if (w->folderIndex >= 0) {
    if (listedBare)
      SetListedFolderChecksums(c, w, w->folderIndex, &c->currentRef);
    else
      SetFolderChecksums(c, w, w->folderIndex, &c->currentRef);
    return true;
  }
  c->errType = CANT_ADD_NEW_FOLDER;
  c->errNo = 0;
  c->stopScan = 1;
  LogMessage(kLogClassProgress,
             "FolderSearch:SearchFolder: ERROR - errType = CANT_ADD_NEW_FOLDER, total folders = "
             "^1, total files = ^2.",
             FolderHeader(c->folders)->capacity, FileHeader(c->files)->totalFileArrayEntries);
  return false;
}

// 12.7 and 12.8: close the iterator, then feed the queue from the fast-scan lists.
void FinishFolder(FolderScanContext* c, WalkState* w) {
  // Still open after a read error or a cancel. When the listing ran to its end, ReadBatches has
  // closed it and cleared the flag, so it is not closed twice.
  if (c->iteratorOpen) {
    OSErr err = FSCloseIterator(c->iterator);
    if (err != noErr)
      LogMessage(0x100, "FolderSearchRH:SearchFolder: ERROR ^1 from 'FSCloseIterator' (2)!", err);
    c->iterator = nullptr;
  }
  c->iteratorOpen = 0;
  // With this setting aliases are followed only in the first folder finished; from the second one
  // on they are treated as ordinary files.
  if (w->resolveTopAliasesOnly) w->resolveAliases = false;
}

}  // namespace

// Works with the walk's shared buffers; when there are none, the record is left without checksums
// and the scan goes on.
void SetFolderChecksums(FolderScanContext* c, WalkState* w, SInt32 folderIndex, const FSRef* ref) {
  if (c->sysVersion <= 0x103F || w->crc == nullptr) return;
  if (c->noEAComparison == 0) SetFolderEACRC(w->crc, c->folders, folderIndex, ref);
  if (c->aclComparison == 2) SetFolderACLCRC(w->crc, c->folders, folderIndex, ref);
}

// Call it with a valid fileIndex and while batchItem still belongs to this file: a batchItem of
// -1, as after an alias, forces a real read of the attributes.
void SetFileChecksums(FolderScanContext* c, WalkState* w, SInt32 fileIndex, const FSRef* ref,
                      const FSCatalogInfo* info) {
  if (w->crc == nullptr) return;
  if (c->sysVersion > 0x103F) {
    // The iterator already listed the item's attributes: one without any needs
    // no second look (by far the common case).
    if (c->noEAComparison == 0 && w->batchItem >= 0 && w->bulk->noAttributes[w->batchItem])
      SetFileEACRCNone(c->files, fileIndex);
    else if (c->noEAComparison == 0)
      SetFileEACRC(w->crc, c->files, fileIndex, ref);
    if (c->aclComparison == 2) SetFileACLCRC(w->crc, c->files, fileIndex, ref);
  }
  // Every system: the pairing tells two links of one length apart by it.
  FileInfo fi;
  std::memcpy(&fi, info->finderInfo, sizeof fi);
  // Type and creator must both match, as either alone does not make a file a symbolic link.
  if (fi.fileType == kSymLinkFileType && fi.fileCreator == kSymLinkCreator)
    MakeSymLinkCRC(w->crc, c->files, fileIndex, ref, info);
}

namespace {

// The iterator of a dequeued entry that was opened ahead, or null (the walk
// opens the folder itself); then asks for the folders now at the queue's head.
FSIterator TakeOpenedAhead(WalkState* w, const ScanFolderEntry* e) {
  if (w->ahead == nullptr) return nullptr;
  FSIterator iterator = nullptr;
  // Entries asked for must be taken in queue order, because Take drops any slot that stands before
  // the matching one. It can also block until a helper has finished this folder.
  if (e->askedAhead && !w->ahead->Take(e->ref, &iterator)) iterator = nullptr;
  // Asked after Take has freed a slot, so the read-ahead can be topped up while this folder is
  // being read.
  w->ahead->AskAhead(&w->queue);
  return iterator;
}

}  // namespace

// Needs a queue that is not empty. False ends the walk; true also covers a folder that was
// skipped, so it does not prove that the folder was read.
bool ReadQueuedFolder(FolderScanContext* c, WalkState* w) {
  ScanFolderEntry* e = DequeueScanFolder(&w->queue);
  const bool listedBare = (e->scanFlags & kScanFlagNoAttributes) != 0;
  FSIterator openedAhead = TakeOpenedAhead(w, e);
  TakeEntry(c, w, e);
  int already = CheckAlreadyScanned(c, w);
  if (already > 0 && !AddCurrentFolder(c, w, listedBare)) already = -1;
  // The iterator has not reached the context yet, so on a skip or a stop nothing else would close
  // it.
  if (already <= 0 && openedAhead != nullptr) (void)FSCloseIterator(openedAhead);  // not read
  if (already < 0) return false;
  if (already > 0) {
    int open = OpenFolderIterator(c, w, openedAhead);
    if (open < 0) return false;
    if (open > 0 && !ReadBatches(c, w)) return false;
  }
  // Runs for skipped folders too. The fast-scan lists are consulted only once the queue is
  // drained, so all folders already queued are read before more are added.
  FinishFolder(c, w);
  if (w->queue.head == nullptr && c->fastScanOK)
    QueueMoreFoldersToScan(c, c->docWinInfo, &w->queue, w->side);
  return true;
}
