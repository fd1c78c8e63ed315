/*
 * Compares the two folder sides of a document, either in this process or through the root helper,
 * and hands the caller the resulting folder and file arrays with their counts. CheckFolders
 * chooses the route. The remote one connects, checks the helper's identity, owner and rights,
 * writes the document's settings into the shared block and its parameter file, announces the scan,
 * and answers the helper's questions while waiting. Both routes then share the conflict check, the
 * recount and the saving of estimates for the next progress display. On the remote route
 * request.result carries the error state from step to step.
 */
#include "RemoteScan.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "CheckFoldersRH.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DocResources.h"
#include "EngineGlobals.h"
#include "AppHooks.h"
#include "FolderSearchRH.h"
#include "LogRH.h"
#include "Gestalt.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "RHComm.h"
#include "ScanFrontEnd.h"
#include "ScanRequestParams.h"
#include "ScanWindowHooks.h"
#include "ShmSupport.h"

namespace {

// Used until SetRemoteQuestionAnswerer installs another answerer. Kinds below 4 get 2, the same
// answer AnswerQuestion gives when it cancels the sync; the others get 1.
UInt16 DefaultAnswer(UInt32 kind, Handle, SInt32) { return kind >= 4 ? 1 : 2; }

RemoteQuestionAnswerer gAnswerer = DefaultAnswer;

// The writers below stop at the first nonzero result, so the code that gets reported is that of
// the step that failed.
bool Failed(SharedMemBlock* block) { return ShmLoad(block->request.result) != 0; }

void LogWriteError(SharedMemBlock* block, const char* call, const char* idName) {
  LogMessage(kLogClassError, "FSInterface: WriteDocWinInfo: ^v1(^v2) returns ERROR = ^1!",
             ShmLoad(block->request.result));
  LogCStrings(call, idName, nullptr);
}

// The per-entry references of a FolderSpec list.
void WriteFolderSpecHandles(SharedMemBlock* block, UInt32 handleId, Handle list) {
  // The size is divided by the record size, so an incomplete record at the end is not counted. The
  // caller makes sure that the list is not NULL.
  const SInt32 count = SInt32(GetHandleSize(list) / Size(sizeof(FolderSpec)));
  for (SInt32 i = 0; i < count && !Failed(block); ++i) {
    FolderSpec entry;
    // The entry is copied out because a handle's block can move, and a pointer into it should not
    // be held across the put.
    std::memcpy(&entry, *list + size_t(i) * sizeof(FolderSpec), sizeof entry);
    PutShmParamFileHandle(block, kShmParamFileId, handleId, UInt32(i), entry.pathH);
  }
}

}  // namespace

// Both paths of a pair are written under the pair's index, starting at 0: two pairs give A0, B0,
// A1, B1. It returns nothing; the caller looks at request.result.
void WriteMultItemsFolderSpecs(SharedMemBlock* block, UInt32 fileId, Handle list) {
  const UInt32 count = MultipleItemsPairCount(list);
  for (UInt32 i = 0; i < count && !Failed(block); ++i) {
    const MultipleItemPair* pair = GetMultipleItemPair(list, i);
    PutShmParamFileHandle(block, fileId, MULT_ITEMS_A_ID, i, pair->sideA.pathH);
    if (!Failed(block)) PutShmParamFileHandle(block, fileId, MULT_ITEMS_B_ID, i, pair->sideB.pathH);
  }
}

