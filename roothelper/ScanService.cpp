/*
 * Runs a folder scan for the application: CallFolderSearch reads the request from the shared block
 * and the parameter file, finds both folders, compares them and writes counters and item arrays
 * back. GetDocWinInfo rebuilds the document record from the application's bytes and gives it
 * handles made in this process. Errors travel in request.result and request.errNo, which callers
 * test through Failed before going on. The FolderScanContext carries record, arrays and totals
 * from step to step, and CallFolderSearch releases them at the end. The whole scan runs inside one
 * command poll.
 */
#include "ScanService.h"

#include <cstring>
#include <memory>

#include "CheckFoldersRH.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FilterLists.h"
#include "FolderPath.h"
#include "FolderSearchRH.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "MultipleItemsSearch.h"
#include "RHSupport.h"
#include "ScanCallbacks.h"
#include "ScanRequestParams.h"
#include "ShmCallbacks.h"
#include "ShmSupport.h"

namespace {

FolderArray* gKeptFolders = nullptr;  // the last scan's arrays, kept for the copy run
FileArray* gKeptFiles = nullptr;

// Drives both the clearing of a freshly read record and its disposal. A handle field added to
// DocWinInfo has to be listed here too: otherwise the application's pointer value stays in the
// record, and a handle made here is not released.
constexpr Handle DocWinInfo::*kRecordHandles[] = {
    &DocWinInfo::filePathH, &DocWinInfo::folderPathA, &DocWinInfo::folderPathB, &DocWinInfo::unixPathA,
    &DocWinInfo::unixPathB, &DocWinInfo::fileNameList, &DocWinInfo::notFileNameList,
    &DocWinInfo::copySpecificFiles, &DocWinInfo::dontCopySpecificFiles, &DocWinInfo::typeCreatorList,
    &DocWinInfo::notTypeCreatorList, &DocWinInfo::copyFolders, &DocWinInfo::dontCopyFolders,
    &DocWinInfo::copyFolderNames, &DocWinInfo::dontCopyFolderNames, &DocWinInfo::archiveFolderPathA,
    &DocWinInfo::archiveFolderPathB, &DocWinInfo::archiveFileNameList, &DocWinInfo::dontArchiveFileNameList,
    &DocWinInfo::archiveSpecificFiles, &DocWinInfo::dontArchiveSpecificFiles,
    &DocWinInfo::archiveTypeCreatorList, &DocWinInfo::dontArchiveTypeCreatorList, &DocWinInfo::archiveFolders,
    &DocWinInfo::dontArchiveFolders, &DocWinInfo::archiveFolderNames, &DocWinInfo::dontArchiveFolderNames,
    &DocWinInfo::FolderAPictH, &DocWinInfo::FolderBPictH, &DocWinInfo::selectedFolderAPictH,
    &DocWinInfo::selectedFolderBPictH, &DocWinInfo::folderAliasA, &DocWinInfo::folderAliasB,
    &DocWinInfo::docAliasH, &DocWinInfo::mountDataA, &DocWinInfo::mountDataB, &DocWinInfo::serverMountInfoA,
    &DocWinInfo::serverMountInfoB, &DocWinInfo::DiskALocalMountH, &DocWinInfo::DiskBLocalMountH,
    &DocWinInfo::DiskADiskArbMountH, &DocWinInfo::DiskBDiskArbMountH, &DocWinInfo::beforeStartAlias,
    &DocWinInfo::openFileAlias, &DocWinInfo::watchPathA, &DocWinInfo::watchPathB, &DocWinInfo::folderAExtraH,
    &DocWinInfo::folderBExtraH, &DocWinInfo::multItemsArrayH, &DocWinInfo::bdesData,
    &DocWinInfo::fastScanInfoH, &DocWinInfo::newFastScanInfoH, &DocWinInfo::conflictFolderArrayH,
    &DocWinInfo::conflictFileArrayH, &DocWinInfo::conflictFolderChainH, &DocWinInfo::conflictFileChainAH,
    &DocWinInfo::conflictFileChainNH, &DocWinInfo::storedMultItemsRecords,
};

bool Failed(SharedMemBlock* block) { return ShmLoad(block->request.result) != 0; }

void SetFailure(SharedMemBlock* block, SInt32 result, SInt32 errNo) {
  ShmStore(block->request.result, result);
  ShmStore(block->request.errNo, errNo);
}

// One file parameter into a handle; false (logged) on failure.
bool ReadHandleParam(SharedMemBlock* block, UInt32 id, UInt32 index, Handle* out, const char* name) {
  if (GetShmFileParamHandle(block, kShmParamFileId, id, index, out) && !Failed(block)) return true;
  // A read that failed without leaving a code gets kShmParamNotFound and the parameter id, so that
  // callers looking only at request.result still see the failure.
  if (ShmLoad(block->request.result) == 0) SetFailure(block, kShmParamNotFound, SInt32(id));
  LogMessage(kLogClassError, "FSInterfaceRH:GetDocWinInfo: Couldn't get parameter ^v1, index ^1, error = ^2.",
             SInt32(index), ShmLoad(block->request.result));
  LogCStrings(name, nullptr, nullptr);
  *out = nullptr;
  return false;
}

// The per-entry references of a FolderSpec list.
bool ReadFolderSpecHandles(SharedMemBlock* block, UInt32 handleId, Handle list, const char* name) {
  // Whatever the words of the entries were, they are the application's.
  ClearFolderSpecPathHandles(list);
  const SInt32 count = FolderSpecCount(list);
  for (SInt32 i = 0; i < count; ++i) {
    Handle path = nullptr;
    // Entries are indexed from 0, while the single parameters use index 1. After a failure the
    // handles set so far stay in the list, which DisposeScanDocRecord releases with the record.
    if (!ReadHandleParam(block, handleId, UInt32(i), &path, name)) return false;
    SetFolderSpecPathHandle(list, i, path);
  }
  return true;
}

void SetConflictsFolderName(SharedMemBlock* block) {
  // Optional: without it the process's own name stays.
  Ptr name = GetShmParamPtr(block, CONFLICTS_FOLDER_NAME_ID, 1);
  const ShmParamEntry* entry = FindParamEntry(block, CONFLICTS_FOLDER_NAME_ID, 1);
  // The parameter is a 2-byte character count followed by 2 bytes per character, so a count of 3
  // needs at least 8 bytes. The count is checked against both the 255-character limit and the
  // bytes really sent before anything is copied.
  if (name != nullptr && entry != nullptr && entry->length >= 2) {
    UInt16 count = 0;
    std::memcpy(&count, name, 2);
    if (count <= 255 && entry->length >= 2u + count * 2u) {
      gConflictsFolderName.length = count;
      std::memcpy(gConflictsFolderName.unicode, name + 2, count * 2u);
    }
  }
  if (name != nullptr) DisposePtr(name);
  // Wipes the error of a failed optional read; GetDocWinInfo would otherwise stop on it.
  ShmStore(block->request.result, SInt32(0));
}

void SkipDebugPath(SharedMemBlock* block) {
  // The helper's debug log stays in its own folder: a folder named by the
  // application is never where root creates files.
  Handle path = nullptr;
  if (GetShmFileParamHandle(block, kShmParamFileId, DEBUG_LOG_PATH_ID, 1, &path) && path != nullptr)
    LogMessage(0, "FSInterfaceRH:GetDocWinInfo: the application's diagnostics folder is not used by the helper.");
  if (path != nullptr) DisposeHandle(path);
  // This parameter is optional as well, so its absence must not fail the request.
  ShmStore(block->request.result, SInt32(0));
}

void DisposeScanArrays(FolderScanContext* context) {
  if (context->folders != nullptr) DisposeFolderArray(&context->folders);
  if (context->files != nullptr) DisposeFileArray(&context->files);
}

}  // namespace

