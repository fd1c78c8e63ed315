/*
 * Runs the application's half of a copy that the root helper carries out, with the shared block
 * and its parameter file as the channel. QueueFilesRemote writes the inputs and announces the
 * command last; GetCopyStatusRemote is then polled for progress and answers alias errors on the
 * way; GetRemoteSyncInfo collects the arrays afterwards. Errors travel in request.result, which is
 * cleared before new work and after handled failures so that an old code is not taken for a new
 * one.
 */
#include "RemoteCopy.h"

#include <cstring>
#include <memory>

#include "AppHooks.h"
#include "CopyRequestParams.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "MacMemory.h"
#include "RHComm.h"
#include "ScanRequestParams.h"
#include "ShmSupport.h"

namespace {

bool CopyFailed(SharedMemBlock* block) { return ShmLoad(block->request.result) != 0; }

}  // namespace

SharedMemBlock* QueueFilesRemote(FolderArray* folders, FileArray* files, CopyJob* job, SyncInfoArray** syncInfo) {
  *syncInfo = nullptr;
  SharedMemBlock* block = GetSharedMemPtr();
  if (block == nullptr) {
    LogMessage(kLogClassError, "MPCopyRemote:QueueFilesRemote: Connection to Root Helper app doesn't exist!");
    return nullptr;
  }
  // The tests below read this field, so a code left by an earlier request would stop the run at
  // once.
  ShmStore(block->request.result, SInt32(0));
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (CopyFailed(block)) {
    LogMessage(kLogClassError, "MPCopyRemote:QueueFilesRemote: Failed OpenShmParamFileForWrite, result = ^1, errNo = ^2.",
               ShmLoad(block->request.result), ShmLoad(block->request.errNo));
    return block;
  }
  auto globals = std::make_unique<GlobalsBlock>();
  // The struct is written out whole, padding included, so it is zeroed before the settings are
  // packed.
  std::memset(globals.get(), 0, sizeof(GlobalsBlock));
  PackGlobalsBlock(globals.get());
  Handle logPath = GetAppHooks().borrowLogWrite();
  PutShmParamFileHandle(block, kShmParamFileId, LOG_FILE_PATH_ID, 1, logPath);
  // The handle obtained from the hook is disposed of here, after the put has used it.
  if (logPath != nullptr) DisposeHandle(logPath);
  if (!CopyFailed(block))
    PutShmParamFileData(block, kShmParamFileId, GLOBALS_BLOCK_ID, 1, globals.get(), sizeof(GlobalsBlock));
  if (!CopyFailed(block)) PutShmParamFileData(block, kShmParamFileId, COPY_JOB_ID, 1, job, sizeof(CopyJob));
  if (CopyFailed(block)) return block;
  // Name pointers mean nothing in the helper's address space, so they become offsets before the
  // array is written.
  if (folders != nullptr) ConvertFolderNamePtrsToOffsets(folders);
  if (!WriteFolderArrayHandle(block, FOLDER_ARRAY_ID, folders)) return block;
  if (files != nullptr) ConvertFileNamePtrsToOffsets(files);
  if (!WriteFileArrayHandle(block, FILE_ARRAY_ID, files)) return block;
  CloseShmParamFileWrite(block, kShmParamFileId);
  if (!CopyFailed(block)) {
    // The status fields are reset before the announcement, because the helper may publish as soon
    // as it sees the command.
    std::memset(block->copyStatus, 0, kShmCopyStatusLength);
    ShmStore(block->statusSeqSeen, UInt32(0));
    ShmStore(block->statusFlags, UInt32(0));
    ShmStore(block->copyControl, UInt32(0));
    AnnounceShmCommand(block, RH_CMD_QUEUE_FILES);
  }
  return block;
}

