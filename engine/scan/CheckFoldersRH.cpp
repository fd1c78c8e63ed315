// The two-sided scan driver.
#include "CheckFoldersRH.h"

#include <unistd.h>

#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FastScan.h"
#include "FolderPairing.h"
#include "FolderSearchRH.h"
#include "Folders.h"
#include "MacMemory.h"
#include "MultipleItemsSearch.h"
#include "PairingFilters.h"
#include "ScanAttrCounts.h"
#include "ScanCallbacks.h"
#include "ScanPrep.h"
#include "ScanTotals.h"

namespace {

// Renames count here, unlike in RecountScanResults.
void SumTotalItems(FolderScanContext* c) {
  c->totalItems = c->filesToDelete + c->itemsToRename + c->foldersToDelete + c->foldersToCreate +
                  c->filesToCopy;
}

// Clearing each handle lets this run again on the same context without disposing a list twice.
void DisposeParentOnlyLists(FolderScanContext* c) {
  for (FolderFilterSet* set : {&c->scanRules, &c->archiveRules}) {
    if (set->parentOnlyFolders) DisposeHandle(set->parentOnlyFolders);
    set->parentOnlyFolders = nullptr;
  }
}

// The stop path: log, let a cancel win, free everything the scan made.
Boolean StopScan(FolderScanContext* c) {
  // The log comes before the cancel check, so it shows the error the failing step set even when
  // the caller will see kScanCancelled.
  LogMessage(kLogClassError,
             "FolderSearchRH:CheckFoldersRH: ERROR TYPE ^1, ERROR # ^2 encountered, stopping "
             "folder scan.",
             c->errType, c->errNo);
  if (gScanCancelled) c->errType = kScanCancelled;
  DisposeScanContextLists(c);
  DisposeFolderArray(&c->folders);
  DisposeFileArray(&c->files);
  return false;
}

// Index 0 is side A and index 1 side B. The folder array must already exist, since the blocks live
// in its header.
void FillSideBlocks(FolderScanContext* c, DocWinInfo* d) {
  FolderArrayHeader* h = FolderHeader(c->folders);
  const UInt32 dates[2] = {d->volCreateDateA, d->volCreateDateB};
  const FSVolumeRefNum vRefs[2] = {c->vRefNumA, c->vRefNumB};
  const UInt32 dirs[2] = {c->dirIDA, c->dirIDB};
  for (int s = 0; s < 2; ++s) {
    h->sides[s].volCreateDate = dates[s];
    h->sides[s].vRefNum = vRefs[s];
    // Directory ID 2 is the root directory of an HFS volume.
    h->sides[s].topIsRoot = dirs[s] == 2 ? 1 : 0;
    h->sides[s].blockSize = 1024;
    h->sides[s].totalBlocks = h->sides[s].freeBlocks = h->sides[s].neededBlocks = 0;
  }
}

// Looks the folder up without creating it. A failed lookup gives 0 and does not stop the scan.
UInt32 DesktopDirOf(FSVolumeRefNum vRefNum) {
  SInt16 foundVRef = 0;
  SInt32 dirID = 0;
  if (FindFolder(vRefNum, FourCC("desk"), false, &foundVRef, &dirID) != noErr) return 0;
  return UInt32(dirID);
}

// Steps 9 and 10: archive folders, filter sets and their lists, dates.
Boolean PrepareFilters(FolderScanContext* c, DocWinInfo* d) {
  if (!FindArchiveFolders(c, d)) {
    c->errType = CANT_FIND_ARCHIVE_FOLDERS;
    return false;
  }
  if (BuildFilterSets(d, c) != noErr) {
    c->errType = kScanNoFileArray;  // memory is short, as for the arrays
    c->errNo = memFullErr;
    return false;
  }
  if (!ValidateFolderFilterLists(c, &c->scanRules)) {
    c->errType = CANT_VALIDATE_FOLDERS;
    LogMessage(kLogClassProgress, "FolderSearch:SearchFolder: ERROR - errType = CANT_VALIDATE_FOLDERS.");
    return false;
  }
  // Archive rules are validated only when one of the two low archive flags is set; the same test
  // decides later whether archive files are marked.
  if ((d->archiveFlags & 3) && !ValidateFolderFilterLists(c, &c->archiveRules)) {
    c->errType = CANT_VALIDATE_FOLDERS;
    LogMessage(kLogClassProgress,
               "FolderSearch:SearchFolder: ERROR - errType = CANT_VALIDATE_FOLDERS (archive folders).");
    return false;
  }
  if (!ValidateSpecificFileLists(d, c)) {
    c->errType = CANT_VALIDATE_FOLDERS;
    LogMessage(kLogClassProgress,
               "FolderSearch:SearchFolder: ERROR - errType = CANT_VALIDATE_FOLDERS - (can't "
               "validate files).");
    return false;
  }
  // A failed clock read is not fatal: the start time is zeroed and the scan goes on. It is stored
  // before the two calls below, which receive this context along with the filters.
  if (GetLocalDateTime(&c->scanStartLocal, 0) != noErr) c->scanStartLocal = LocalDateTime{};
  SetFilterReferenceDates(c->scanFileFilter, c);
  SetFilterReferenceDates(c->archiveFileFilter, c);
  c->desktopDirA = DesktopDirOf(c->vRefNumA);
  c->desktopDirB = DesktopDirOf(c->vRefNumB);
  return true;
}

// Steps 13 and 14: the two walks, each followed by its archive folder.
Boolean WalkBothSides(FolderScanContext* c, DocWinInfo* d, const FSRef* refA, const FSRef* refB) {
  LogMessage(kLogFolderScan, "FolderSearchRH:CheckFoldersRH: 'gSkipFolderIteratorError' = ^1.",
             gSkipFolderIteratorError);
  // Both sides append to the same two arrays, so each side is remembered as an inclusive index
  // range: first is the count before its walk, last the count after it minus one. If the count is
  // 0 and side A adds 5 folders, its range is 0 to 4. A walk that adds nothing leaves last one
  // below first.
  c->firstFolderA = FolderHeader(c->folders)->count;
  c->firstFileA = FileHeader(c->files)->filledFileEntries;
  if (!SearchFolder(c, refA, c->vRefNumA, c->dirIDA, c->folders, c->files, d, 1,
                    c->settings.resolveAliases, c->settings.resolveTopAliasesOnly))
    return false;
  // The range is closed before the archive folder is added, so whatever that call appends stays
  // outside side A's range.
  c->lastFolderA = FolderHeader(c->folders)->count - 1;
  c->lastFileA = FileHeader(c->files)->filledFileEntries - 1;
  if (!AddArchiveFolderToArray(c, d, 1)) {
    c->errType = CANT_FIND_ARCHIVE_FOLDERS;
    LogMessage(kLogClassProgress,
               "FolderSearch:SearchFolder: ERROR - errType = CANT_FIND_ARCHIVE_FOLDERS (folder A).");
    return false;
  }
  // Read after side A's archive step, so side B's range starts past anything that step appended.
  c->firstFolderB = FolderHeader(c->folders)->count;
  c->firstFileB = FileHeader(c->files)->filledFileEntries;
  if (!SearchFolder(c, refB, c->vRefNumB, c->dirIDB, c->folders, c->files, d, 2,
                    c->settings.resolveAliases, c->settings.resolveTopAliasesOnly))
    return false;
  c->lastFolderB = FolderHeader(c->folders)->count - 1;
  c->lastFileB = FileHeader(c->files)->filledFileEntries - 1;
  if (!AddArchiveFolderToArray(c, d, 2)) {
    c->errType = CANT_FIND_ARCHIVE_FOLDERS;
    LogMessage(kLogClassProgress,
               "FolderSearch:SearchFolder: ERROR - errType = CANT_FIND_ARCHIVE_FOLDERS (folder B).");
    return false;
  }
  return true;
}

// Step 16: deletions of a mirror and the filter passes.
Boolean RunFilterPasses(FolderScanContext* c, DocWinInfo* d, const PairingSwitches& sw) {
  // With direction 1 the destination is side 2, otherwise side 1. Files are marked first, because
  // the second pass spares folders according to the files that remain.
  if (sw.deleteOnDestination) {
    MarkExtraFilesForDeletion(c, sw);
    KeepFoldersWithRemainingFiles(c, sw.direction == 1 ? 2 : 1);
  }
  ApplyLabelFilters(d, c->folders, c->files, false, &c->foldersToCreate, &c->foldersToDelete,
                    &c->filesToCopy, &c->filesToDelete);
  // Returning false leads to StopScan, which frees the arrays, so the half-adjusted marks and
  // counters are not handed out as a result.
  if (IsScanCancelled()) return false;
  if (c->settings.excludeRsrcForkFiles)
    ExcludeResourceFiles(c->settings, c->files, &c->filesToCopy, &c->filesToDelete);
  ApplyBootCopyExclusions(c, sw.direction);
  if (c->settings.skipEmptyFolders) SkipEmptyFolders(c);
  if (d->archiveFlags & 3) MarkArchiveFiles(c, c->folders, c->files);
  return true;
}

// Steps 17 and 18: totals of items, labels, and the attribute counts of a
// run with nothing else to do.
void CountAttributeWork(FolderScanContext* c, DocWinInfo* d, const PairingSwitches& sw) {
  // The sum must come first, since the early return below tests it. Labels are counted in either
  // case; the permission, attribute and ACL counts are made only when no item is to be copied,
  // created, renamed or deleted.
  SumTotalItems(c);
  c->labelsToCopy = CountLabelsToCopy(c->folders, c->files, sw.direction);
  if (c->totalItems != 0) return;
  PermissionSettings perms{};
  // The document keeps these options as a block that is copied into the typed struct; a size
  // change on either side breaks the build here and not the data.
  static_assert(sizeof(perms) == sizeof(d->permissionOptions));
  std::memcpy(&perms, d->permissionOptions, sizeof perms);
  const Boolean locked = c->settings.copyLockedState;
  // Copying the locked state needs both counts even when permissions themselves are not copied.
  if (!(perms.flags & kPermCopyNone) || locked) {
    c->folderPermsToCopy = CountFolderPermsToCopy(c->folders, sw.direction, &perms, d->runAsRoot,
                                                  locked, c->effectiveUID);
    c->filePermsToCopy = CountFilePermsToCopy(c->files, sw.direction, &perms, d->runAsRoot,
                                              locked, c->effectiveUID);
  }
  // The first field is inverted: 0 means extended attributes are compared. For ACLs, 2 means
  // compared. CheckFoldersRH sets both from the switches.
  if (c->noEAComparison == 0) c->extAttrsToCopy = CountExtendedAttrsToCopy(c->folders, c->files);
  if (c->aclComparison == 2) c->aclsToCopy = CountACLsToCopy(c->folders, c->files);
}

// Clamps the remembered count to the range from initial to ceiling: with a ceiling of 2000000, a
// count of 3000000 gives 2000000. Comparing as unsigned keeps a huge damaged count from turning
// negative; it is cast only once known to be below the ceiling.
SInt32 PresizedRecords(UInt32 lastCount, SInt32 initial, SInt32 ceiling) {
  if (lastCount <= UInt32(initial)) return initial;
  return lastCount < UInt32(ceiling) ? SInt32(lastCount) : ceiling;
}

// Steps 4 to 20 after the switches; false: stop.
Boolean RunScan(FolderScanContext* c, DocWinInfo* d, const FSRef* refA, const FSRef* refB,
                const PairingSwitches& sw) {
  // The folder array comes first because FillSideBlocks writes into its header. From here on, a
  // false return relies on CheckFoldersRH to call StopScan, so the steps free nothing themselves.
  c->folders = NewFolderArrayOfSize(ScanFolderArraySize(d));
  if (!c->folders) {
    c->errType = kScanNoFolderArray;
    c->errNo = 0;
    return false;
  }
  gDateSlackSeconds = c->settings.dateSlackSeconds;
  LogMessage(kLogClassProgress, "FolderSearchRH:CheckFoldersRH: sysVersionNo = ^x1", c->sysVersion);
  FillSideBlocks(c, d);
  c->files = NewFileArrayOfSize(ScanFileArraySize(d));
  if (!c->files) {
    c->errType = kScanNoFileArray;
    return false;
  }
  if (!CheckIgnoreOwnership(c, d, refA, refB)) return false;
  // The version is compared in its hexadecimal form, so above 0x106F means 10.7 or later.
  // Direction 2 writes to side A, so the volume passed is the destination's.
  if (c->sysVersion > 0x106F && d->syncKind == kSyncKindBackup)
    RenameDocumentRevisionsFolder(sw.direction == 2 ? c->vRefNumA : c->vRefNumB);
  if (!PrepareFilters(c, d)) return false;
  if (d->syncMultipleItems) BuildMultItemsSkipArray(d, c, 3);
  // Above 0x104F means 10.5 or later. A fast scan that is not OK is only logged, and the walks
  // still run.
  if (c->settings.fastScan && c->sysVersion > 0x104F) {
    BuildFastScanLists(c, d, refA, refB);
    if (c->fastScanOK == 0)
      LogMessage(kLogClassProgress,
                 "FolderSearchRH:CheckFoldersRH: 'BuildFastScanLists' returned fast scan NOT OK.");
  }
  if (!WalkBothSides(c, d, refA, refB)) return false;
  // Pairing needs the index ranges of both sides, so both walks must be finished.
  if (!PairScannedItems(c, sw)) return false;
  if (sw.syncKind == kSyncKindVerify) {
    ApplyLabelFilters(d, c->folders, c->files, true, nullptr, nullptr, nullptr, nullptr);
    return true;  // a verify run computes no totals and no attribute counts
  }
  if (!RunFilterPasses(c, d, sw)) return false;
  CountAttributeWork(c, d, sw);
  if (!d->previewBeforeCopy) ComputeScanTotals(c->files, &c->totals);
  // A cancel that arrives during the last counts still turns the finished scan into a stopped one.
  return !gScanCancelled;
}

}  // namespace