void ReadMultItemsFolderSpecs(SharedMemBlock* block, UInt32 fileId, Handle list) {
  ClearMultItemPathHandles(list);
  const UInt32 count = MultipleItemsPairCount(list);
  // The pairs came as raw bytes from the application, so the references and window values in them
  // mean nothing here. All pairs are cleared before the first path is read, so that an early
  // return leaves none of those values behind.
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(list, i);
    pair->refA = FSRef{};
    pair->refB = FSRef{};
    pair->windowRef1 = 0;
    pair->windowRef2 = 0;
  }
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(list, i);
    if (!GetShmFileParamHandle(block, fileId, MULT_ITEMS_A_ID, i, &pair->sideA.pathH) || Failed(block) ||
        !GetShmFileParamHandle(block, fileId, MULT_ITEMS_B_ID, i, &pair->sideB.pathH) || Failed(block)) {
      // Here errNo carries the number of the failing pair, counted from 0, instead of a parameter
      // id.
      if (ShmLoad(block->request.result) == 0) SetFailure(block, kShmParamNotFound, SInt32(i));
      LogMessage(kLogClassError, "FSInterfaceRH:ReadMultItemsFolderSpecs: Couldn't get pair ^1, error = ^2.",
                 SInt32(i), ShmLoad(block->request.result));
      return;
    }
  }
}