namespace {

// One question of the helper: its parameters read, the answer written.
void AnswerQuestion(SharedMemBlock* block, UInt32 kind) {
  Handle path = nullptr;
  SInt32 error = 0;
  // The error number is read only if the path could be read. The parameter file is closed in
  // either case, before the user is asked.
  if (GetShmFileParamHandle(block, kShmParamFileId, UI_PATH_ID, 1, &path))
    GetShmFileParamData(block, kShmParamFileId, UI_ERROR_ID, 1, &error, sizeof error);
  CloseShmParamFileRead(block, kShmParamFileId);
  // The cancelling answer is the default, so unreadable parameters and an unknown kind both end
  // the sync.
  UInt16 answer = 2;
  if (Failed(block)) {
    LogMessage(kLogClassError,
               "FSInterface:WaitForFolderScanComplete: ERROR value in 'shmPtr->request.result' = ^1 after "
               "'GetShmParamFileData', cancelling sync.",
               ShmLoad(block->request.result));
  } else if (kind >= 1 && kind <= 7) {
    // For this kind only the low 16 bits count, read as a signed number: 0x0000FFD5 becomes -43.
    if (kind == 1) error = SInt32(SInt16(error & 0xFFFF));
    answer = gAnswerer(kind, path, error);
  } else {
    LogMessage(kLogClassError,
               "FSInterface:WaitForFolderScanComplete: Bogus value for "
               "'shmPtr->request.userInteractionRequired' = ^1, cancelling sync.",
               kind);
  }
  // The path belongs to this function, so an answerer that wants to keep it must make a copy.
  if (path != nullptr) DisposeHandle(path);
  // The result is cleared first, or a failed read would later look like a failed scan to
  // CheckFoldersRemote. The answer goes last, since a nonzero value marks the question as
  // answered.
  ShmStore(block->request.result, SInt32(0));
  ShmStore(block->request.userAnswer, UInt32(answer));
}

// The document's conditions for the edit-conflict check after a scan.
bool ConflictCheckDue(const DocWinInfo* doc, SInt32 totalItems) {
  // The syncing of deleted files overrides the switch that turns conflict checks off: with both
  // set, the check is still due. A master side, a reversed direction or an empty result rules it
  // out.
  return doc->masterSide == 0 && totalItems != 0 && doc->directionReversed == 0 &&
         (doc->dontCheckConflicts == 0 || doc->syncDeletedFiles != 0);
}

// Sets what both routes need before a scan. A last-sync time that can't be converted becomes zero,
// and a failed Gestalt call falls back to kReportedSystemVersion.
void PrimeScanContext(FolderScanContext* c, DocWinInfo* doc) {
  LocalDateTime last{};
  last.lowSeconds = doc->lastSyncTime;
  if (ConvertLocalToUTCDateTime(&last, &c->lastSyncUTC) != noErr) c->lastSyncUTC = UTCDateTime{};
  c->docWinInfo = doc;
  c->copyOpenFiles = 1;
  SInt32 version = 0;
  c->sysVersion = Gestalt(gestaltSystemVersion, &version) == noErr ? version : kReportedSystemVersion;
}

// Both routes call this before they look at errType, so the caller also gets counts from a scan
// that ended in an error.
void FillScanCounts(const FolderScanContext* c, ScanCounts* counts) {
  counts->totalItems = c->totalItems;
  counts->folderPermsToCopy = c->folderPermsToCopy;
  counts->filePermsToCopy = c->filePermsToCopy;
  counts->extAttrsToCopy = c->extAttrsToCopy;
  counts->aclsToCopy = c->aclsToCopy;
  counts->labelsToCopy = c->labelsToCopy;
  counts->totals = c->totals;
}

// After a scan that delivered its result: the scan's time and item count as
// the document's new estimates, and the arrays' record counts as their
// sizes for the next scan, both written into the document.
void KeepScanEstimates(DocWinInfo* doc, UInt32 startTicks, UInt32 items, const FolderArray* folders,
                       const FileArray* files) {
  // Ticks run at about 60 a second and the division drops the rest: 150 ticks are stored as 2
  // seconds. The unsigned difference stays right if the tick counter wraps during the scan.
  doc->lastScanSeconds = (TickCount() - startTicks) / 60;
  doc->lastScanItems = items;
  WriteScanEstimates(doc);
  // A NULL array leaves the size already in the document unchanged, which CheckFoldersRemote
  // relies on.
  if (files != nullptr) doc->lastFileArrayAllocSize = UInt32(FileHeader(files)->filledFileEntries);
  if (folders != nullptr) doc->lastFolderArrayAllocSize = UInt32(FolderHeader(folders)->count);
  WriteArrayAllocSizes(doc);
}

// Gives an item count where no scanned count is at hand; a NULL array adds 0.
UInt32 ArrayItems(const FolderArray* folders, const FileArray* files) {
  return (folders != nullptr ? UInt32(FolderHeader(folders)->count) : 0) +
         (files != nullptr ? UInt32(FileHeader(files)->filledFileEntries) : 0);
}

}  // namespace

