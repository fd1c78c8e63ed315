// The write task: takes the read task's messages, writes each file into a
// temporary file beside its destination and hands it to the finishing step.
//
// Runs on the write task only, except SetCopyWriteError's published fields,
// which the caller's thread reads once copyErrorFlags says so.
#include <cstring>

#include "CreatedFiles.h"
#include "EndOfRun.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "KeptFolders.h"
#include "MPArchiveEngine.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"

namespace {

// Step 1 of a pass: control messages. True when the task is to end.
Boolean WriteControlPhase(MPCopyContext* ctx) {
  Duration limit = ctx->writeTempRetry ? kDurationForever : kDurationImmediate;
  do {
    void* p1 = nullptr;
    const OSStatus err = MPWaitOnQueue(ctx->writeControlQueue, &p1, nullptr, nullptr, limit);
    if (err) {
      if (err != kMPTimeoutErr) {
        LogMessage(kLogClassError, "MPCopy:WriteTask: UNEXPECTED error ^1 from 'MPWaitOnQueue' on 'writeControlQueue'.", err);
        if (err == kMPDeletedErr || err == kMPInvalidIDErr) return true;
      }
      if (!ctx->writeTaskPaused) return false;
      continue;
    }
    switch (FromParam(p1)) {
      case kRetryLastFileMessage:
        ctx->writeTempRetry = 0;
        ctx->writeErrorCode = 0;
        ctx->writeErrorType = 0;
        DoFileWriteIsDone(ctx);
        ctx->writeTaskPaused = 0;
        break;
      case kSkipLastFileMessage:
        ctx->writeTempRetry = 0;
        ctx->writeErrorCode = 0;
        ctx->writeErrorType = 0;
        StopWritingCurrentFile(ctx);
        RestoreWriteParentWriteMode(ctx);
        ctx->writeTaskPaused = 0;
        break;
      case kDeleteTempFileMessage:
        StopWritingCurrentFile(ctx);
        RestoreWriteParentWriteMode(ctx);
        ctx->writeTempRetry = 0;
        ctx->writeTaskPaused = 1;
        limit = kDurationForever;
        break;
      case kPauseCopyMessage:
        ctx->writeTaskPaused = 1;
        limit = kDurationForever;
        break;
      case kStopCopyMessage:
        StopWritingCurrentFile(ctx);
        RestoreWriteParentWriteMode(ctx);
        ctx->copyStopped = 1;
        ctx->writeTaskPaused = 1;
        ctx->writeTaskDone = 1;
        // A read task waiting for its piece to be written must not wait on.
        if (ctx->waitForWrite) PostReadMessage(ctx, WRITE_COMPLETE_MSG, 0, 0);
        return true;
      default:  // 'rsme' and anything else
        ctx->writeTaskPaused = 0;
        break;
    }
  } while (ctx->writeTaskPaused);
  return false;
}

void DoCopyingDone(MPCopyContext* ctx) {
  if (ctx->discardWrites) return;  // sent again after the restart
  WriteContextGroupFolderSizes(ctx);
  // End-of-run jobs of the write task, before it reports the queue done.
  // Where folder dates are kept, folders the read task created carry marks
  // too (it counts nothing in folderDatesPending, which is this task's).
  if (ctx->folderDatesPending || ctx->keepFolderDates) DoSetFolderDates(ctx);
  if (ctx->deleteEmptySourceFolders) DeleteEmptySourceFolders(ctx);
  ctx->waitingForSpace = 1;
  ctx->readTaskDone = 1;
  ctx->endPhase = 1;
  ctx->writeTaskDone = 1;
  if (LoggingDetails())
    LogMessage(kLogFileCopyingDetails, "MPCopy:WriteTask: Received 'COPYING_DONE_MSG' msg, exiting WriteTask, ^k1");
}

// The read task starts again after the answer that posted restart number
// `restart`. A restart posted before the write error that set discardWrites
// answered an earlier error: what follows it was sent before this error
// stopped the read task, and is given up until the restart that answers it.
void DoResumeWriting(MPCopyContext* ctx, UInt32 restart) {
  if (ctx->discardWrites && SInt32(restart - ctx->writeErrorRestarts.load()) <= 0) {
    LogMessage(kLogClassProgress, "MPCopy:WriteTask: restart ^1 was posted before the write error waiting for its answer, still discarding, ^k1",
               SInt32(restart));
    return;
  }
  ctx->writeErrorCode = 0;
  ctx->writeErrorType = 0;
  ctx->discardWrites = 0;
}

void HandleWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third) {
  switch (code) {
    case START_WRITING_FILE_MSG:
      ctx->backdateModDate = 0;
      DoStartWritingFile(ctx, second);
      break;
    case OPEN_NEXT_FORK_MSG: DoOpenNextForkForWrite(ctx, second, third); break;
    case WRITE_FILE_DATA_MSG: DoWriteFork(ctx, second, third); break;
    case FILE_IS_DONE_ALIAS_MSG:
      ctx->backdateModDate = 1;
      DoFileWriteIsDone(ctx);
      break;
    case FILE_IS_DONE_MSG: DoFileWriteIsDone(ctx); break;
    case STOP_WRITING_CURRENT_FILE_MSG: StopWritingCurrentFile(ctx); break;
    case RESUME_WRITING_MSG: DoResumeWriting(ctx, UInt32(second)); break;
    case COPYING_DONE_MSG: DoCopyingDone(ctx); break;
    case DELETE_EX_FILES_MSG: DoDeleteExtraneousFiles(ctx, second); break;
    case UPDATE_DYLD_CACHE_MSG: WriteTaskUpdateDyldCache(ctx, second); break;
    case NEW_GROUP_FOLDER_MSG:
    case RECORD_MOVE_TO_ARCHIVE_MSG: HandleArchiveWriteMessage(ctx, code, second, third); break;
    case START_COPYING_FILE_XATTRS:
    case START_WRITING_FILE_XATTRS:
    case WRITE_XATTR_KEYS_MSG: HandleXattrWriteMessage(ctx, code, second, third); break;
    default:
      LogMessage(kLogClassError, "MPCopy:WriteTask: received BOGUS message ^x1", code);
      break;
  }
}

}  // namespace