// Fills refA and refB of the pairs by looking up side 1 and side 2, and gives up at the first one
// that fails. The catalog info and name are scratch space that nobody reads afterwards. A list
// without pairs gives true.
Boolean ResolveMultipleItemPairs(Handle list) {
  const UInt32 count = MultipleItemsPairCount(list);
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(list, i);
    FSCatalogInfo info{};
    HFSUniStr255 name{};
    if (!ResolvePairItem(pair, 1, &pair->refA, &info, &name) || !ResolvePairItem(pair, 2, &pair->refB, &info, &name))
      return false;
  }
  return true;
}

// Gives back the unused tail of the file array. With 100 slots allocated and 40 filled, the block
// shrinks from room for 101 records to room for 41, plus the header.
void TrimFileArray(FileArray* files) {
  if (files == nullptr || files->block == nullptr) return;
  FileArrayHeader* h = FileHeader(files);
  constexpr size_t kRecord = sizeof(FileRecord), kHeader = sizeof(FileArrayHeader);
  // The records in use and the end slot after them.
  const auto bytes = [&](SInt32 records) { return kHeader + kRecord * (size_t(records) + 1); };
  // faResizeMem gets the address of the block pointer and may move the block, so the header is
  // fetched again afterwards and h must not be used any more. If the resize fails, the old total
  // stays and still matches the block.
  if (h->totalFileArrayEntries > h->filledFileEntries && h->filledFileEntries >= 0 &&
      faResizeMem(&files->block, bytes(h->totalFileArrayEntries), bytes(h->filledFileEntries)))
    FileHeader(files)->totalFileArrayEntries = FileHeader(files)->filledFileEntries;
  files->chainA.TrimLast();
  files->chainB.TrimLast();
}

// Has to run as soon as the record's bytes have been read: the handles in them are addresses of
// the application's process, and DisposeScanDocRecord would try to free them here. The four fields
// set by name are cleared but have no part in that disposal.
void InitScanDocRecord(DocWinInfo* doc) {
  for (Handle DocWinInfo::*field : kRecordHandles) doc->*field = nullptr;
  doc->docWindow = nullptr;
  doc->syncFolderInfoH = nullptr;
  doc->syncFileInfoH = nullptr;
  doc->keptWendralInfo = nullptr;
}

void DisposeScanDocRecord(FolderScanContext* context) {
  DocWinInfo* doc = context->docWinInfo;
  if (doc == nullptr) return;
  DisposeMultipleItems(&doc->multItemsArrayH);
  // Lists with a handleId own a path handle per entry, so they go through DisposeFolderSpecList
  // before the plain loop below. Setting the field to null keeps that loop from disposing of the
  // same list again.
  for (const ScanListParam& p : kScanListParams) {
    if (p.handleId != 0) {
      DisposeFolderSpecList(doc->*(p.field));
      doc->*(p.field) = nullptr;
    }
  }
  for (Handle DocWinInfo::*field : kRecordHandles) {
    if (doc->*field != nullptr) DisposeHandle(doc->*field);
    doc->*field = nullptr;
  }
  delete doc;
  context->docWinInfo = nullptr;
}

void UpdateDebugLogFlags(SharedMemBlock* block) {
  const UInt32 flags = ShmLoad(block->loggingFlags);
  if (flags != gLoggingFlags.load()) (void)SetLoggingFlags(flags);
}