void DisposeScanContextLists(FolderScanContext* c) {
  DisposeMultItemsSkipArray(c);
  DisposeParentOnlyLists(c);
  DisposeFilterSets(c);
}

Boolean CheckFoldersRH(FolderScanContext* c, const FSRef* refA, FSVolumeRefNum vRefNumA,
                       UInt32 dirIDA, const FSRef* refB, FSVolumeRefNum vRefNumB, UInt32 dirIDB,
                       DocWinInfo* d) {
  c->dirIDA = dirIDA;
  c->dirIDB = dirIDB;
  c->vRefNumA = vRefNumA;
  c->vRefNumB = vRefNumB;
  SetScanDocument(c, d);
  // The flag is process-wide: without this reset, an earlier cancelled scan would stop this one. A
  // cancel raised before this point is lost.
  gScanCancelled = false;
  c->effectiveUID = geteuid();
  c->effectiveGID = getegid();
  PairingSwitches sw = DerivePairingSwitches(c);
  // The counters are cleared before any step runs, so a reused context does not carry over the
  // last scan's figures.
  c->totalItems = c->filesToDelete = c->filesNotAccessible = c->foldersToDelete = 0;
  c->filesToCopy = c->foldersToCreate = c->folderPermsToCopy = c->filePermsToCopy = 0;
  c->extAttrsToCopy = c->labelsToCopy = 0;
  c->noEAComparison = sw.compareEAs ? 0 : 1;
  c->aclComparison = sw.compareACLs ? 2 : 0;
  c->totals = ScanTotals{};
  Boolean ok = RunScan(c, d, refA, refB, sw);
  if (!ok) StopScan(c);
  // Runs on success and failure alike. A verify run returns before the sum in CountAttributeWork,
  // so this is where its total is set.
  SumTotalItems(c);
  // StopScan does not free these lists, so they are released here for both outcomes.
  DisposeFastScanLists(c);
  return ok;
}

SInt32 ScanFileArraySize(const DocWinInfo* d) {
  return d == nullptr ? kInitialFileRecords
                      : PresizedRecords(d->lastFileArrayAllocSize, kInitialFileRecords, kMaxPresizedFileRecords);
}

SInt32 ScanFolderArraySize(const DocWinInfo* d) {
  return d == nullptr ? kInitialFolderRecords
                      : PresizedRecords(d->lastFolderArrayAllocSize, kInitialFolderRecords,
                                        kMaxPresizedFolderRecords);
}

void RecountScanResults(FolderScanContext* c) {
  // Only the file counters are recounted; the folder counters are used as they stand. With 3 files
  // to copy, 1 to delete and 2 folders to create, the total is 6.
  RecountFileMarks(c->files, &c->filesToCopy, &c->filesToDelete);
  c->totalItems = c->filesToCopy + c->filesToDelete + c->foldersToCreate + c->foldersToDelete;
}
