// The verify engine: the context, its task and control messages, the
// status poll and the posted errors.
#include "MPVerify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "DebugLog.h"
#include "FolderArray.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "VolumePaths.h"

namespace {

// The four-character codes travel as the first word of a control message; only 'rstv' uses the
// second word, for the queue index to run. 'stpv' also serves in the other direction: the task
// posts it on the termination queue as its last act.
constexpr OSType kMsgStart = FourCC("sttv");
constexpr OSType kMsgRestart = FourCC("rstv");
constexpr OSType kMsgPause = FourCC("pasv");
constexpr OSType kMsgResume = FourCC("rsmv");
constexpr OSType kMsgStop = FourCC("stpv");

Boolean LoggingDetails() { return (GetLoggingFlags() & kLogFileCopyingDetails) != 0; }

// Before the task starts nothing else reaches the counts: no region needed.
void ResetVerifiedCounts(MPVerifyContext* c) NO_THREAD_SAFETY_ANALYSIS {
  c->bytesVerified = 0;
  c->filesVerified = 0;
}

// Packs a 32-bit value into a pointer-sized message word; it is never dereferenced. An index of -1
// goes in as 0xFFFFFFFF and comes back as -1, because the reader narrows the word to SInt32 again.
void* Word(UInt32 v) { return reinterpret_cast<void*>(uintptr_t(v)); }

// Also takes a half-built context, which is why each handle is tested before it is deleted. The
// destructor is called by hand because the object was placed in calloc'ed memory. Call it only
// when no task can still use the context.
void FreeContext(MPVerifyContext* c) {
  std::free(c->bufferA);
  std::free(c->bufferB);
  if (c->verifyControlQueue) (void)MPDeleteQueue(c->verifyControlQueue);
  if (c->verifyTerminationQueue) (void)MPDeleteQueue(c->verifyTerminationQueue);
  if (c->verifyRegion) (void)MPDeleteCriticalRegion(c->verifyRegion);
  c->~MPVerifyContext();
  std::free(c);
}

OSStatus Post(MPVerifyContext* c, OSType code, UInt32 second) {
  return MPNotifyQueue(c->verifyControlQueue, Word(code), Word(second), nullptr);
}

// Runs on the verify task. It sets verifyStopped but leaves verifyDone at 0, and this is how
// MPGetVerifyStatus tells a stopped run from a finished one.
void DoStopVerify(MPVerifyContext* c) {
  LogMessage(kLogClassError, "MPVerify:DoStopVerify: Stopping the verify task, ^k1");
  CloseReadForks(c);
  c->verifyStopped = 1;
}

// A verify error is recorded until 'rstv' clears it. The task alone writes
// the code and type, so this does not race with RestartMPVerify, which
// clears verifyErrorFlags on the caller's thread before it posts 'rstv'.
bool VerifyErrorRecorded(const MPVerifyContext* c) {
  return c->verifyErrorCode != 0 || c->verifyErrorType != 0;
}

// Waits for a control message. Returns false when the task is to end.
bool WaitForControl(MPVerifyContext* c) {
  for (;;) {
    // With an error waiting for its answer, or nothing to do, the task sleeps until a message
    // comes. Otherwise it only glances at the queue, so control messages take effect between two
    // steps of the state machine.
    const bool holding = VerifyErrorRecorded(c) || c->verifyState == kVerifyStateIdle;
    void* p1 = nullptr;
    void* p2 = nullptr;
    const OSStatus err = MPWaitOnQueue(c->verifyControlQueue, &p1, &p2, nullptr,
                                       holding ? kDurationForever : kDurationImmediate);
    // Only the immediate wait times out: no message is there, so the caller goes on with the next
    // step.
    if (err == kMPTimeoutErr) return true;
    if (err != noErr) {
      LogMessage(kLogClassError, "MPVerify:VerifyTask: UNEXPECTED error ^1 from 'MPWaitOnQueue' on 'verifyControlQueue'.", err);
      // A deleted queue can deliver no further message, not even a stop, so the task ends. Other
      // errors leave it running.
      if (err == kMPDeletedErr) return false;
      return true;
    }
    const OSType code = OSType(uintptr_t(p1));
    if (code == kMsgStart) {
      // DoNextOperation adds 1 before it reads the queue, so starting at -1 makes the first
      // element index 0.
      c->verifyIndex = -1;
      c->verifyState = kVerifyStateNextOp;
      return true;
    }
    if (code == kMsgRestart) {
      // The index already includes a skip, so the state is "this operation", which does not
      // advance it. After an error at index 7, a retry arrives here as 7 and a skip as 8. Clearing
      // the code and type below is what ends the hold.
      c->verifyIndex = SInt32(uintptr_t(p2));
      c->verifyState = kVerifyStateThisOp;
      c->verifyErrorCode = 0;
      c->verifyErrorType = 0;
      return true;
    }
    if (code == kMsgPause) {
      // Keep waiting without a limit until resumed.
      for (;;) {
        void* q1 = nullptr;
        if (MPWaitOnQueue(c->verifyControlQueue, &q1, nullptr, nullptr, kDurationForever) != noErr)
          return false;
        const OSType next = OSType(uintptr_t(q1));
        // Stop has to be handled inside the pause as well, or a paused task could not be ended
        // without resuming it first.
        if (next == kMsgStop) {
          DoStopVerify(c);
          return false;
        }
        if (next == kMsgResume) break;
      }
      // Resumed while an error waits for its answer: keep waiting for it.
      if (!VerifyErrorRecorded(c)) return true;
      continue;
    }
    if (code == kMsgStop) {
      DoStopVerify(c);
      return false;
    }
    // An unknown code, or a resume without a pause, changes nothing.
    return true;
  }
}

// The task body: one look at the control queue, then one step, until a step sets verifyDone or a
// stop breaks the loop. Both ways out lead to the same termination message.
OSStatus VerifyTask(void* parameter) {
  MPVerifyContext* c = static_cast<MPVerifyContext*>(parameter);
  c->verifyDone = 0;
  while (!c->verifyDone) {
    if (!WaitForControl(c)) break;
    // WaitForControl can return true with the error still recorded, for instance after a message
    // that is not a restart. No step may run then, as the failed item would be left half compared.
    if (VerifyErrorRecorded(c)) continue;
    RunVerifyState(c);
  }
  c->verifyTaskID = nullptr;
  // DisposeMPVerify frees the context once it receives this message, so the task must not touch c
  // after posting it. That is why verifyTaskID is cleared before.
  const OSStatus err = MPNotifyQueue(c->verifyTerminationQueue, Word(kMsgStop), nullptr, nullptr);
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:VerifyTask: ERROR ^1 from 'MPNotifyQueue' announcing that the verify task has stopped!", err);
  return noErr;
}

// Sets the shown progress to where verifying begins: everything copied counts as done and the rest
// is left. With 10 files copied and a total of 15 items, 10 are shown done and 5 left. Kilobytes
// round up, so 1025 copied bytes show as 2.
void SetVerifyStatusBase(MPVerifyContext* c, CopyStatus* s) {
  s->itemsShownDone = c->verifyQueue.filesToCopy;
  s->lastItemsDone = s->itemsShownDone;
  s->itemsLeft = s->totalItems - s->itemsShownDone;
  s->kbShownDone = (c->verifyQueue.bytesToCopy + 1023) / 1024;
  s->lastKBDone = s->kbShownDone;
  s->kbLeft = s->totalKB - s->kbShownDone;
  // The request from StartMPVerify is used up, so later polls do not throw the progress back to
  // the base.
  c->resetStatusCounts = 0;
}

}  // namespace

