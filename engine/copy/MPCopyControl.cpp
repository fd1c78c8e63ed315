// The caller's controls: pause, continue, stop, and the answers to a posted
// error (skip, retry, cancel). Caller's thread only.
#include <algorithm>

#include "DebugLog.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPVerify.h"

namespace {

OSStatus Notify(MPQueueID queue, UInt32 code, UInt32 value, const char* failLine,
                UInt32 third = 0) {
  const OSStatus err = MPNotifyQueue(queue, ToParam(code), ToParam(value), ToParam(third));
  if (err) LogMessage(kLogClassError, failLine, err);
  return err;
}

void NoteRestart(MPCopyContext* ctx, SInt32 failingIndex, Boolean skip) {
  ctx->restartPending = 1;
  // Skipping the last element (or an error at the end) restarts at the end,
  // never past it: a read past the end is an error, and skipping that one
  // would ask for the next, for ever.
  const SInt32 candidate =
      std::min(failingIndex + (skip ? 1 : 0), SInt32(ctx->copyQueue.elementsQueued));
  if (ctx->restartIndex < 0 || ctx->restartIndex > candidate) ctx->restartIndex = candidate;
}

}  // namespace

// While a verify pass runs, every control call is the verify engine's.

void PauseMPCopy(MPCopyContext* ctx) {
  if (ctx && ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:PauseMPCopy: Pausing verify, ^k1");
    (void)PauseMPVerify(ctx->verifyPtr);
    return;
  }
  if (!ctx || !ctx->readControlQueue) return;
  LogMessage(kLogClassProgress, "MPCopy:PauseMPCopy: Pausing copy, ^k1");
  Notify(ctx->readControlQueue, kPauseCopyMessage, 0, "MPCopy:PauseMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the read task to pause!");
  Notify(ctx->writeControlQueue, kPauseCopyMessage, 0, "MPCopy:PauseMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the write task to pause!");
}

void ContinueMPCopy(MPCopyContext* ctx) {
  if (ctx && ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:ContinueMPCopy: Continuing verify, ^k1");
    (void)ContinueMPVerify(ctx->verifyPtr);
    return;
  }
  if (!ctx || !ctx->readControlQueue) return;
  LogMessage(kLogClassProgress, "MPCopy:ContinueMPCopy: Continuing copy, ^k1");
  Notify(ctx->readControlQueue, kResumeCopyMessage, 0, "MPCopy:ContinueMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the read task to resume!");
  Notify(ctx->writeControlQueue, kResumeCopyMessage, 0, "MPCopy:ContinueMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the write task to resume!");
}

void StopMPCopy(MPCopyContext* ctx) {
  if (ctx && ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:StopMPCopy: Stopping verify, ^k1");
    (void)StopMPVerify(ctx->verifyPtr);
    return;
  }
  if (!ctx || !ctx->readControlQueue) return;
  LogMessage(kLogClassProgress, "MPCopy:StopMPCopy: Stopping copy, ^k1");
  Notify(ctx->readControlQueue, kStopCopyMessage, 0, "MPCopy:StopMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the read task to stop!");
}

void SkipMPCopy(MPCopyContext* ctx) {
  if (!ctx) return;
  if (ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:SkipMPCopy: Telling verify to skip, ^k1");
    (void)SkipMPVerify(ctx->verifyPtr);
    return;
  }
  RestartMPCopy(ctx, true);
}

void RetryMPCopy(MPCopyContext* ctx) {
  if (!ctx) return;
  if (ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:RetryMPCopy: Telling verify to retry, ^k1");
    (void)RetryMPVerify(ctx->verifyPtr);
    return;
  }
  RestartMPCopy(ctx, false);
}