void SetRemoteQuestionAnswerer(RemoteQuestionAnswerer answerer) {
  // NULL brings back the default, so AnswerQuestion can call through gAnswerer without a test.
  gAnswerer = answerer != nullptr ? answerer : DefaultAnswer;
}

// Puts small values into the block itself and the document with its paths and lists into the
// parameter file. The first failure ends it with request.result nonzero, which is how the caller
// learns of it.
void WriteDocWinInfo(SharedMemBlock* block, FolderScanContext* context) {
  DocWinInfo* doc = context->docWinInfo;
  if (doc == nullptr) {
    LogMessage(kLogClassError, "FSInterface: WriteDocWinInfo: docWinInfo is NULL!");
    ShmStore(block->request.result, SInt32(-1));
    return;
  }
  const UInt8 skip = gSkipFolderIteratorError ? 1 : 0;
  const UInt32 flags = (context->copyOpenFiles != 0 ? kScanFlagCopyOpenFiles : 0) |
                       (gFindVolumesByName != 0 ? kScanFlagVolumesByName : 0);
  if (!PutShmParamData(block, SKIP_ITERATOR_ERROR_ID, 1, &skip, 1)) {
    LogWriteError(block, "PutShmParamData", "SKIP_ITERATOR_ERROR_ID");
    return;
  }
  if (!PutShmParamData(block, FOLDER_SCAN_FLAGS_ID, 1, &flags, sizeof flags)) {
    LogWriteError(block, "PutShmParamData", "FOLDER_SCAN_FLAGS_ID");
    return;
  }
  if (!PutShmParamData(block, DOC_LAST_SYNC_TIME_ID, 1, &context->lastSyncUTC, sizeof context->lastSyncUTC)) {
    LogWriteError(block, "PutShmParamData", "DOC_LAST_SYNC_TIME_ID");
    return;
  }
  // An empty name is left out. Otherwise the length field and the characters in use are sent, so a
  // name of 4 characters takes 2 + 8 = 10 bytes.
  if (gConflictsFolderName.length > 0 &&
      !PutShmParamData(block, CONFLICTS_FOLDER_NAME_ID, 1, &gConflictsFolderName,
                       2u + gConflictsFolderName.length * 2u)) {
    LogWriteError(block, "PutShmParamData", "CONFLICTS_FOLDER_NAME_ID");
    return;
  }
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (Failed(block)) {
    LogWriteError(block, "OpenShmParamFileForWrite", "FILE_PARAM_ID");
    return;
  }
  // The record is written as it lies in memory, and the handles inside it are of no use in another
  // process. What they refer to therefore follows as separate parameters.
  PutShmParamFileData(block, kShmParamFileId, DOC_WIN_INFO_ID, 1, doc, sizeof(DocWinInfo));
  if (Failed(block)) return LogWriteError(block, "PutShmParamFileData", "DOC_WIN_INFO_ID");
  PutShmParamFileHandle(block, kShmParamFileId, FOLDER_A_PATH_ID, 1, doc->folderPathA);
  if (Failed(block)) return LogWriteError(block, "PutShmParamFileHandle", "FOLDER_A_PATH_ID");
  PutShmParamFileHandle(block, kShmParamFileId, FOLDER_B_PATH_ID, 1, doc->folderPathB);
  if (Failed(block)) return LogWriteError(block, "PutShmParamFileHandle", "FOLDER_B_PATH_ID");
  if (doc->syncMultipleItems != 0 && doc->multItemsArrayH != nullptr) {
    PutShmParamFileHandle(block, kShmParamFileId, MULT_ITEMS_ID, 1, doc->multItemsArrayH);
    if (Failed(block)) return LogWriteError(block, "PutShmParamFileHandle", "MULT_ITEMS_ID");
    WriteMultItemsFolderSpecs(block, kShmParamFileId, doc->multItemsArrayH);
    if (Failed(block)) return LogWriteError(block, "WriteMultItemsFolderSpecs", "MULT_ITEMS_ID");
  }
  // The fast-scan data travels only when bit 0 of the flags is set.
  if ((doc->fastScanFlags & 1) != 0) {
    PutShmParamFileHandle(block, kShmParamFileId, FAST_SCAN_INFO_ID, 1, doc->fastScanInfoH);
    if (Failed(block)) return LogWriteError(block, "PutShmParamFileHandle", "FAST_SCAN_INFO_ID");
  }
  for (const ScanListParam& p : kScanListParams) {
    // ScanListTravels decides from the document whether a list is sent; one that is held back is
    // not an error.
    if (!ScanListTravels(doc, p)) continue;
    Handle list = doc->*(p.field);
    PutShmParamFileHandle(block, kShmParamFileId, p.id, 1, list);
    if (Failed(block)) return LogWriteError(block, "PutShmParamFileHandle", p.name);
    // A nonzero handleId marks a list whose entries hold path handles of their own, so those paths
    // are written after the list.
    if (p.handleId != 0 && list != nullptr) {
      WriteFolderSpecHandles(block, p.handleId, list);
      if (Failed(block)) return LogWriteError(block, "WriteFolderSpecHandles", p.name);
    }
  }
  // The closing result is not tested here; CheckFoldersRemote tests request.result right after
  // this call.
  CloseShmParamFileWrite(block, kShmParamFileId);
}