void WriteTaskStep(MPCopyContext* ctx) {
  if (WriteControlPhase(ctx)) return;
  void* p1 = nullptr;
  void* p2 = nullptr;
  void* p3 = nullptr;
  if (MPWaitOnQueue(ctx->writeMessageQueue, &p1, &p2, &p3, 20) != noErr) {
    // Nothing came: what the read task holds back is taken now.
    FlushWriteMessages(ctx);
    return;
  }
  HandleWriteMessage(ctx, FromParam(p1), SInt32(FromParam(p2)), SInt32(FromParam(p3)));
  // Counted down once handled: at 0 the read task knows that whatever it
  // posted has been written or has failed.
  ctx->writeMsgPending.fetch_sub(1);
}

OSStatus WriteTask(void* param) {
  auto* ctx = static_cast<MPCopyContext*>(param);
  ctx->writeTaskDone = 0;
  {
    // Each temporary file is opened for its data right after it is made;
    // the folders written in stay open for the run.
    FSKeepCreatedFileOpen keepCreated;
    FSKeepFolderDescriptors keepFolders;
    while (!ctx->writeTaskDone) WriteTaskStep(ctx);
  }
  if (ctx->writeTerminationQueue) {
    if (OSStatus err = MPNotifyQueue(ctx->writeTerminationQueue, nullptr, nullptr, nullptr))
      LogMessage(kLogClassError, "MPCopy:WriteTask: error ^1 from 'MPNotifyQueue(copyPtr->writeTerminationQueue)' !", err);
  }
  return noErr;
}

void ReleaseBufferMemory(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (SInt64(offset) + length > ctx->copyBufferSize)
    LogMessage(kLogClassError, "MPCopy:ReleaseBufferMemory: WRITE BUFFER RELEASE ERROR - buf offset = ^1, data len = ^2, copyBufferSize = ^3",
               offset, length, ctx->copyBufferSize);
  PostReadMessage(ctx, RELEASE_BUFFER_MEMORY, UInt32(offset), UInt32(length));
}