// Stops at the first required parameter that cannot be read. Whatever was stored in the context by
// then is the caller's to release. The parameter file is closed here only on success; after a
// failure CallFolderSearch closes it.
void GetDocWinInfo(SharedMemBlock* block, FolderScanContext* context) {
  ShmStore(block->request.result, SInt32(0));
  SetConflictsFolderName(block);
  UInt8 skip = 0;
  if (GetShmParamData(block, SKIP_ITERATOR_ERROR_ID, 1, &skip, 1)) {
    gSkipFolderIteratorError = skip != 0;
  } else {
    LogMessage(kLogClassError,
               "FSInterfaceRH:GetDocWinInfo: Couldn't get parameter with id = SKIP_ITERATOR_ERROR_ID, error = ^1.",
               ShmLoad(block->request.result));
  }
  if (Failed(block)) return;
  // The scan compares against the document's last sync, as the
  // application's own scan does.
  if (!GetShmParamData(block, DOC_LAST_SYNC_TIME_ID, 1, &context->lastSyncUTC, sizeof context->lastSyncUTC))
    return;
  UInt32 flags = 0;
  if (!GetShmParamData(block, FOLDER_SCAN_FLAGS_ID, 1, &flags, sizeof flags)) return;
  // One word carries two options. The first belongs to this scan's context; the second goes into a
  // global, which keeps its value until the next request sets it.
  context->copyOpenFiles = (flags & kScanFlagCopyOpenFiles) != 0 ? 1 : 0;
  gFindVolumesByName = (flags & kScanFlagVolumesByName) != 0 ? 1 : 0;

  // The unique_ptr owns the record until its handles have been cleared. Only then does the context
  // get it, so DisposeScanDocRecord does not meet a record that still holds the application's
  // handles.
  auto doc = std::make_unique<DocWinInfo>();
  GetShmFileParamData(block, kShmParamFileId, DOC_WIN_INFO_ID, 1, doc.get(), sizeof(DocWinInfo));
  if (Failed(block)) return;
  InitScanDocRecord(doc.get());
  context->docWinInfo = doc.release();
  DocWinInfo* d = context->docWinInfo;

  if (!ReadHandleParam(block, FOLDER_A_PATH_ID, 1, &d->folderPathA, "APTH") ||
      !ReadHandleParam(block, FOLDER_B_PATH_ID, 1, &d->folderPathB, "BPTH"))
    return;
  // The fast scan data is optional: when it cannot be read, the handle stays null, the error is
  // wiped and the scan goes on without it.
  if ((d->fastScanFlags & 1) != 0) {
    if (!GetShmFileParamHandle(block, kShmParamFileId, FAST_SCAN_INFO_ID, 1, &d->fastScanInfoH))
      d->fastScanInfoH = nullptr;
    ShmStore(block->request.result, SInt32(0));
  }
  if (d->syncMultipleItems != 0) {
    if (!ReadHandleParam(block, MULT_ITEMS_ID, 1, &d->multItemsArrayH, "MULT")) return;
    if (d->multItemsArrayH != nullptr) {
      ReadMultItemsFolderSpecs(block, kShmParamFileId, d->multItemsArrayH);
      if (Failed(block)) return;
    }
  }
  for (const ScanListParam& p : kScanListParams) {
    // Lists that ScanListTravels rules out stay null and are not asked for, since a failed read
    // would end the whole request.
    if (!ScanListTravels(d, p)) continue;
    if (!ReadHandleParam(block, p.id, 1, &(d->*(p.field)), p.name)) return;
    // The path handles inside such a list cannot travel with its bytes, so they come as separate
    // parameters and are put back entry by entry.
    if (p.handleId != 0 && d->*(p.field) != nullptr &&
        !ReadFolderSpecHandles(block, p.handleId, d->*(p.field), p.name))
      return;
  }
  SkipDebugPath(block);
  CloseShmParamFileRead(block, kShmParamFileId);
}

