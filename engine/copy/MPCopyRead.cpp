// The read task: walks the operation queue, reads source forks into the
// ring and announces every piece to the write task.
//
// Runs on the read task only; see MPCopy.h for the fields it owns.
#include <chrono>
#include <cstring>
#include <thread>

#include "DebugLog.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "KeptFolders.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyReadSteps.h"

namespace {

// Messages queued for the write task beyond which a read task waiting for
// ring space naps instead of being woken by each release (see below).
constexpr SInt32 kBusyWriteQueue = 64;
constexpr auto kReleaseNap = std::chrono::milliseconds(1);
// How long an idle task waits for a control message before it takes the
// releases that came meanwhile (ms).
constexpr Duration kIdleWait = 20;

Boolean ReadErrorRecorded(const MPCopyContext* ctx) {
  return ctx->readErrorCode != 0 || ctx->readErrorType != 0;
}

// Tells the write task that reading starts again after the answer that
// carried restart number `restart`.
void SendResumeWritingMessage(MPCopyContext* ctx, UInt32 restart) {
  if (OSStatus err = PostWriteMessage(ctx, RESUME_WRITING_MSG, restart, 0))
    LogMessage(kLogClassError, "MPCopy:SendResumeWritingMessage: error ^1 from 'MPNotifyQueue(RESUME_WRITING_MSG)' !", err);
}

void DoStopReadCopying(MPCopyContext* ctx) {
  LogMessage(kLogClassProgress, "MPCopy:DoStopReadCopying: Stopping the read task, ^k1");
  CloseReadFork(ctx);
  if (OSStatus err = MPNotifyQueue(ctx->writeControlQueue, ToParam(kStopCopyMessage), nullptr,
                                   nullptr))
    LogMessage(kLogClassError, "MPCopy:DoStopReadCopying: ERROR ^1 from 'MPNotifyQueue' telling the write task to stop!", err);
}

// Step 1 of the loop: the control queue. True when the task is to end.
// With nothing to read (before the start and after the last element) the
// task waits here, so a start or a stop is taken at once; the releases that
// come meanwhile wait for the next pass.
Boolean ReadControlPhase(MPCopyContext* ctx) {
  for (;;) {
    Duration limit = kDurationImmediate;
    if (ReadErrorRecorded(ctx)) limit = kDurationForever;
    else if (ctx->readState == kReadStateDone) limit = kIdleWait;
    Boolean keepWaiting = true;
    while (keepWaiting) {
      void* p1 = nullptr;
      void* p2 = nullptr;
      void* p3 = nullptr;
      if (limit != kDurationImmediate) FlushWriteMessages(ctx);
      const OSStatus err = MPWaitOnQueue(ctx->readControlQueue, &p1, &p2, &p3, limit);
      if (err) {
        if (err != kMPTimeoutErr)
          LogMessage(kLogClassError, "MPCopy:ReadTask: UNEXPECTED error ^1 from 'MPWaitOnQueue' on 'readControlQueue'.", err);
        break;
      }
      switch (FromParam(p1)) {
        case kPauseCopyMessage:
          limit = kDurationForever;
          break;
        case kWriteErrorMessage:
          CloseReadFork(ctx);
          limit = kDurationForever;
          break;
        case kStartCopyMessage:
          ctx->readFileIndex = -1;
          ctx->readState = kReadStateNextElement;
          ctx->waitingForSpace = 0;
          keepWaiting = false;
          break;
        case kRestartCopyMessage:
          CloseReadFork(ctx);
          ctx->readFileIndex = SInt32(FromParam(p2));
          ctx->readState = kReadStateThisOperation;
          ctx->readErrorCode = 0;
          ctx->readErrorType = 0;
          ctx->restartsTaken = UInt32(FromParam(p3));
          SendResumeWritingMessage(ctx, ctx->restartsTaken);
          keepWaiting = false;
          break;
        case kStopCopyMessage:
          DoStopReadCopying(ctx);
          return true;
        default:  // 'rsme' and anything else
          keepWaiting = false;
          break;
      }
    }
    if (!ReadErrorRecorded(ctx)) return false;
  }
}

// Step 2: ring releases from the write task.
//
// Waiting for ring space while the write task has plenty queued, the task
// naps briefly and then takes every release that came meanwhile: a task
// blocked on the queue would be woken by each release, which costs the write
// task a wake-up per piece.
void ReadReleasePhase(MPCopyContext* ctx) {
  Duration limit = kDurationImmediate;
  // Space comes back only for pieces the write task has been sent.
  if (ctx->waitingForSpace) FlushWriteMessages(ctx);
  if (ctx->waitingForSpace && ctx->writeMsgPending.load() >= kBusyWriteQueue)
    std::this_thread::sleep_for(kReleaseNap);
  else if (ctx->waitingForSpace) limit = 50;
  for (;;) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    void* p3 = nullptr;
    if (MPWaitOnQueue(ctx->readMessageQueue, &p1, &p2, &p3, limit) != noErr) return;
    const UInt32 code = FromParam(p1);
    if (code == RELEASE_BUFFER_MEMORY) {
      ReleaseBufferChunk(ctx, SInt32(FromParam(p2)), SInt32(FromParam(p3)));
      ctx->waitingForSpace = 0;
    } else {
      LogMessage(kLogClassError, "MPCopy:ReadTask: UNKNOWN MESSAGE ^1 received on the read message queue!", code);
    }
    limit = kDurationImmediate;  // take what is waiting, then go on
  }
}