// Returns 0 when the request is done, 1 when the helper no longer runs, and 2 when it has not
// finished in time after a cancel. A return of 0 says nothing about success, which is in
// request.result.
SInt16 WaitForFolderScanComplete(SharedMemBlock* block) {
  // -1 means that no cancel has been asked for, so the countdown at the loop's end stays idle.
  SInt32 cancelCount = -1;
  time_t lastCheck = time(nullptr);
  for (;;) {
    if (ShmLoad(block->request.done) != 0) {
      // Command and done flag are cleared together, leaving the block ready for the next request.
      ShmStore(block->request.command, UInt32(0));
      ShmStore(block->request.done, UInt32(0));
      return 0;
    }
    const UInt32 kind = ShmLoad(block->request.userInteractionRequired);
    // A nonzero userAnswer means that this question has been answered but is still posted, so the
    // user is not asked twice.
    if (kind != 0 && ShmLoad(block->request.userAnswer) == 0) {
      AnswerQuestion(block, kind);
    } else if (IsScanWindowCancelled()) {
      ShmStore(block->request.cancel, UInt32(1));
      // The cancel flag is written on every pass while the window stays cancelled, but the
      // countdown starts once. Restarting it would keep it from ever reaching zero.
      if (cancelCount < 0) cancelCount = 50;
    }
    usleep(100000);
    (void)IdleScanProgress();
    const time_t now = time(nullptr);
    // The loop turns about ten times a second; comparing whole seconds limits the process check to
    // once a second.
    if (now != lastCheck) {
      lastCheck = now;
      if (!IsRootHelperRunning(nullptr)) return 1;
    }
    // From 50, one step per pass of at least 0.1 s gives the helper about 5 seconds to stop.
    if (cancelCount > 0 && --cancelCount == 0) return 2;
  }
}