void WriteResultsToDisk(SharedMemBlock* block, FolderScanContext* context) {
  FolderScanResult r{};
  // The counters have no names in the result, only positions, so a change of order here has to be
  // matched by the reader.
  const SInt32 counters[11] = {context->filesToCopy,       context->filesToDelete,    context->itemsToRename,
                               context->foldersToCreate,   context->foldersToDelete,  context->filesNotAccessible,
                               context->folderPermsToCopy, context->filePermsToCopy,  context->extAttrsToCopy,
                               context->aclsToCopy,        context->labelsToCopy};
  std::memcpy(r.counters, counters, sizeof counters);
  r.totalItems = context->totalItems;
  r.errType = context->errType;
  r.errNo = context->errNo;
  std::memcpy(r.totals, &context->totals, sizeof r.totals);
  PutShmParamData(block, FOLDER_SCAN_RESULT_ID, 1, &r, sizeof r);
  if (Failed(block)) return;
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (Failed(block)) return;
  if (context->errType != 0) {
    // Sends the length word and only the characters in use: a name of 5 characters takes 2 + 10 =
    // 12 bytes.
    PutShmParamFileData(block, kShmParamFileId, SEARCH_ERROR_NAME_ID, 1, &context->errItemName,
                        2u + context->errItemName.length * 2u);
    if (Failed(block)) {
      LogMessage(kLogClassError, "FSInterfaceRH:WriteResultsToDisk: ERROR ^1 search error name",
                 ShmLoad(block->request.result));
      return;
    }
  }
  PutShmParamFileHandle(block, kShmParamFileId, BAD_ITERATOR_PATH_ID, 1, context->badItemPath);
  if (Failed(block)) {
    LogMessage(kLogClassError,
               "FSInterfaceRH:WriteResultsToDisk: ERROR ^1 writing path of a folder with an iterator error",
               ShmLoad(block->request.result));
    return;
  }
  UInt32 sizes[2] = {0, 0};
  if (context->docWinInfo != nullptr) {
    sizes[0] = context->docWinInfo->lastFileArrayAllocSize;
    sizes[1] = context->docWinInfo->lastFolderArrayAllocSize;
  }
  PutShmParamData(block, ARRAY_ALLOC_SIZES_ID, 1, sizes, sizeof sizes);
  if (Failed(block)) return;
  // Pointers mean nothing in another process, so names are turned into offsets before the write.
  // From here on the arrays in this process hold offsets too; CallFolderSearch does nothing more
  // with them than dispose of them.
  if (context->folders != nullptr) ConvertFolderNamePtrsToOffsets(context->folders);
  if (!WriteFolderArrayHandle(block, FOLDER_ARRAY_ID, context->folders)) return;
  if (context->files != nullptr) ConvertFileNamePtrsToOffsets(context->files);
  if (!WriteFileArrayHandle(block, FILE_ARRAY_ID, context->files)) return;
  CloseShmParamFileWrite(block, kShmParamFileId);
}