void GetCopyStatusRemote(RemoteCopyRecord* record, CopyStatus* status, UInt32* flags) {
  *flags = 0;
  SharedMemBlock* block = record->block;
  if (block == nullptr) return;
  // Nothing to take when the start number was already seen, or when start and end differ because a
  // publication is being written.
  if (ShmLoad(block->statusSeqStart) == ShmLoad(block->statusSeqSeen) ||
      ShmLoad(block->statusSeqStart) != ShmLoad(block->statusSeqEnd))
    return;
  // Flags are cleared from the block as they are taken, so those from a torn read must be kept. If
  // 0x01 was carried and two failed attempts take 0x02, then 0x03 is carried to the next call.
  UInt32 taken = record->carriedFlags;
  bool good = false;
  for (int attempt = 0; attempt < 2 && !good; ++attempt) {
    const UInt32 seq = ShmLoad(block->statusSeqStart);
    taken |= ShmFetchAndClear(block->statusFlags);
    std::memcpy(status, block->copyStatus, sizeof *status);
    // The copy counts only if both numbers still equal the one read before it. With seq 7, a start
    // of 8 afterwards means the bytes may be mixed, and the second attempt copies again.
    if (ShmLoad(block->statusSeqStart) == seq && ShmLoad(block->statusSeqEnd) == seq) {
      ShmStore(block->statusSeqSeen, seq);
      good = true;
    }
  }
  if (!good) {
    record->carriedFlags = taken;
    return;
  }
  record->carriedFlags = 0;
  *flags = taken;
  if ((taken & 0x80) != 0) {
    // A copy error about an alias: the helper waits for the answer.
    ShmClearBits(block->statusFlags, 0x80);
    *flags &= ~UInt32(0x80);
    SInt32 code = 0, messageId = 0;
    Handle path = nullptr;
    Boolean isFile = false;
    GetCopyErrorsRemote(record, &code, &messageId, &path, &isFile);
    UInt8 answer = GetAppHooks().copyErrorDialog(code, messageId, path, true);
    // An answer outside cancel, skip and retry, such as 0, becomes cancel, so the waiting helper
    // gets a code it can act on.
    if (answer < kCopyControlCancel || answer > kCopyControlRetry) answer = kCopyControlCancel;
    if (path != nullptr) DisposeHandle(path);
    ShmStore(block->copyControl, UInt32(answer));
  }
}

// Needs a record with a block; it is not tested here. The caller owns the returned path handle.
void GetCopyErrorsRemote(RemoteCopyRecord* record, SInt32* code, SInt32* messageId, Handle* path,
                         Boolean* isFile) {
  SharedMemBlock* block = record->block;
  *code = ShmLoad(block->copyError.code);
  *messageId = ShmLoad(block->copyError.messageId);
  *path = nullptr;
  if (!GetShmFileParamHandle(block, kShmParamFileId, COPY_ERROR_PATH_ID, 1, path)) {
    LogMessage(kLogClassError, "MPCopyRemote:GetCopyErrorsRemote: Couldn't get file param handle for error path!");
    *path = nullptr;
  }
  CloseShmParamFileRead(block, kShmParamFileId);
  // A path that couldn't be read must not look like a failed run to RemoteCopyFailedToStart, which
  // reads the same field.
  ShmStore(block->request.result, SInt32(0));
  *isFile = ShmLoad(block->copyError.isFile) != 0;
}

SyncInfoArray* GetRemoteSyncInfo(RemoteCopyRecord* record, FolderArray** folders) {
  *folders = nullptr;
  SharedMemBlock* block = record->block;
  if (block == nullptr) return nullptr;
  ShmStore(block->request.result, SInt32(0));
  SyncInfoArray* info = nullptr;
  if (!ReadSyncInfoArrayHandle(block, SYNC_INFO_ARRAY_ID, &info) || info == nullptr) {
    const SInt32 result = ShmLoad(block->request.result);
    // A missing parameter just means there is no sync info, so it is not logged as an error.
    if (result != 0 && result != kShmParamNotFound) {
      LogMessage(kLogClassError,
                 "MPCopyRemote:GetRemoteSyncInfo: ERROR ^1, couldn't get file param handle for sync info handle!",
                 result);
      CloseShmParamFileRead(block, kShmParamFileId);
    }
    ShmStore(block->request.result, SInt32(0));
    return nullptr;
  }
  ConvertSyncInfoNameOffsetsToPtrs(info);
  if (!ReadFolderArrayHandle(block, FOLDER_ARRAY_ID, folders) || *folders == nullptr) {
    LogMessage(kLogClassError, "MPCopyRemote:GetRemoteSyncInfo: Couldn't find param for folder array handle!");
    // The two arrays are delivered together or not at all, so the sync info is given up when the
    // folders are missing.
    DisposeSyncInfo(&info);
    CloseShmParamFileRead(block, kShmParamFileId);
    ShmStore(block->request.result, SInt32(0));
    *folders = nullptr;
    return nullptr;
  }
  ConvertFolderNameOffsetsToPtrs(*folders);
  CloseShmParamFileRead(block, kShmParamFileId);
  return info;
}

// There is one slot, so a new code replaces an earlier one not yet read. Without a block the code
// is dropped.
void SetRemoteCopyControl(RemoteCopyRecord* record, UInt32 code) {
  if (record->block != nullptr) ShmStore(record->block->copyControl, code);
}

// Without a block this is true with *result 0. A request that is done with result 0 has not
// failed, and one not yet done gives false.
bool RemoteCopyFailedToStart(RemoteCopyRecord* record, SInt32* result) {
  *result = 0;
  if (record->block == nullptr) return true;
  if (ShmLoad(record->block->request.done) == 0) return false;
  *result = ShmLoad(record->block->request.result);
  return *result != 0;
}
