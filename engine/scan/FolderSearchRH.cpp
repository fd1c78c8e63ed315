// SearchFolder: one side of a scan, read breadth first.
#include "FolderSearchRH.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "DebugLog.h"
#include "FastScanQueue.h"
#include "FolderSearchRHWalk.h"
#include "HFSUniUtils.h"
#include "MultipleItemsSearch.h"
#include "ScanCallbacks.h"

namespace {

bool Logging(UInt32 category) { return (gLoggingFlags.load() & category) != 0; }

// The start of a walk: the per-side fields, the volume and the rule caches.
void StartSide(FolderScanContext* c, WalkState* w, const FSRef* topRef, FSVolumeRefNum vRefNum,
               UInt32 topDirID) {
  DocWinInfo* doc = c->docWinInfo;
  c->fileInclusionFlags = 0;
  // Finder .DS_Store files are kept only in a one-way run: a master side is chosen, noMaster is
  // off, masterCopyFlag is set and neither volume is on a server. The FBC files need effective
  // user ID 0 on top of that.
  if ((doc->masterSide == 1 || doc->masterSide == 2) && !doc->noMaster && doc->masterCopyFlag &&
      !doc->serverVolumeA && !doc->serverVolumeB) {
    c->fileInclusionFlags |= kKeepDSStoreFiles;
    if (geteuid() == 0) c->fileInclusionFlags |= kKeepFBCFiles;
  }
  c->cacheVRefNum = 0;
  c->topDirID = topDirID;
  c->scanVRefNum = vRefNum;
  c->currentDirID = topDirID;
  c->currentRef = *topRef;
  if (w->side == 1) {
    LogUniStrings(&doc->folderUniNameA, &doc->volumeUniNameA, nullptr);
  } else {
    LogUniStrings(&doc->folderUniNameB, &doc->volumeUniNameB, nullptr);
  }
  LogMessage(0x200,
             "FolderSearchRH:SearchFolder: Scanning the top-level folder '^v1' on the disk '^v2'; "
             "dir ID = ^2, vRef = ^1.",
             vRefNum, topDirID);
  w->bulk->maximum = kBulkMaxItems;
  w->hourOffset = 0;
  // A failed volume lookup does not end the walk. It goes on with hourOffset 0, and neither the
  // side's header block nor the document's tolerance is written.
  if (GetVolInfo(c)) {
    FolderSideBlock& block = FolderHeader(c->folders)->sides[w->side == 1 ? 0 : 1];
    UInt32 blockSize = c->volInfo.blockSize;
    block.blockSize = blockSize;
    // Guards the divisions: with a block size of 0 the two block counts keep their previous
    // values.
    if (blockSize != 0) {
      block.totalBlocks = c->volInfo.totalBytes / blockSize;
      block.freeBlocks = c->volInfo.freeBytes / blockSize;
    }
    if (w->side == 1) block.hasFileIDs = c->volHasFileIDs;
    if (c->settings.timeOffsetOn) {
      SInt32 hours = w->side == 1 ? c->settings.timeOffsetHoursA : c->settings.timeOffsetHoursB;
      // Whole hours to seconds, signed: -1 gives -3600. The document stores the same bits
      // unsigned, 4294963696, so a reader has to convert them back to a signed value.
      w->hourOffset = hours * 3600;
    }
    if (w->side == 1) {
      doc->scanToleranceA = UInt32(w->hourOffset);
    } else {
      doc->scanToleranceB = UInt32(w->hourOffset);
    }
  }
  LogVolFSType(c);
  // The batch limit starts at 100 and can drop only here, once the volume has been looked at;
  // whatever sizes itself by bulk->maximum must come after this function.
  if (c->smallBatches) w->bulk->maximum = kBulkSmallMaxItems;
  BuildCacheFolderList(c, vRefNum, topRef, w->side);
  FolderFilterSet& rules = c->scanRules;
  // scanRules serves the whole scan, while these IDs belong to one walk. They are copied again for
  // each side, after BuildCacheFolderList, or side B would be tested against side A's special
  // folders.
  rules.cacheVRefNum = c->cacheVRefNum;
  rules.scanVRefNum = vRefNum;
  rules.vmDirID = c->vmDirID;
  rules.tmpDirID = c->tmpDirID;
  rules.varTmpDirID = c->varTmpDirID;
  rules.automountDirID = c->automountDirID;
  rules.networkDirID = c->networkDirID;
  rules.syncKind = SInt16(doc->syncKind);
}

// The top entry's archive decision for this side.
void SetTopArchiving(FolderScanContext* c, WalkState* w, ScanFolderEntry* top,
                     const FSCatalogInfo* info) {
  DocWinInfo* doc = c->docWinInfo;
  c->archiveOn = 0;
  c->archiveDirID = 0;
  // One bit per side: archiveFlags 0x2 leaves side 1 with archiveOn 0 and turns archiving on for
  // side 2.
  UInt32 bit = w->side == 1 ? 0x1 : 0x2;
  if (!(doc->archiveFlags & bit)) {
    if (Logging(kLogFolderIncludeExclude))
      LogMessage(0x200,
                 "FolderSearchRH:SearchFolder: Archiving is DISABLED for this side of the scan.");
    return;
  }
  c->archiveOn = 1;
  c->archiveDirID = w->side == 1 ? c->archiveDirA : c->archiveDirB;
  c->archiveVRef = w->side == 1 ? c->archiveVRefA : c->archiveVRefB;
  // With any copy-only archive rule checked, the top folder is not taken as included beforehand;
  // the rules have to select it.
  Boolean archiveSub = c->archiveRules.copyOnly.AnyChecked ? 0 : 1;
  Boolean parentOnly2 = false;
  Boolean subResult = false;
  Boolean archived =
      CheckIfFolderIncluded(&c->archiveRules, nullptr, &top->name, info, c->topDirID,
                            c->scanVRefNum, archiveSub, &subResult, &parentOnly2);
  c->archiveSubfoldersResult = subResult;
  // A folder let through merely as the parent of a selected one is not archived itself. The
  // subfolder flag follows this decision and not subResult, which goes to archiveSubfoldersResult.
  top->EntryArchiveFolder = (archived && !parentOnly2) ? 1 : 0;
  top->EntryIncludeArchiveSubfolders = top->EntryArchiveFolder;
  if (Logging(kLogFolderIncludeExclude)) {
    LogUniStrings(&top->name, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: For folder '^v1', 'FolderRec->EntryArchiveFolder' is "
               "^1, 'FolderRec->EntryIncludeArchiveSubfolders' is ^2.",
               top->EntryArchiveFolder, top->EntryIncludeArchiveSubfolders);
  }
}

// Steps 7 to 11: the top entry (or the multiple-items start) into the queue.
bool SeedQueue(FolderScanContext* c, WalkState* w, const FSRef* topRef) {
  FSCatalogInfo info;
  OSErr err = FSGetCatalogInfo(topRef, kWalkCatInfoBitmap, &info, &c->topFolderName, nullptr,
                               nullptr);
  if (err != noErr) {
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: ERROR ^1 returned from FSGetCatalogInfo for top dir "
               "ID = ^1, vRef = ^2",
               err, c->scanVRefNum);
    c->errType = kScanCantReadTopFolder;
    c->errNo = err;
    c->stopScan = 1;
    return false;
  }
  ScanFolderEntry* top = NewScanFolderEntry();
  if (top == nullptr) {
    c->errType = CANT_ADD_NEW_FOLDER;
    c->stopScan = 1;
    return false;
  }
  top->name = c->topFolderName;
  top->dirID = c->topDirID;
  top->vRefNum = c->scanVRefNum;
  // The top folder has no record above it, so -1 stands in for an index; 0 would be a real folder
  // record.
  top->parentIndex = -1;
  top->depth = 0;
  top->finderFlags = CatalogFinderFlags(&info);
  top->nodeFlags = info.nodeFlags;
  top->catalogKnown = 1;
  Boolean includeSub = 1;
  if (c->scanRules.copyOnly.AnyChecked) {
    includeSub = 0;
    if (Logging(kLogFolderIncludeExclude))
      LogMessage(0x200, "FolderSearchRH:SearchFolder: 'CopyOnlyFolders.AnyChecked' is TRUE, so "
                        "'currentIncludeSubFolders' is set false.");
  }
  Boolean subOut = false;
  Boolean parentOnly = false;
  (void)CheckIfFolderIncluded(&c->scanRules, &c->currentRef, &top->name, &info, c->topDirID,
                              c->scanVRefNum, includeSub, &subOut, &parentOnly);
  top->EntrySkipFiles = parentOnly;
  top->EntryIncludeSubFolders = subOut;
  // Without inherited inclusion and without a folder list, the top folder's own files are skipped
  // even if the rules did not call it parent-only. With FolderListOn set, the parentOnly answer
  // stands.
  if (!subOut && !c->scanRules.copyOnly.FolderListOn) top->EntrySkipFiles = 1;
  if (Logging(kLogFolderIncludeExclude))
    LogMessage(0x200,
               "FolderSearchRH:SearchFolder: 'FolderRec->EntrySkipFiles' is ^1, "
               "'FolderRec->EntryIncludeSubFolders' is ^2 for top-level folder.",
               top->EntrySkipFiles, top->EntryIncludeSubFolders);
  SetTopArchiving(c, w, top, &info);
  top->ref = c->currentRef;
  std::memcpy(&top->permissions, info.permissions, sizeof top->permissions);
  // The cursor is not a per-side field, so it is rewound here; otherwise the second walk would
  // start where the first one left the pair list.
  c->fastScanCursor = c->fastScanPairs;
  c->fastScanPairNumber = 0;
  DocWinInfo* doc = c->docWinInfo;
  // In this mode the top entry is handed over instead of being queued here, and the result of
  // StartMultipleItemsWalk decides whether the walk goes on.
  if (doc->syncMultipleItems) {
    return StartMultipleItemsWalk(c, w, top);
  }
  if (c->fastScanOK) ApplyFastScanCriteria(c, 0, w->side, top);
  EnqueueScanFolder(&w->queue, top);
  return true;
}