// Reads the fixed result record first, then the error name, the bad path and the two arrays. On
// false the context may be partly filled, and arrays read so far still reach the caller through
// CheckFoldersRemote.
Boolean GetFolderScanResults(SharedMemBlock* block, FolderScanContext* context) {
  FolderScanResult r{};
  if (!GetShmParamData(block, FOLDER_SCAN_RESULT_ID, 1, &r, sizeof r)) {
    LogMessage(kLogClassError,
               "FSInterface:GetFolderScanResults: Can't get folder scan results info, shmPtr->request.result = "
               "^1, shmPtr->request.errNo = ^2",
               ShmLoad(block->request.result), ShmLoad(block->request.errNo));
    return false;
  }
  // The order of this table is the order of r.counters: index 0 is filesToCopy and index 10 is
  // labelsToCopy. Changing one side alone would mix up the counts without any error.
  SInt32* counters[11] = {&context->filesToCopy,       &context->filesToDelete,   &context->itemsToRename,
                          &context->foldersToCreate,   &context->foldersToDelete, &context->filesNotAccessible,
                          &context->folderPermsToCopy, &context->filePermsToCopy, &context->extAttrsToCopy,
                          &context->aclsToCopy,        &context->labelsToCopy};
  for (int i = 0; i < 11; ++i) *counters[i] = r.counters[i];
  context->totalItems = r.totalItems;
  context->errType = r.errType;
  context->errNo = r.errNo;
  std::memcpy(&context->totals, r.totals, sizeof context->totals);
  if (r.errType != 0) {
    HFSUniStr255 name{};
    Ptr p = GetShmFileParamPtr(block, kShmParamFileId, SEARCH_ERROR_NAME_ID, 1);
    // The entry is looked up for its length, which bounds what may be read through p.
    const ShmParamEntry* e = FindParamEntry(block, SEARCH_ERROR_NAME_ID, 1);
    if (p == nullptr || e == nullptr || e->length < 2) {
      if (p != nullptr) DisposePtr(p);
      LogMessage(kLogClassError, "FSInterface:GetFolderScanResults: Can't get folder search error name");
      return false;
    }
    UInt16 count = 0;
    std::memcpy(&count, p, 2);
    // The stored count must fit both the name record and the entry. A count of 5 needs 12 bytes;
    // if the entry has 10, the name is left empty and the scan's error is still reported.
    if (count > 255 || e->length < 2u + count * 2u) count = 0;
    name.length = count;
    std::memcpy(name.unicode, p + 2, count * 2u);
    DisposePtr(p);
    context->errItemName = name;
  }
  ShmStore(block->request.result, SInt32(0));
  if (!GetShmFileParamHandle(block, kShmParamFileId, BAD_ITERATOR_PATH_ID, 1, &context->badItemPath)) {
    LogMessage(kLogClassError, "FSInterface:GetFolderScanResults: Can't get the bad iterator path handle");
    return false;
  }
  if (!ReadFolderArrayHandle(block, FOLDER_ARRAY_ID, &context->folders)) {
    LogMessage(kLogClassError, "FSInterface:GetFolderScanResults: Can't get theFolderArray");
    return false;
  }
  // The names arrive as offsets and become pointers again before other code uses the array.
  if (context->folders != nullptr) ConvertFolderNameOffsetsToPtrs(context->folders);
  if (!ReadFileArrayHandle(block, FILE_ARRAY_ID, &context->files)) {
    LogMessage(kLogClassError, "FSInterface:GetFolderScanResults: Can't get theFileArray");
    return false;
  }
  if (context->files != nullptr) ConvertFileNameOffsetsToPtrs(context->files);
  UInt32 sizes[2] = {0, 0};
  // These sizes are optional. If they are missing the document keeps its old ones, and the result
  // is cleared below so that their absence is not taken for a failure.
  if (GetShmParamData(block, ARRAY_ALLOC_SIZES_ID, 1, sizes, sizeof sizes) && context->docWinInfo != nullptr) {
    context->docWinInfo->lastFileArrayAllocSize = sizes[0];
    context->docWinInfo->lastFolderArrayAllocSize = sizes[1];
  }
  ShmStore(block->request.result, SInt32(0));
  CloseShmParamFileRead(block, kShmParamFileId);
  return true;
}

