/*
 * Sends the helper's questions to the application through the shared block and counts the scan's
 * progress there. A question's path and error code go into the parameter file first; then the old
 * answer is cleared, the question kind is set and the helper polls for a reply. ShmScanCallbacks
 * turns the scanner's calls into such questions or into counters. The alias copy error takes
 * another way: it is published with the copy status and answered in copyControl. Both waits end
 * with a stop answer when HelperShouldStopWaiting says so.
 */
#include "ShmCallbacks.h"

#include <unistd.h>

#include "DebugLog.h"
#include "FolderPath.h"
#include "MPCopyLog.h"
#include "MacMemory.h"
#include "RHSupport.h"
#include "ScanRequestParams.h"
#include "ShmSupport.h"

namespace {

constexpr UInt32 kCopyErrorPathId = FourCC("errp");

// Writes the question's parameters; false (logged with `who`) when they
// cannot be written.
bool WriteQuestion(SharedMemBlock* block, Handle path, SInt32 error, const char* openFailed,
                   const char* putFailed) {
  RemoveShmParam(block, UI_PATH_ID, 1);
  RemoveShmParam(block, UI_ERROR_ID, 1);
  // The parameter calls report through request.result, so it is zeroed after the removals; a value
  // they left there would look like a failed open.
  ShmStore(block->request.result, SInt32(0));
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (ShmLoad(block->request.result) != 0) {
    LogMessage(kLogClassError, openFailed, ShmLoad(block->request.result));
    return false;
  }
  PutShmParamFileHandle(block, kShmParamFileId, UI_PATH_ID, 1, path);
  if (ShmLoad(block->request.result) == 0)
    PutShmParamFileData(block, kShmParamFileId, UI_ERROR_ID, 1, &error, sizeof error);
  if (ShmLoad(block->request.result) != 0) {
    LogMessage(kLogClassError, putFailed, ShmLoad(block->request.result));
    CloseShmParamFileWrite(block, kShmParamFileId);
    return false;
  }
  CloseShmParamFileWrite(block, kShmParamFileId);
  // The result is read again after the close, so an error reported while closing also counts as
  // not written.
  return ShmLoad(block->request.result) == 0;
}

UInt32 Ask(SharedMemBlock* block, UInt32 kind) {
  // The answer is cleared before the kind is set. The other way round, a quick reply could be
  // wiped out; with no clearing, the previous answer would end the wait at once.
  ShmStore(block->request.userAnswer, UInt32(0));
  ShmStore(block->request.userInteractionRequired, kind);
  return WaitForCallbackAnswer(block);
}

}  // namespace

UInt32 WaitForCallbackAnswer(SharedMemBlock* block) {
  UInt32 answer = 0;
  while ((answer = ShmLoad(block->request.userAnswer)) == 0) {
    // Tested just while no answer is there, so an answer already given wins over a cancel.
    if (HelperShouldStopWaiting()) {
      LogMessage(kLogClassError, "ShmCallbacks:WaitForCallbackAnswer: nobody answers, stopping.");
      answer = kShmStopAnswer;
      break;
    }
    usleep(100000);
  }
  ShmStore(block->request.userInteractionRequired, UInt32(0));
  return answer;
}

UInt16 HandleAliasWithinTopFolder(SharedMemBlock* block, UInt32 kind, const FSRef* item, SInt32 error) {
  UniPathHandle path = nullptr;
  if (MakeUniPath(item, &path) != noErr) path = nullptr;
  const bool written =
      WriteQuestion(block, path, error, "ShmCallbacks:HandleAliasWithinTopFolder: ERROR ^1 from 'OpenShmParamFileForWrite'.",
                    "ShmCallbacks:HandleAliasWithinTopFolder: ERROR ^1 from 'PutShmParamFileHandle'.");
  if (path != nullptr) DisposeHandle(path);
  if (!written) return kShmStopAnswer;
  // The upper half is cut off: 0x10002 comes back as 2.
  return UInt16(Ask(block, kind) & 0xFFFF);
}

SInt16 HandleCantFindFolderRH(SharedMemBlock* block, Boolean firstFlag, Boolean secondFlag,
                              const FolderSpec* entry) {
  UInt32 kind = kAskCantFindFolder;
  if (firstFlag) kind = kAskCantFindCopyFolder;
  // This test comes last and overrides the one before: a copy list's missing file has both flags
  // set and goes from 4 to 6.
  if (secondFlag) kind = firstFlag ? kAskCantFindCopyFile : kAskCantFindFile;
  UniPathHandle path = entry != nullptr ? MakeUniPathFromFolderPath(entry->pathH) : nullptr;
  const bool written =
      WriteQuestion(block, path, 1, "ShmCallbacks:HandleCantFindFolder: ERROR ^1 from 'OpenShmParamFileForWrite'.",
                    "ShmCallbacks:HandleCantFindFolder: ERROR ^1 from 'PutShmParamFileHandle'.");
  if (path != nullptr) DisposeHandle(path);
  // The answer is awaited but not used; the caller gets 1 even when the question could not be
  // written.
  if (written) (void)Ask(block, kind);
  return 1;
}