// Runs a single step for the current state. States without a case, such as idle, do nothing.
void RunVerifyState(MPVerifyContext* c) {
  switch (c->verifyState) {
    case kVerifyStateThisOp: DoThisOperation(c); break;
    case kVerifyStateNextOp: DoNextOperation(c); break;
    case kVerifyStateUidGid: DoCompareFileUID_GID(c); break;
    case kVerifyStateModes: DoCompareFileModes(c); break;
    case kVerifyStateCatInfo: DoCompareFileCatInfo(c); break;
    case kVerifyStateForkLists: DoCompareForkLists(c); break;
    case kVerifyStateOpenFork: DoOpenNextForkForRead(c); break;
    case kVerifyStateReadForks: DoReadForks(c); break;
    case kVerifyStateCompareData: DoCompareForkData(c); break;
    case kVerifyStateForksDone: ForksDone(c); break;
    case kVerifyStateFolderPerms: DoCompareFolderPerms(c); break;
    case kVerifyStateEnd: DoEndVerifyOperations(c); break;
    default: break;
  }
}

// Builds the context and starts its task, which then sleeps until StartMPVerify posts. *context
// stays null unless everything succeeds. On success the contents of `queue` (which may be null)
// have moved into the context; on failure the caller still has them.
OSStatus InitMPVerify(MPVerifyContext** context, MPQueue* queue, SInt32 masterSide,
                      SInt32 syncKind, SInt32 sysVersionNo) {
  *context = nullptr;
  void* block = std::calloc(1, sizeof(MPVerifyContext));
  if (block == nullptr) return memFullErr;
  MPVerifyContext* c = new (block) MPVerifyContext();
  (void)FSGetDataForkName(&c->dataForkName);
  (void)FSGetResourceForkName(&c->rsrcForkName);
  c->signature = kMPVerifySignature;
  c->masterSide = masterSide;
  c->syncKind = syncKind;
  c->sysVersionNo = sysVersionNo;
  c->pathA.loggedIndex = c->pathB.loggedIndex = -1;
  // -2 means that the side is not named by an index into the folder array; DoThisOperation goes
  // back to it for each element.
  c->pathA.folderIndex = c->pathB.folderIndex = -2;
  c->verifyErrorIndex = -1;
  c->headerLogged = queue == nullptr ? 1 : 0;
  c->bufferA = static_cast<UInt8*>(std::malloc(kVerifyBufferSize));
  c->bufferB = static_cast<UInt8*>(std::malloc(kVerifyBufferSize));
  if (c->bufferA == nullptr || c->bufferB == nullptr) {
    FreeContext(c);
    return memFullErr;
  }
  c->verifyBufferSize = kVerifyBufferSize;
  OSStatus err = MPCreateQueue(&c->verifyControlQueue);
  if (err != noErr) {
    LogMessage(kLogClassError, "MPVerify:InitMPCopy: Couldn't create verify control queue, error = ^1", err);
    FreeContext(c);
    return err;
  }
  // The reserve keeps room for messages ahead of time. Failing to get it is only logged, since the
  // queue works without it.
  const OSStatus reserveErr = MPSetQueueReserve(c->verifyControlQueue, 100);
  if (reserveErr != noErr)
    LogMessage(kLogClassError, "MPVerify:InitMPCopy: Couldn't set verify queue length to ^1, error ^2", 100, reserveErr);
  err = MPCreateQueue(&c->verifyTerminationQueue);
  if (err != noErr) {
    LogMessage(kLogClassError, "MPVerify:InitMPCopy: Couldn't create verify termination queue, error = ^1", err);
    FreeContext(c);
    return err;
  }
  err = MPCreateCriticalRegion(&c->verifyRegion);
  if (err != noErr) {
    LogMessage(kLogClassError, "MPVerify:InitMPCopy: Couldn't create verify critical region, error = ^1", err);
    FreeContext(c);
    return err;
  }
  // Moved only after the buffers, queues and region exist, so the earlier failure exits have
  // nothing to give back.
  if (queue != nullptr) MoveMPQueue(queue, &c->verifyQueue);
  ResetVerifiedCounts(c);
  c->foldersVerified = 0;
  MPTaskID task = nullptr;
  // The task can run before this call returns, so all it uses must be ready by now. It gets a 32
  // KB stack, which limits the size of local buffers in the steps it runs.
  err = MPCreateTask(VerifyTask, c, 0x8000, nullptr, nullptr, nullptr, 0, &task);
  if (err != noErr) {
    // No task took the queue over, so it goes back to the caller before the context is freed.
    if (queue != nullptr) MoveMPQueue(&c->verifyQueue, queue);
    FreeContext(c);
    return err;
  }
  c->verifyTaskID = task;
  *context = c;
  return noErr;
}