void CancelMPCopy(MPCopyContext* ctx) {
  if (ctx && ctx->verifyPtr) {
    LogMessage(kLogClassProgress, "MPCopy:CancelMPCopy: Cancelling verify, ^k1");
    (void)CancelMPVerify(ctx->verifyPtr);
    return;
  }
  if (!ctx || ctx->writeTempRetry == 0) return;
  LogMessage(kLogClassProgress, "MPCopy:CancelMPCopy: 'writeTempRetry' = ^2, telling write task to delete temp file, ^k1",
             0, ctx->writeTempRetry.load());
  if (OSStatus err = MPNotifyQueue(ctx->writeControlQueue, ToParam(kDeleteTempFileMessage), nullptr, nullptr)) {
    LogMessage(kLogClassError, "MPCopy:CancelMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the write task to cancel!", err);
    return;
  }
  for (int i = 0; i < 400 && ctx->writeTempRetry != 0; ++i) MPSleepNanoseconds(5'000'000);
}

void RestartMPCopy(MPCopyContext* ctx, Boolean skip) {
  AnnotatedLock answering(ctx->errorPostLock);
  // An answer is for the error the status poll reported. A second answer to
  // it, or one given before the poll reported the next error, would skip
  // (or retry) an element nobody was told about.
  if (ctx->postedError == 0 || ctx->errorPostings != ctx->errorPostingReported) {
    LogMessage(kLogClassError, "MPCopy:RestartMPCopy: no reported error is waiting for an answer, ignoring it, ^k1");
    return;
  }
  if (ctx->postedError == 4) {
    if (ctx->writeTempRetry != 0) ctx->writeTempRetry = skip ? 2 : 3;
    else NoteRestart(ctx, ctx->writeErrorIndex, skip);
  }
  if (ctx->postedError == 2) NoteRestart(ctx, ctx->readErrorIndex, skip);
  ctx->postedError = 0;
  if (ctx->pendingWriteError) {
    LogMessage(kLogClassError, "MPCopy:RestartMPCopy: Write error ^2 was pending, posting write error, ^k1", 0,
               ctx->writeErrorCode.load());
    ctx->postedError = 4;
    ctx->errorPostings.fetch_add(1);
    ctx->copyErrorFlags = kCopyErrorPosted | kCopyErrorIsWrite;
    ctx->pendingWriteError = 0;
    return;
  }
  if (ctx->pendingReadError) {
    LogMessage(kLogClassError, "MPCopy:RestartMPCopy: Read error ^2 was pending, posting read error, ^k1", 0,
               ctx->readErrorCode.load());
    ctx->postedError = 2;
    ctx->errorPostings.fetch_add(1);
    ctx->copyErrorFlags = kCopyErrorPosted | kCopyErrorIsRead;
    ctx->pendingReadError = 0;
    return;
  }
  ctx->copyErrorFlags = 0;
  ctx->readErrorIndex = -1;
  ctx->writeErrorIndex = -1;
  if (ctx->restartPending) {
    LogMessage(kLogClassProgress, "MPCopy:RestartMPCopy: Restarting read task on file index = ^2, ^k1", 0, ctx->restartIndex);
    // Counted once it is on the queue: a read error that sees the count
    // ahead of the restarts taken knows the message is there to be taken.
    const UInt32 restart = ctx->restartsPosted + 1;
    if (Notify(ctx->readControlQueue, kRestartCopyMessage, UInt32(ctx->restartIndex),
               "MPCopy:RestartMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the read task to restart!",
               restart) == noErr)
      ctx->restartsPosted = restart;
    ctx->restartPending = 0;
    ctx->restartIndex = -1;
  }
  const SInt32 temp = ctx->writeTempRetry;
  if (temp == 2 || temp == 3) {
    LogMessage(kLogClassProgress, temp == 2 ? "MPCopy:RestartMPCopy: 'writeTempRetry' = 2, telling write task to skip last file, ^k1"
                            : "MPCopy:RestartMPCopy: 'writeTempRetry' = 3, telling write task to retry last file, ^k1");
    ctx->writeTempRetry = 0;
    Notify(ctx->writeControlQueue, temp == 2 ? kSkipLastFileMessage : kRetryLastFileMessage, 0,
           "MPCopy:RestartMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the write task to retry!");
  }
}