void CallFolderSearch(SharedMemBlock* block) {
  if ((gLoggingFlags.load() & kLogEmptyDebugFileEveryRun) != 0) EmptyDebugFile();
  UpdateDebugLogFlags(block);
  DisposeKeptScanArrays();
  auto context = std::make_unique<FolderScanContext>();
  FolderScanContext* c = context.get();
  c->sysVersion = SInt32(ShmLoad(block->systemVersion));
  GetDocWinInfo(block, c);
  DocWinInfo* d = c->docWinInfo;
  // GetDocWinInfo can return early without an error code, for instance when a read returns false
  // and leaves the result at 0. The missing record then marks the failure, and errNo keeps its
  // value.
  if (!Failed(block) && d == nullptr) SetFailure(block, 2001, ShmLoad(block->request.errNo));
  if (Failed(block)) {
    // The parameters are of no further use; the result tells the application why.
    if (ShmParamFileReadOpen()) {
      // Both words are saved and put back around the close, so that nothing it stores there
      // replaces the reason for the failure.
      const SInt32 result = ShmLoad(block->request.result), errNo = ShmLoad(block->request.errNo);
      CloseShmParamFileRead(block, kShmParamFileId);
      SetFailure(block, result, errNo);
    }
    DisposeScanDocRecord(c);
    return;
  }
  UInt32 dirA = 0, dirB = 0;
  FSVolumeRefNum volA = 0, volB = 0;
  // The chain ends at the first lookup that fails. Results 101, 103 and 105 tell the three cases
  // apart; -43 is the value of fnfErr.
  if (!FindUniDirectory(d->folderPathA, d->volumeIDA, d->volCreateDateA, &dirA, &volA, &c->folderARef)) {
    LogMessage(kLogClassError, "FSInterfaceRH:CallFolderSearch: Couldn't find folder A.");
    SetFailure(block, 101, -43);
  } else if (!FindUniDirectory(d->folderPathB, d->volumeIDB, d->volCreateDateB, &dirB, &volB,
                               &c->folderBRef)) {
    LogMessage(kLogClassError, "FSInterfaceRH:CallFolderSearch: Couldn't find folder B.");
    SetFailure(block, 103, -43);
  } else if (d->syncMultipleItems != 0 && !ResolveMultipleItemPairs(d->multItemsArrayH)) {
    LogMessage(kLogClassError, "FSInterfaceRH:CallFolderSearch: Couldn't find some multiple items.");
    SetFailure(block, 105, -43);
  }
  if (Failed(block)) {
    DisposeScanDocRecord(c);
    return;
  }
  ShmScanCallbacks callbacks(block);
  // The callbacks object lives on this stack frame, so it has to be uninstalled before the
  // function returns; it is in place only while CheckFoldersRH runs.
  InstallScanCallbacks(&callbacks);
  const Boolean scanned = CheckFoldersRH(c, &c->folderARef, volA, dirA, &c->folderBRef, volB, dirB, d);
  InstallScanCallbacks(nullptr);
  // The arrays of a scan that failed or met an error are dropped, so incomplete lists are not
  // sent. The counters and the error still go out with the result.
  if (!scanned || c->errType != 0) DisposeScanArrays(c);
  else DisposeScanContextLists(c);
  if (c->folders != nullptr) CompactFolderArray(c->folders);
  TrimFileArray(c->files);
  if (c->errType == 0) {
    // Counted after the arrays were compacted and trimmed, and stored before WriteResultsToDisk,
    // which sends both numbers back to the application.
    d->lastFileArrayAllocSize = c->files != nullptr ? UInt32(FileHeader(c->files)->filledFileEntries) : 0;
    d->lastFolderArrayAllocSize = c->folders != nullptr ? UInt32(FolderHeader(c->folders)->count) : 0;
    LogMessage(kLogClassProgress, "FSInterfaceRH:WriteResultsToDisk: lastFileArrayAllocSize = ^1.",
               d->lastFileArrayAllocSize);
    LogMessage(kLogClassProgress, "FSInterfaceRH:WriteResultsToDisk: lastFolderArrayAllocSize = ^2.", 0,
               d->lastFolderArrayAllocSize);
  }
  // HelperShouldStopWaiting is true for a dead application and for a cancel alike, and the second
  // test singles out the first case. A cancelled scan still writes its results, because the
  // application is there to read them.
  if (HelperShouldStopWaiting() && ShmLoad(block->request.cancel) == 0) {
    // The application has gone: nobody reads the results, and the files of
    // the request are removed rather than left in the temp folder.
    LogMessage(kLogClassError, "FSInterfaceRH:CallFolderSearch: the application has gone, results dropped.");
    DeleteShmParamFile(block, kShmParamFileId);
  } else {
    WriteResultsToDisk(block, c);
  }
  DisposeScanArrays(c);
  DisposeScanDocRecord(c);
  if (c->badItemPath != nullptr) DisposeHandle(c->badItemPath);
  c->badItemPath = nullptr;
  // Comes after the files are written and the memory is released, since from this store on the
  // application may take the request as finished.
  ShmStore(block->request.done, UInt32(1));
}

// Ownership passes to the caller. Clearing the static keeps DisposeKeptScanArrays from freeing the
// same array later, and a second call gives null.
FolderArray* TakeKeptFolderArray() {
  FolderArray* f = gKeptFolders;
  gKeptFolders = nullptr;
  return f;
}

FileArray* TakeKeptFileArray() {
  FileArray* f = gKeptFiles;
  gKeptFiles = nullptr;
  return f;
}

// CallFolderSearch calls this before it builds new arrays, so that two sets are not held at once.
// An array that was already taken is null here and is skipped.
void DisposeKeptScanArrays() {
  if (gKeptFolders != nullptr) DisposeFolderArray(&gKeptFolders);
  if (gKeptFiles != nullptr) DisposeFileArray(&gKeptFiles);
}

// Makes CallFolderSearch reachable from the command poll. RunHelper calls this before the event
// loop starts, because a scan command that found no handler would simply be cleared.
void InstallScanService() { SetHelperCommandHandler(RH_CMD_FOLDER_SCAN, CallFolderSearch); }