MPQueue* GetMPVerifyQueue(MPVerifyContext* context) {
  return context ? &context->verifyQueue : nullptr;
}

void ApplyVerifyOptions(MPVerifyContext* c, UInt32 options, UInt32 hourTolerance,
                        UInt32 toleranceSecs) {
  // Without the "set" bit the whole word is replaced by the defaults; other bits the caller passed
  // are ignored.
  if (!(options & kVerifyOptionsSet)) options = kVerifyDefaultOptions;
  // Clears bits 4 to 11 and then sets bits 4 to 9, leaving 10 and 11 off. Low bits of 0x0C05
  // become 0x03F5.
  if (options & kVerifyCompareAll) options = (options & ~0x0FF0u) | 0x03F0u;
  c->cmpOwners = (options & kVerifyCmpOwners) != 0;
  c->cmpModes = (options & kVerifyCmpModes) != 0;
  c->cmpAllModeBits = (options & kVerifyCmpAllModeBits) != 0;
  c->cmpTypeCreator = (options & kVerifyCmpTypeCreator) != 0;
  c->cmpDates = (options & kVerifyCmpDates) != 0;
  c->cmpSizes = (options & kVerifyCmpSizes) != 0;
  c->cmpForks = (options & kVerifyCmpForks) != 0;
  c->forkSelect = SInt32(options & kVerifyForkSelectMask);
  c->cmpAliasForks = (options & kVerifyCmpAliasForks) != 0;
  // The option bit has the opposite sense: an item stops at its first difference unless the bit
  // asks to continue.
  c->stopItemAtFirstDiff = (options & kVerifyContinueItem) == 0;
  c->endAtFirstMiscompare = (options & kVerifyEndAtFirstMiscompare) != 0;
  c->cmpCatalog = c->cmpTypeCreator || c->cmpDates || c->cmpSizes;
  // Any nonzero hour tolerance becomes 1. Both tolerances are 0 when dates are not compared.
  c->hourTolerance = c->cmpDates ? SInt32(hourTolerance != 0) : 0;
  c->dateToleranceSecs = c->cmpDates ? SInt32(toleranceSecs) : 0;
}