// The read task is in a run of file copies: the element it is on copies a
// file, and it has not reached the end of the queue.
Boolean CopyingFiles(const MPCopyContext* ctx) {
  if (ctx->readState == kReadStateDone) return false;
  const SInt32 op = ctx->opWord & OP_CODE_MASK;
  return op == COPY_FILE || op == ARCHIVE_FILE;
}

void RunReadState(MPCopyContext* ctx) {
  switch (ctx->readState) {
    case kReadStateThisOperation: DoThisOperation(ctx); break;
    case kReadStateNextElement:
      ctx->readFileIndex += 1;
      ctx->resetChangeRetries = 1;
      DoThisOperation(ctx);
      break;
    case kReadStateStartFile: DoStartCopyingFile(ctx); break;
    case kReadStateOpenFork: DoOpenNextForkForRead(ctx); break;
    case kReadStateReadFork: DoReadFork(ctx); break;
    case kReadStateFileDone: DoFileReadIsDone(ctx); break;
    case kReadStateLinkXAttrs: DoStartCopyingFileXAttrs(ctx); break;
    case kReadStateXAttrList: DoReadXAttrList(ctx); break;
    case kReadStateXAttrOneByOne: DoReadXAttrsOneByOne(ctx); break;
    default: break;
  }
}

}  // namespace

OSStatus ReadTask(void* param) {
  auto* ctx = static_cast<MPCopyContext*>(param);
  ctx->readTaskDone = 0;
  {
    // The folders read from and made stay open for the run.
    FSKeepFolderDescriptors keepFolders;
    ctx->holdWriteMessages = true;
    while (!ctx->readTaskDone) {
      if (ReadControlPhase(ctx)) break;
      ReadReleasePhase(ctx);
      if (ctx->waitingForSpace) continue;
      RunReadState(ctx);
      // The messages of consecutive file copies leave together; any other
      // element's work waits for nothing held.
      if (!CopyingFiles(ctx)) FlushWriteMessages(ctx);
    }
    FlushWriteMessages(ctx);
    ctx->holdWriteMessages = false;
    CloseReadFork(ctx);
  }
  if (OSStatus err = MPNotifyQueue(ctx->readTerminationQueue, nullptr, nullptr, nullptr))
    LogMessage(kLogClassError, "MPCopy:ReadTask: error ^1 from 'MPNotifyQueue(copyPtr->readTerminationQueue)' !", err);
  return noErr;
}

namespace {

// Ring bytes the held messages may keep from the write task: a larger
// piece leaves at once, with those before it.
constexpr UInt64 kHeldWriteBytes = 512 * 1024;

// The messages that carry one file to the write task, which may be held.
// Every other message (stop, resume, the end of the queue, the jobs of the
// other elements) leaves at once, with the held ones before it.
Boolean MayHoldWriteMessage(UInt32 code) {
  switch (code) {
    case START_WRITING_FILE_MSG:
    case OPEN_NEXT_FORK_MSG:
    case WRITE_FILE_DATA_MSG:
    case FILE_IS_DONE_MSG:
    case FILE_IS_DONE_ALIAS_MSG:
    case START_COPYING_FILE_XATTRS:
    case START_WRITING_FILE_XATTRS:
    case WRITE_XATTR_KEYS_MSG:
      return true;
    default:
      return false;
  }
}

OSStatus NotifyWriteQueue(MPCopyContext* ctx, UInt32 code, UInt32 second, UInt32 third) {
  const OSStatus err =
      MPNotifyQueue(ctx->writeMessageQueue, ToParam(code), ToParam(second), ToParam(third));
  if (err) ctx->writeMsgPending.fetch_sub(1);
  return err;
}

// Posts the held messages in order. Under heldWriteLock, so that no other
// message overtakes them.
void PostHeldWriteMessages(MPCopyContext* ctx) REQUIRES(ctx->heldWriteLock) {
  const SInt32 count = ctx->heldWriteCount;
  ctx->heldWriteCount = 0;
  ctx->heldWriteBytes = 0;
  for (SInt32 i = 0; i < count; ++i) {
    const HeldWriteMessage& m = ctx->heldWriteMessages[i];
    if (OSStatus err = NotifyWriteQueue(ctx, m.code, m.second, m.third))
      LogMessage(kLogClassError, "MPCopy:ReadTask: error ^1 from 'MPNotifyQueue' posting write message ^2 !",
                 err, m.code);
  }
}

}  // namespace