SInt32 ShowAliasCopyErrorRH(SharedMemBlock* block, OSErr error, const FSRef* parent, const HFSUniStr255* name) {
  Boolean isFile = false;
  Handle path = MakeItemPathText(true, parent, name, &isFile);
  ShmStore(block->request.result, SInt32(0));
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (ShmLoad(block->request.result) != 0) {
    LogMessage(kLogClassError, "ShmCallbacks:ShowAliasCopyError: Couldn't open param file for write, error = ^1.",
               ShmLoad(block->request.result));
  } else {
    RemoveShmParam(block, kCopyErrorPathId, 1);
    ShmStore(block->request.result, SInt32(0));
    PutShmParamFileHandle(block, kShmParamFileId, kCopyErrorPathId, 1, path);
    if (ShmLoad(block->request.result) != 0)
      LogMessage(kLogClassError, "ShmCallbacks:ShowAliasCopyError: Couldn't write COPY_ERROR_PATH_ID param, error = ^1.",
                 ShmLoad(block->request.result));
    CloseShmParamFileWrite(block, kShmParamFileId);
  }
  // A path that could not be stored does not stop the question, so its error is cleared here
  // instead of staying in the request's result.
  ShmStore(block->request.result, SInt32(0));
  if (path != nullptr) DisposeHandle(path);
  // The copy loop's publication is open: complete it as the question.
  ShmStore(block->statusSeqStart, ShmLoad(block->statusSeqEnd) + 1);
  ShmStore(block->copyError.isFile, UInt32(1));
  ShmStore(block->copyError.code, SInt32(error));
  ShmStore(block->copyError.messageId, SInt32(1001));
  ShmStore(block->copyControl, UInt32(100));
  ShmOr(block->statusFlags, 0x80);
  ShmStore(block->statusSeqEnd, ShmLoad(block->statusSeqStart));
  // 100 stands for "not answered yet". It is stored before the end number completes the question,
  // so a reply given at once is not overwritten.
  UInt32 answer = 100;
  while ((answer = ShmLoad(block->copyControl)) == 100) {
    if (HelperShouldStopWaiting()) {
      LogMessage(kLogClassError, "ShmCallbacks:ShowAliasCopyError: nobody answers, stopping.");
      answer = 4;
      break;
    }
    usleep(100000);
  }
  ShmStore(block->copyControl, UInt32(0));
  // Open again for the copy loop, which goes on filling the status.
  ShmStore(block->statusSeqStart, ShmLoad(block->statusSeqStart) + 1);
  return SInt32(answer);
}

Boolean ShmScanCallbacks::IsScanCancelled() { return ShmLoad(block_->request.cancel) != 0; }

// Folders and files share one counter: from 0, two folders and five files show as 7.
void ShmScanCallbacks::CountScannedFolder() { ShmStore(block_->scannedCount, ShmLoad(block_->scannedCount) + 1); }

void ShmScanCallbacks::CountScannedFile() { ShmStore(block_->scannedCount, ShmLoad(block_->scannedCount) + 1); }

void ShmScanCallbacks::CountMatchedFolder() {
  ShmStore(block_->comparedCount, ShmLoad(block_->comparedCount) + 1);
}

SInt16 ShmScanCallbacks::AskAliasResolveError(const FSRef* alias, OSErr error) {
  return SInt16(HandleAliasWithinTopFolder(block_, kAskAliasResolveError, alias, SInt32(error)));
}

SInt16 ShmScanCallbacks::AskAliasWithinTopFolder(const FSRef* alias) {
  return SInt16(HandleAliasWithinTopFolder(block_, kAskAliasWithinTopFolder, alias, 0));
}

Boolean ShmScanCallbacks::AskFolderAlreadyScanned(const FSRef* folder) {
  // Answer 2 means true here. The stop answer is 2 as well, so a question that cannot be written
  // or is broken off also gives true.
  return HandleAliasWithinTopFolder(block_, kAskFolderAlreadyScanned, folder, 0) == 2;
}

SInt16 ShmScanCallbacks::HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) {
  return HandleCantFindFolderRH(block_, isCopyList, listKind == kFileListKind, entry);
}