// Everything the task reads is stored before the message is posted, because the task may begin as
// soon as it arrives. The folder array is kept by pointer, so it must outlive the verify run.
OSStatus StartMPVerify(MPVerifyContext* c, FolderArray* folders, Boolean rebaseStatus,
                       UInt32 options, UInt32 dumpBytes, UInt32 hourTolerance,
                       UInt32 toleranceSecs) {
  if (c == nullptr) return -1;
  c->folderArrayH = folders;
  c->resetStatusCounts = rebaseStatus ? 1 : 0;
  ApplyVerifyOptions(c, options, hourTolerance, toleranceSecs);
  // The job's u32; a value past the i32 range shows as much as there is.
  c->dumpBytes = SInt32(dumpBytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : dumpBytes);
  const OSStatus err = Post(c, kMsgStart, 0);
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:StartMPVerify: ERROR ^1 from 'MPNotifyQueue' telling the verify task to start!", err);
  return err;
}

// Answers a posted error: runs the failed item again, or the one after it when `skip` is set. The
// index is taken before it is reset, and the flags are cleared before the post; cleared
// afterwards, they could wipe out a new error from the restarted task.
OSStatus RestartMPVerify(MPVerifyContext* c, Boolean skip) {
  if (c == nullptr) return -1;
  const SInt32 index = c->verifyErrorIndex + (skip ? 1 : 0);
  c->verifyErrorIndex = -1;
  c->verifyErrorFlags = 0;
  LogMessage(kLogClassError, "MPVerify:RestartMPVerify: Restarting verify task on file index = ^2, ^k1", 0, index);
  const OSStatus err = Post(c, kMsgRestart, UInt32(index));
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:RestartMPVerify: ERROR ^1 from 'MPNotifyQueue' telling the verify task to restart!", err);
  return err;
}

OSStatus SkipMPVerify(MPVerifyContext* c) { return RestartMPVerify(c, true); }
OSStatus RetryMPVerify(MPVerifyContext* c) { return RestartMPVerify(c, false); }

OSStatus PauseMPVerify(MPVerifyContext* c) {
  if (c == nullptr) return -1;
  LogMessage(kLogClassError, "MPVerify:PauseMPVerify: Pausing verify, ^k1");
  const OSStatus err = Post(c, kMsgPause, 0);
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:PauseMPVerify: ERROR ^1 from 'MPNotifyQueue' telling the verify task to pause!", err);
  return err;
}