OSStatus PostWriteMessage(MPCopyContext* ctx, UInt32 code, UInt32 second, UInt32 third) {
  ctx->writeMsgPending.fetch_add(1);
  AnnotatedLock held(ctx->heldWriteLock);
  if (!ctx->holdWriteMessages || !MayHoldWriteMessage(code)) {
    PostHeldWriteMessages(ctx);
    return NotifyWriteQueue(ctx, code, second, third);
  }
  ctx->heldWriteMessages[ctx->heldWriteCount++] = {code, second, third};
  if (code != FILE_IS_DONE_MSG && code != FILE_IS_DONE_ALIAS_MSG &&
      code != START_WRITING_FILE_XATTRS)
    ctx->heldWriteBytes += third;  // the payload's length
  if (ctx->heldWriteCount == kHeldWriteMessages || ctx->heldWriteBytes >= kHeldWriteBytes)
    PostHeldWriteMessages(ctx);
  return noErr;
}

void FlushWriteMessages(MPCopyContext* ctx) {
  AnnotatedLock held(ctx->heldWriteLock);
  PostHeldWriteMessages(ctx);
}

void CloseReadFork(MPCopyContext* ctx) {
  if (ctx->readForkRef == 0) return;
  if (OSErr err = FSCloseFork(ctx->readForkRef))
    LogMessage(kLogClassError, "MPCopy:CloseReadFork: error ^1 closing fork!", err);
  ctx->readForkRef = 0;
}

void SetCopyReadError(MPCopyContext* ctx, OSErr code, SInt32 message, const FSRef* ref,
                      const HFSUniStr255* name) {
  AnnotatedLock posting(ctx->errorPostLock);
  if (ctx->restartsPosted != ctx->restartsTaken) {
    // An error was answered and its restart waits on the control queue: this
    // task is past the restart's element and reads this one again after it
    // (the element skipped is the failing one itself). Posting this failure
    // now would leave it posted while the task reads on from the restart,
    // and its answer would then move the task past elements it has not read.
    LogMessage(kLogClassError, "MPCopy:SetCopyReadError: read error ^1 while a restart is on its way, so it isn't posted: the element is read again after the restart.",
               code);
    return;
  }
  const UInt32 old = ctx->copyErrorFlags.fetch_or(kCopyErrorPosted);
  Boolean pending = false;
  if (old & kCopyErrorPosted) {
    if (ctx->writeTempRetry == 0) {
      LogMessage(kLogClassError, "MPCopy:SetCopyReadError: write error ^1 with 'writeTempRetry' = 0 already occurred, so no need to post read errror.");
      return;
    }
    LogMessage(kLogClassError, "MPCopy:SetCopyReadError: write error ^1 already occurred and 'writeTempRetry' is != 0, posting pending read error.");
    pending = true;
  } else {
    ctx->postedError = 2;
    ctx->errorPostings.fetch_add(1);
  }
  if (OSStatus err = PostWriteMessage(ctx, STOP_WRITING_CURRENT_FILE_MSG, 0, 0))
    LogMessage(kLogClassError, "MPCopy:SetCopyReadError: error ^1 from 'MPNotifyQueue(STOP_WRITING_CURRENT_FILE_MSG)' !", err);
  ctx->readErrorIndex = SInt32(ctx->readFileDescription.queueIndex);
  ctx->readErrorCode = code;
  ctx->readErrorType = message;
  if (name) CopyUniStr(name, &ctx->readErrorName);
  else ctx->readErrorName.length = 0;
  if (ref) {
    ctx->readErrorRef = *ref;
    ctx->readErrorRefValid = 1;
  } else {
    ctx->readErrorRefValid = 0;
  }
  // Published last: the caller reads the fields above once it sees this bit.
  if (pending) ctx->pendingReadError = 1;
  else ctx->copyErrorFlags.fetch_or(kCopyErrorIsRead);
}

FolderRecord* mpcGetFolderPtr(MPCopyContext* ctx, SInt32 index, SInt16 location) {
  FolderArray* folders = ctx->folderArrayH;
  if (!folders || !folders->block) return nullptr;
  const SInt32 count = FolderHeader(folders)->count;
  if (index < 0 || index >= count) {
    LogMessage(kLogClassError, "MPCopy:mpcGetFolderPtr: error getting folder ptr at location = ^1, index = ^2, max = ^3",
               location, index, count);
    return nullptr;
  }
  FolderRecord* record = GetFolderRecord(folders, index, location);
  if (GetFolderName(folders, record)->length == 0)
    LogMessage(kLogClassError, "MPCopy:mpcGetFolderPtr: folder name length is ZERO!, index = ^2, max = ^3", 0,
               index, count);
  return record;
}