// Step 14: the end of every path.
Boolean EndWalk(FolderScanContext* c, WalkState* w, Boolean result) {
  // The failing step has already set errType, but a cancel overrides it. Entries still queued are
  // freed here, since the queue owns them; a successful walk ends with the queue empty.
  if (!result) {
    if (gScanCancelled) c->errType = kScanCancelled;
    DisposeScanFolderQueue(&w->queue);
  }
  // A walk that stops partway through a folder can leave its iterator open. A failed close is only
  // logged and does not change the result.
  if (c->iteratorOpen) {
    OSErr err = FSCloseIterator(c->iterator);
    if (err != noErr)
      LogMessage(0x100, "FolderSearchRH:SearchFolder: ERROR ^1 from 'FSCloseIterator' (3)!", err);
  }
  c->iterator = nullptr;
  c->iteratorOpen = 0;
  return result;
}

}  // namespace

// Prepares the side, seeds the queue with the top folder, then reads folders from the head until
// none are left. Once the queue may hold entries, every return goes through EndWalk, which frees
// them and closes the iterator.
Boolean SearchFolder(FolderScanContext* context, const FSRef* topRef, FSVolumeRefNum vRefNum,
                     UInt32 topDirID, FolderArray* folders, FileArray* files,
                     DocWinInfo* docWinInfo, SInt16 side, Boolean resolveAliases,
                     Boolean resolveTopAliasesOnly) {
  // Must come first: it clears what the previous side's walk left behind, including iteratorOpen
  // and stopScan, before StartSide fills the fields again.
  ZeroPerSideFields(context);
  context->folders = folders;
  context->files = files;
  SetScanDocument(context, docWinInfo);
  std::unique_ptr<BulkCatalogBuffer> bulk(new (std::nothrow) BulkCatalogBuffer{});
  std::unique_ptr<AttrChecksumBuffers> crc(new (std::nothrow) AttrChecksumBuffers{});
  WalkState w{};
  w.batchItem = -1;
  InitScanFolderQueue(&w.queue);
  w.side = side;
  w.resolveAliases = resolveAliases;
  w.resolveTopAliasesOnly = resolveTopAliasesOnly;
  w.bulk = bulk.get();
  w.crc = crc.get();
  GetTempFileBaseName(&w.tempBase);
  // Checked before StartSide, which writes through w.bulk. A plain return is enough, because
  // nothing is queued and no iterator is open yet.
  if (w.bulk == nullptr || w.crc == nullptr) {
    context->errType = CANT_ADD_NEW_FOLDER;
    return false;
  }
  StartSide(context, &w, topRef, vRefNum, topDirID);
  // After StartSide, which sets the batch size. Its threads stop, and the
  // iterators it still holds close, when the walk returns.
  std::unique_ptr<FolderReadAhead> ahead(new (std::nothrow) FolderReadAhead(w.bulk->maximum));
  // Declared after the two buffers and w, the read-ahead object is destroyed before them on
  // return, so its threads have stopped while those still exist.
  w.ahead = ahead.get();
  if (!SeedQueue(context, &w, topRef)) return EndWalk(context, &w, false);
  while (w.queue.head != nullptr && !IsScanCancelled()) {
    if (!ReadQueuedFolder(context, &w)) return EndWalk(context, &w, false);
  }
  // A cancel also ends the loop, possibly with folders still queued. This test keeps such a
  // partial walk from being returned as a side read to the end.
  if (gScanCancelled) {
    context->errType = kScanCancelled;
    return EndWalk(context, &w, false);
  }
  return EndWalk(context, &w, true);
}