// Ends a pause only. An error that is waiting for its answer still needs RestartMPVerify.
OSStatus ContinueMPVerify(MPVerifyContext* c) {
  if (c == nullptr) return -1;
  LogMessage(kLogClassError, "MPVerify:ContinueMPVerify: Continuing verify, ^k1");
  const OSStatus err = Post(c, kMsgResume, 0);
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:ContinueMPVerify: ERROR ^1 from 'MPNotifyQueue' telling the verify task to resume!", err);
  return err;
}

// Only posts the request and returns at once. The task notices it between steps, and
// MPGetVerifyStatus then reports kCopyStopped.
OSStatus StopMPVerify(MPVerifyContext* c) {
  if (c == nullptr) return -1;
  LogMessage(kLogClassError, "MPVerify:StopMPVerify: Stopping verify, ^k1");
  const OSStatus err = Post(c, kMsgStop, 0);
  if (err != noErr)
    LogMessage(kLogClassError, "MPVerify:StopMPVerify: ERROR ^1 from 'MPNotifyQueue' telling the verify task to stop!", err);
  return err;
}

OSStatus CancelMPVerify(MPVerifyContext* c) {
  if (c == nullptr) return -1;
  LogMessage(kLogClassError, "MPVerify:CancelMPVerify: Cancelling verify, ^k1");
  return StopMPVerify(c);
}

// Compares the context with what `s` showed last time and returns flags for what changed, so the
// caller must pass the same CopyStatus on every poll.
UInt32 MPGetVerifyStatus(MPVerifyContext* c, CopyStatus* s) {
  if (c == nullptr) return 0;
  UInt32 flags = 0;
  const SInt32 shownAction = s->action;
  const SInt32 shownItem = s->itemNumber;
  // The end is read before the counts: the task counts its last file before
  // it ends, so a poll that reports the end reports every file verified. Read
  // after them, the end could come between the two and be reported with the
  // last file missing from the counts.
  const Boolean stopped = c->verifyStopped.load() != 0;
  const Boolean done = c->verifyDone.load() != 0;
  // Waits up to a second. When it fails, `s` has not been changed, so the next successful poll
  // still reports what this one missed.
  OSStatus err = MPEnterCriticalRegion(c->verifyRegion, 1000);
  if (err) {
    LogMessage(kLogClassError, "MPVerify:MPGetVerifyStatus: ERROR ^1 from 'MPEnterCriticalRegion' !", err);
    return 0;
  }
  const SInt32 filesVerified = c->filesVerified;
  const UInt64 bytesVerified = c->bytesVerified;
  const SInt32 action = c->verifyAction;
  // Index, size and name are copied inside the region so that they all belong to one item, even if
  // the task moves on meanwhile.
  if (action == VERIFYING_ACTION && (action != shownAction || c->verifyItemIndex != shownItem)) {
    s->action = action;
    s->itemNumber = c->verifyItemIndex;
    s->itemKB = (c->verifyItemSize + 1023) / 1024;
    s->itemSize = c->verifyItemSize;
    s->itemName = c->verifyItemName;
    flags |= kCopyVerifiedItemChanged;
  }
  err = MPExitCriticalRegion(c->verifyRegion);
  if (err != noErr) LogMessage(kLogClassError, "MPVerify:MPGetVerifyStatus: ERROR ^1 from 'MPExitCriticalRegion' !", err);
  // Compares with the action saved on entry, not s->action, which the block above may already have
  // updated; otherwise the change would go unreported.
  if (action != shownAction) {
    s->action = action;
    flags |= kCopyActionChanged;
  }
  // No totals yet, so they are taken from the queue. Elements to copy and elements only to compare
  // both count.
  if (s->totalItems == 0) {
    s->filesToCopy = c->verifyQueue.filesToCopy;
    s->bytesToCopy = c->verifyQueue.bytesToCopy;
    s->compareItems = c->verifyQueue.compareElements;
    s->compareBytes = c->verifyQueue.compareBytes;
    s->totalItems = s->filesToCopy + s->compareItems;
    s->totalKB = (s->bytesToCopy + s->compareBytes + 1023) / 1024;
    SetVerifyStatusBase(c, s);
    flags |= kCopyTotalsSet;
  }
  // For totals that were already set, as when a copy used the same status. It comes before the
  // verified counts, which are added on top of the base. The branch above clears the request, so
  // the base is not set twice.
  if (c->resetStatusCounts) SetVerifyStatusBase(c, s);
  if (filesVerified != s->verifiedItems) {
    s->verifiedItems = filesVerified;
    // With 10 files copied, 5 to compare and 3 verified, 13 are shown done and 2 left.
    s->itemsShownDone = c->verifyQueue.filesToCopy + filesVerified;
    s->itemsLeft = s->totalItems - s->itemsShownDone;
    flags |= kCopyItemsDoneChanged;
  }
  const UInt64 kb = (bytesVerified + 1023) / 1024;
  if (kb != s->lastVerifiedKB) {
    s->lastVerifiedKB = kb;
    // The byte counts are added before rounding. One byte copied and one verified show as 1 KB,
    // where rounding each first would give 2.
    s->kbShownDone = (c->verifyQueue.bytesToCopy + bytesVerified + 1023) / 1024;
    s->kbLeft = s->totalKB - s->kbShownDone;
    flags |= kCopyBytesChanged;
  }
  // Reported on every poll until RestartMPVerify clears the flag.
  if (c->verifyErrorFlags.load() & 0x1) flags |= kCopyVerifyErrorPosted;
  // A stop takes precedence, so a stopped run gets neither the summary nor the cleanup below.
  if (stopped) {
    flags |= kCopyStopped;
  } else if (done) {
    // The summary is written once, however often the caller polls after the end.
    if (!c->summaryReported) {
      c->summaryReported = 1;
      // Runs on the polling thread. The task set verifyDone after its last count, so the numbers
      // no longer change.
      LogVerifySummary(c);
      if (ShouldCleanupDocumentRevisions(c->sysVersionNo, c->syncKind) && c->folderArrayH != nullptr)
        CleanupDocumentRevisions(c->folderArrayH, c->masterSide);
    }
    flags |= kCopyFinished;
  }
  return flags;
}