void PostReadMessage(MPCopyContext* ctx, UInt32 code, UInt32 second, UInt32 third) {
  if (OSStatus err = MPNotifyQueue(ctx->readMessageQueue, ToParam(code), ToParam(second),
                                   ToParam(third)))
    LogMessage(kLogClassError, "MPCopy:ReleaseBufferMemory: error ^1 from 'MPNotifyQueue(RELEASE_BUFFER_MEMORY)' !", err);
}

void DoWriteForkIsDone(MPCopyContext* ctx) {
  if (ctx->writeForkRef != 0) {
    if (OSErr err = FSCloseFork(ctx->writeForkRef))
      LogMessage(kLogClassError, "MPCopy:DoWriteForkIsDone: error ^1 closing fork!", err);
  }
  ctx->writeForkRef = 0;
  ctx->forkBytesWritten = 0;
}

void DoDeleteTempFile(MPCopyContext* ctx) {
  if (!ctx->tempFileCreated) return;
  if (OSErr err = FSDeleteObject(&ctx->tempFileRef))
    LogMessage(kLogClassError, "MPCopy:DoDeleteTempFile: ERROR ^1 deleting temp file !", err);
  ctx->tempFileCreated = 0;
}

void StopWritingCurrentFile(MPCopyContext* ctx) {
  DoWriteForkIsDone(ctx);
  DoDeleteTempFile(ctx);
  ctx->writePathBuffer[0] = '\0';  // attributes still on their way have no item now
}

void SetCopyWriteError(MPCopyContext* ctx, OSErr error, SInt32 kind, const FSRef* item,
                       const HFSUniStr255* name) {
  WriteContextGroupFolderSizes(ctx);
  if (ctx->parentChanges) RestoreWriteParentWriteMode(ctx);
  if (error == -1425) {
    LogMessage(kLogClassError, "MPCopy:SetCopyWriteError: WRITE ERROR = ^1, but we'll report it as 'disk is full' (-34).", error);
    error = dskFulErr;
  }
  AnnotatedLock posting(ctx->errorPostLock);
  const UInt32 old = ctx->copyErrorFlags.fetch_or(kCopyErrorPosted);
  const Boolean pending = (old & kCopyErrorPosted) != 0;
  if (pending) {
    LogMessage(kLogClassError, "MPCopy:SetCopyWriteError: read error already occurred, so we're noting a pending write error.");
  } else {
    ctx->postedError = 4;
    ctx->errorPostings.fetch_add(1);
  }
  if (kind == 'k') {
    ctx->writeTempRetry = 1;
  } else {
    ctx->discardWrites = 1;
    ctx->writeErrorRestarts = ctx->restartsPosted.load();
    if (!pending) {
      LogMessage(kLogClassProgress, "MPCopy:SetCopyWriteError: Sending kWriteErrorMessage to readControlQueue to stop the read task.");
      if (OSStatus err = MPNotifyQueue(ctx->readControlQueue, ToParam(kWriteErrorMessage), nullptr,
                                       nullptr))
        LogMessage(kLogClassError, "MPCopy:SetCopyWriteError: error ^1 from 'MPNotifyQueue(kWriteErrorMessage)' !", err);
    }
    StopWritingCurrentFile(ctx);
  }
  ctx->writeErrorIndex = SInt32(ctx->writeFileDescription.queueIndex);
  ctx->writeErrorCode = error;
  ctx->writeErrorType = kind;
  if (name) CopyUniStr(name, &ctx->writeErrorName);
  else ctx->writeErrorName.length = 0;
  ctx->writeErrorRefValid = 0;
  if (item) {
    ctx->writeErrorRef = *item;
    ctx->writeErrorRefValid = 1;
  }
  // Published last: the caller reads the fields above once it sees this.
  if (pending) ctx->pendingWriteError = 1;
  else ctx->copyErrorFlags.fetch_or(kCopyErrorIsWrite);
}