// The arrays belong to the caller once they are set, even when the return value is false. The two
// directory ids are not sent to the helper; they serve the conflict check made here.
Boolean CheckFoldersRemote(FolderArray** folders, FileArray** files, ScanCounts* counts, DocWinInfo* doc,
                           SInt16* scanErrType, UInt32 topDirIDA, UInt32 topDirIDB) {
  *folders = nullptr;
  *files = nullptr;
  *counts = ScanCounts{};
  *scanErrType = 0;
  ReadScanEstimates(doc);
  const UInt32 startTicks = TickCount();
  StartScanProgress(doc->lastScanSeconds, doc->lastScanItems, kScanMessageScanning);
  auto context = std::make_unique<FolderScanContext>();
  FolderScanContext* c = context.get();
  PrimeScanContext(c, doc);
  SharedMemBlock* block = ConnectToRootHelper();
  if (block == nullptr) {
    LogMessage(kLogClassError, "FSInterface:CheckFoldersRemote: Couldn't connect to Root Helper app!");
    return false;
  }
  // Records such as DocWinInfo cross the block in their memory layout, so both programs must have
  // the same identity before anything is exchanged.
  if (ShmIdentity(block) != kTalvaneIdentity) {
    RootHelperVersionAlert(ShmIdentity(block).c_str());
    return false;
  }
  const SInt32 me = SInt32(getuid());
  // -1 means that the block has no owner yet, so this user takes it. A block already owned by
  // another uid is unmapped below.
  if (ShmLoad(block->ownerUid) == -1) ShmStore(block->ownerUid, me);
  if (ShmLoad(block->ownerUid) != me) {
    LogMessage(kLogClassError, "FSInterface:CheckFoldersRemote: Root Helper app serves uid ^1!",
               ShmLoad(block->ownerUid));
    UnmapSharedMemFile();
    (void)GetAppHooks().errorDlog(2005, 8);
    return false;
  }
  LogMessage(0, "FSInterface:CheckFoldersRemote: Root Helper app eUID = ^1, UID = ^2.",
             ShmLoad(block->helperEuid), ShmLoad(block->helperUid));
  if (ShmLoad(block->helperEuid) != 0) {
    RootHelperNotRootAlert(block);
    return false;
  }
  ShmStore(block->systemVersion, UInt32(c->sysVersion));
  ClearShmParams(block);
  ShmStore(block->request.result, SInt32(0));
  ShmStore(block->scannedCount, UInt32(0));
  ShmStore(block->comparedCount, UInt32(0));
  // A cancel left from an earlier scan would make this one end in false further down, even with
  // good results.
  ShmStore(block->request.cancel, UInt32(0));
  WriteDocWinInfo(block, c);
  if (Failed(block)) {
    ReportRootHelperError(2005, 1, ShmLoad(block->request.result), ShmLoad(block->request.errNo));
    LogMessage(kLogClassError, "FSInterface:CheckFoldersRemote: ERROR ^1 writing docWinInfo to shared memory file!",
               ShmLoad(block->request.errNo));
    return false;
  }
  // Set before the announcement, as the helper may start on the command right away.
  ShmStore(block->loggingFlags, gLoggingFlags.load());
  AnnounceShmCommand(block, RH_CMD_FOLDER_SCAN);
  const SInt16 waited = WaitForFolderScanComplete(block);
  // The result is tested before the waiting code, so a failure the helper reported wins over a
  // timeout or a vanished process.
  if (Failed(block)) {
    LogMessage(kLogClassError, "FSInterface:CheckFoldersRemote: the scan request failed, result = ^1, errNo = ^2.",
               ShmLoad(block->request.result), ShmLoad(block->request.errNo));
    ReportRootHelperError(2005, 2, ShmLoad(block->request.result), ShmLoad(block->request.errNo));
    return false;
  }
  if (waited == 1) {
    ReportRootHelperError(2005, 3, 0, 0);
    DisconnectFromRootHelper(block, false);
    return false;
  }
  if (waited == 2) {
    ReportRootHelperError(2005, 4, 0, 0);
    // Here the helper was still running when last checked but did not react to the cancel, so it
    // is told to quit and not merely disconnected.
    QuitRootHelper();
    return false;
  }
  const Boolean read = GetFolderScanResults(block, c);
  *folders = c->folders;
  *files = c->files;
  // The arrays now belong to the caller, so the context lets go of them.
  c->folders = nullptr;
  c->files = nullptr;
  FillScanCounts(c, counts);
  *scanErrType = c->errType;
  // Without an error the path has no further use. With one it is kept for HandlePostSearchError.
  if (c->errType == 0 && c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
  if (c->errType == 0) c->badItemPath = nullptr;
  if (read && c->errType == 0 && ConflictCheckDue(doc, c->totalItems)) {
    // The same top folders as a local scan guards.
    if (!GetAppHooks().checkConflicts(*folders, *files, doc, topDirIDA, topDirIDB)) return false;
    // RecountScanResults works on the context, so the arrays are lent to it for the call and taken
    // out again. The recount is needed because the conflict check may have changed what is to be
    // done.
    c->folders = *folders;
    c->files = *files;
    RecountScanResults(c);
    c->folders = nullptr;
    c->files = nullptr;
    counts->totalItems = c->totalItems;
  }
  // A cancelled scan returns false even if the helper still delivered complete results.
  if (!read || ShmLoad(block->request.cancel) != 0) {
    if (c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
    c->badItemPath = nullptr;
    return false;
  }
  if (c->errType != 0) {
    HandlePostSearchError(c);
    if (c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
    c->badItemPath = nullptr;
    return false;
  }
  const UInt32 scanned = ShmLoad(block->scannedCount);
  // When the helper left no scanned count, the array records are counted instead. The arrays are
  // passed as NULL because GetFolderScanResults has already stored their sizes from the block.
  KeepScanEstimates(doc, startTicks, scanned != 0 ? scanned : ArrayItems(*folders, *files), nullptr, nullptr);
  if (c->filesNotAccessible != 0) LogMessageByNumber(82, UInt64(c->filesNotAccessible), 0, nullptr, nullptr, nullptr);
  return true;
}

// A process that already runs as root has no need of the helper, whatever the document says.
bool ScansInRootHelper(const DocWinInfo* doc) { return getuid() != 0 && doc->runAsRoot != 0; }

// The remote route leaves out the folder references and volume numbers, since the helper gets the
// folders through the document's paths. Its error type is dropped here; the caller sees just true
// or false.
Boolean CheckFolders(const FSRef* refA, FSVolumeRefNum vRefNumA, UInt32 dirIDA, const FSRef* refB,
                     FSVolumeRefNum vRefNumB, UInt32 dirIDB, FolderArray** folders, FileArray** files,
                     ScanCounts* counts, DocWinInfo* doc) {
  if (ScansInRootHelper(doc)) {
    SInt16 errType = 0;
    return CheckFoldersRemote(folders, files, counts, doc, &errType, dirIDA, dirIDB);
  }
  return CheckFoldersLocal(refA, vRefNumA, dirIDA, refB, vRefNumB, dirIDB, folders, files, counts, doc);
}

// The scan's own return value is ignored, and errType decides. As on the remote route, the arrays
// go to the caller even when the result is false.
Boolean CheckFoldersLocal(const FSRef* refA, FSVolumeRefNum vRefNumA, UInt32 dirIDA, const FSRef* refB,
                          FSVolumeRefNum vRefNumB, UInt32 dirIDB, FolderArray** folders, FileArray** files,
                          ScanCounts* counts, DocWinInfo* doc) {
  *folders = nullptr;
  *files = nullptr;
  *counts = ScanCounts{};
  ReadScanEstimates(doc);
  const UInt32 startTicks = TickCount();
  StartScanProgress(doc->lastScanSeconds, doc->lastScanItems, kScanMessageScanning);
  auto context = std::make_unique<FolderScanContext>();
  FolderScanContext* c = context.get();
  PrimeScanContext(c, doc);
  (void)CheckFoldersRH(c, refA, vRefNumA, dirIDA, refB, vRefNumB, dirIDB, doc);
  *folders = c->folders;
  *files = c->files;
  FillScanCounts(c, counts);
  if (c->errType == 0 && ConflictCheckDue(doc, c->totalItems)) {
    if (!GetAppHooks().checkConflicts(*folders, *files, doc, dirIDA, dirIDB)) {
      // The arrays are detached before the context's lists are disposed of, because the caller
      // already holds them.
      c->folders = nullptr;
      c->files = nullptr;
      DisposeScanContextLists(c);
      return false;
    }
    // The arrays are still in the context at this point, so the recount needs no lending as in
    // CheckFoldersRemote.
    RecountScanResults(c);
    counts->totalItems = c->totalItems;
  }
  c->folders = nullptr;
  c->files = nullptr;
  if (c->errType == 0) DisposeScanContextLists(c);
  if (c->errType != 0) HandlePostSearchError(c);
  else KeepScanEstimates(doc, startTicks, ArrayItems(*folders, *files), *folders, *files);
  // Disposed of last, after HandlePostSearchError has had its chance to use the path.
  if (c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
  return c->errType == 0;
}