// Reads the posted error without clearing it. Each output may be null, and all are first set to
// "no error". Every call that asks for the path makes a new handle for the caller.
void MPGetVerifyErrors(MPVerifyContext* c, SInt32* code, SInt32* messageNumber, Handle* pathH,
                       Boolean* isFile) {
  if (code) *code = 0;
  if (messageNumber) *messageNumber = 0;
  if (pathH) *pathH = nullptr;
  if (isFile) *isFile = false;
  if (c == nullptr || !(c->verifyErrorFlags.load() & 0x1)) return;
  if (code) *code = c->verifyErrorCode;
  if (messageNumber) *messageNumber = c->verifyErrorType;
  // Only an error without a name, posted while folder permissions are compared, is about a folder.
  if (isFile) *isFile = c->verifyErrorName.length > 0 || c->verifyState != kVerifyStateFolderPerms;
  if (pathH == nullptr) return;
  char path[4096] = "";
  if (c->verifyErrorRefValid &&
      FSRefMakePath(&c->verifyErrorRef, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
    path[0] = 0;
  std::string text = path;
  if (c->verifyErrorName.length > 0) {
    char name[1024];
    const ByteCount n = UniStrToUTF8Bytes(&c->verifyErrorName, name, sizeof name - 1);
    name[n] = 0;
    // The ref is the parent folder when a name is given: "/Volumes/A" and "b" give "/Volumes/A/b".
    // Without a usable ref the name stands alone, with no leading slash.
    if (!text.empty()) text += '/';
    text += name;
  }
  // The handle includes the terminating zero. If it cannot be made, *pathH stays null while the
  // code and message number are still valid.
  Handle h = NewHandle(Size(text.size() + 1));
  if (h != nullptr) {
    std::memcpy(*h, text.c_str(), text.size() + 1);
    *pathH = h;
  }
}

// Blocks until the task has ended, and a step in progress is finished first. The context is gone
// afterwards, so no other thread may still be polling it.
OSStatus DisposeMPVerify(MPVerifyContext* c) {
  if (c == nullptr) return noErr;
  // The task posts on the termination queue exactly once, whether it ended
  // by itself or on this stop; a stop sent to an ended task is never read.
  (void)StopMPVerify(c);
  (void)MPWaitOnQueue(c->verifyTerminationQueue, nullptr, nullptr, nullptr, kDurationForever);
  DeleteMPQueueFile(&c->verifyQueue);
  FreeContext(c);
  return noErr;
}

// Looks up a folder record by index, or returns null after logging; without a folder array it
// returns null silently. `location` identifies the calling place in the log.
FolderRecord* mpvGetFolderPtr(MPVerifyContext* c, SInt32 index, SInt16 location) {
  FolderArray* folders = c->folderArrayH;
  if (folders == nullptr) return nullptr;
  const SInt32 count = FolderHeader(folders)->count;
  if (index < 0 || index > count) {
    LogMessage(kLogClassError, "MPVerify:mpvGetFolderPtr: error getting folder ptr at location = ^1, index = ^2, max = ^3",
               location, index, count);
    return nullptr;
  }
  FolderRecord* r = GetFolderRecord(folders, index, location);
  if (r == nullptr) {
    LogMessage(kLogClassError, "MPVerify:mpvGetFolderPtr: error getting folder ptr at location = ^1, index = ^2, max = ^3",
               location, index, count);
    return nullptr;
  }
  const HFSUniStr255* name = GetFolderName(folders, r);
  // An empty name is only logged; the record is still returned.
  if (name == nullptr || name->length == 0)
    LogMessage(kLogClassError, "MPVerify:mpvGetFolderPtr: folder name length is ZERO!, index = ^2, max = ^3", 0, index, count);
  return r;
}

// Posts an error from the task and remembers the item for a retry or skip. It does not leave the
// current step, so the caller has to return; the task loop then waits for the answer.
void SetVerifyError(MPVerifyContext* c, SInt32 code, SInt32 messageNumber, const FSRef* ref,
                    const HFSUniStr255* name) {
  c->verifyErrorIndex = c->verifyIndex;
  c->verifyErrorCode = code;
  c->verifyErrorType = messageNumber;
  if (name) c->verifyErrorName = *name;
  else c->verifyErrorName.length = 0;
  if (ref) c->verifyErrorRef = *ref;
  c->verifyErrorRefValid = ref != nullptr;
  // Set last: whoever sees the bit finds the other error fields filled in.
  c->verifyErrorFlags.fetch_or(0x1);
}

void DoEndVerifyOperations(MPVerifyContext* c) {
  if (LoggingDetails()) LogMessage(kLogClassError, "MPVerify:DoEndVerifyOperations: verify task is done, ^k1");
  c->verifyState = kVerifyStateIdle;
  // Set last, since a poll that sees it may write the summary at once.
  c->verifyDone = 1;
}

// Loads the element at verifyIndex and starts its comparison. The index is not changed, so the
// same element can be run again after an error.
void DoThisOperation(MPVerifyContext* c) {
  QueueElement* e = GetNextFileToCopy(&c->verifyQueue, c->verifyIndex);
  if (e == nullptr) {
    if (c->verifyQueue.queueError != noErr) {
      // A queue that cannot be read is not the end of the queue.
      SetVerifyError(c, c->verifyQueue.queueError, kVerifyErrReadFork, nullptr, nullptr);
      return;
    }
    if (LoggingDetails()) LogMessage(kLogClassError, "MPVerify:DoThisOperation: no more files to verify.");
    DoEndVerifyOperations(c);
    return;
  }
  GetQueueElementName(&c->verifyQueue, e, false, &c->nameA);
  GetQueueElementName(&c->verifyQueue, e, true, &c->nameB);
  c->vRefNumA = e->srcVRefNum;
  c->parentIDA = e->srcDirID;
  c->vRefNumB = e->dstVRefNum;
  c->parentIDB = e->dstDirID;
  c->opWord = UInt16(e->opWord);
  const SInt32 code = e->opWord & OP_CODE_MASK;
  c->pathA.folderIndex = c->pathB.folderIndex = -2;
  c->pathA.itemIsFolder = c->pathB.itemIsFolder = 0;
  // A nonzero volume number means that parentIDA is a directory ID. Zero means that it is an index
  // into the folder array, which is resolved here.
  if (c->vRefNumA != 0) {
    std::memset(&c->parentRefA, 0, sizeof c->parentRefA);
  } else {
    // The index has to be saved first, because parentIDA is overwritten below. With index 12,
    // folderIndex becomes 12 and parentIDA the directory ID of record 12.
    c->pathA.folderIndex = c->parentIDA;
    c->pathA.itemIsFolder = code == COMPARE_FOLDER;
    FolderRecord* r = mpvGetFolderPtr(c, c->parentIDA, -701);
    if (r == nullptr) {
      LogMessage(kLogClassError, "MPVerify:DoThisOperation: NULL ptr from 'mpvGetFolderPtr', index = ^1, SKIPPING FILE !", c->parentIDA);
      // A missing record posts no error, so the run goes on without waiting for an answer.
      c->verifyState = kVerifyStateNextOp;
      return;
    }
    FSVolumeRefNum v = r->vRefNum;
    GetFolderVRef(c->folderArrayH, c->parentIDA, &v);
    c->vRefNumA = v;
    c->parentIDA = SInt32(r->dirID);
    c->parentRefA = r->ref;
  }
  // For side B only the index is noted; parentIDB and vRefNumB stay as the queue gave them.
  if (c->vRefNumB == 0) c->pathB.folderIndex = c->parentIDB;
  if (code == COPY_FILE || code == COMPARE_FILE) {
    if (LoggingDetails()) {
      LogUniStrings(nullptr, nullptr, &c->nameA);
      LogMessage(kLogClassError, "MPVerify:DoThisOperation: Starting to verify file '^v3', dir ID = ^1, dest dir index = ^2",
                 c->parentIDA, c->parentIDB);
    }
    DoStartVerifyingFile(c);
  } else if (code == COMPARE_FOLDER) {
    if (LoggingDetails()) {
      if (c->nameA.length == 0 && c->nameB.length == 0) {
        LogMessage(kLogClassError, "MPVerify:DoThisOperation: Names of BOTH folders to verify are zero length!");
      } else {
        LogUniStrings(nullptr, nullptr, c->nameA.length ? &c->nameA : &c->nameB);
        LogMessage(kLogClassError, "MPVerify:DoThisOperation: Starting to verify folder '^v3', dir ID = ^1, dest dir index = ^2",
                   c->parentIDA, c->parentIDB);
      }
    }
    DoStartVerifyingFolder(c);
  } else {
    // Other operations have nothing to compare and are passed over.
    c->verifyState = kVerifyStateNextOp;
  }
}

// Closes the previous item, then advances and starts the next. An item is therefore counted only
// when the task moves past it, not when its last comparison ends.
void DoNextOperation(MPVerifyContext* c) {
  if (c->itemMismatch && c->endAtFirstMiscompare) {
    if (LoggingDetails())
      LogMessage(kLogClassError, "MPVerify:DoNextOperation: Ending verify early, because a miscompare occurred, ^k1");
    c->verifyState = kVerifyStateEnd;
    return;
  }
  if (c->itemBytesPending) {
    // Zero means the region was entered. Both counts change inside it, so a poll never sees a file
    // without its bytes.
    if (!MPEnterCriticalRegion(c->verifyRegion, 1000)) {
      c->filesVerified += 1;
      c->bytesVerified += c->itemSize;
      (void)MPExitCriticalRegion(c->verifyRegion);
    }
    c->itemBytesPending = 0;
  }
  c->itemMismatch = 0;
  c->verifyIndex += 1;
  DoThisOperation(c);
}

// The task is the only writer of the counts: it reads them without the region.
// The size text is that of the whole kilobytes verified, rounded up.
void LogVerifySummary(MPVerifyContext* c) NO_THREAD_SAFETY_ANALYSIS {
  Str255 size;
  FormatKilobyteSize(c->bytesVerified, size);
  HFSUniStr255 sizeText, files, folders;
  PStringToUniStr(size, &sizeText);
  char n[32];
  // The phrase takes the mismatch counts as text. The buffer can be reused because each number is
  // converted before the next is printed.
  std::snprintf(n, sizeof n, "%d", int(c->filesMismatched));
  UTF8ToUniStr(n, &files);
  std::snprintf(n, sizeof n, "%d", int(c->foldersMismatched));
  UTF8ToUniStr(n, &folders);
  LogVerifyPhrase(128, UInt64(c->filesVerified), UInt64(c->foldersVerified), &sizeText, &files,
                  &folders);
}
