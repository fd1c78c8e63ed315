// The engine object: making it, starting its tasks, stopping and freeing it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderSearchRH.h"
#include "MPArchiveEngine.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "ItemOps.h"
#include "MPCopyLog.h"
#include "MPVerify.h"
#include "MacMemory.h"

namespace {

// Takes the field's address so it can null it after the delete. A null field is skipped, so a
// second pass over the same context does nothing.
void DeleteQueueField(MPQueueID* q) {
  if (*q) (void)MPDeleteQueue(*q);
  *q = nullptr;
}

void DeleteRegionField(MPCriticalRegionID* r) {
  if (*r) (void)MPDeleteCriticalRegion(*r);
  *r = nullptr;
}

// Serves both a failed InitMPCopy and a normal stop. It copes with a half-built set because fields
// CreateQueues never reached are still null.
void DeleteQueuesAndRegions(MPCopyContext* ctx) {
  DeleteQueueField(&ctx->readMessageQueue);
  DeleteQueueField(&ctx->writeMessageQueue);
  DeleteQueueField(&ctx->readControlQueue);
  DeleteQueueField(&ctx->writeControlQueue);
  DeleteQueueField(&ctx->writeTerminationQueue);
  DeleteQueueField(&ctx->readTerminationQueue);
  DeleteRegionField(&ctx->statusRegion);
  DeleteRegionField(&ctx->logRegion);
}

// Returns at the first failure and leaves what it has already made in the context. The caller must
// then run DeleteQueuesAndRegions; nothing is undone here.
OSStatus CreateQueues(MPCopyContext* ctx) {
  OSStatus err;
  if ((err = MPCreateQueue(&ctx->readMessageQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create read message queue, error = ^1", err);
    return err;
  }
  // The reserve sets aside room for 100 notifications in advance. Failing to get it is only
  // logged, since the queue itself exists and still works without a reserve.
  if (OSStatus r = MPSetQueueReserve(ctx->readMessageQueue, 100))
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't set read queue length to ^1, error ^2", 100, r);
  if ((err = MPCreateQueue(&ctx->readControlQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create read control queue, error = ^1", err);
    return err;
  }
  if ((err = MPCreateQueue(&ctx->writeMessageQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create write message queue, error = ^1", err);
    return err;
  }
  if (OSStatus r = MPSetQueueReserve(ctx->writeMessageQueue, 100))
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't set write queue length to ^1, error ^2", 100, r);
  if ((err = MPCreateQueue(&ctx->writeControlQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create write control queue, error = ^1", err);
    return err;
  }
  if ((err = MPCreateQueue(&ctx->readTerminationQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create read termination queue, error = ^1", err);
    return err;
  }
  if ((err = MPCreateQueue(&ctx->writeTerminationQueue))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create write termination queue, error = ^1", err);
    return err;
  }
  if ((err = MPCreateCriticalRegion(&ctx->statusRegion))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create write critical region, error = ^1", err);
    return err;
  }
  if ((err = MPCreateCriticalRegion(&ctx->logRegion))) {
    LogMessage(kLogClassError, "MPCopy:InitMPCopy: Couldn't create log critical region, error = ^1", err);
    return err;
  }
  return noErr;
}

// Frees memory only, so queues and regions must be gone first: their IDs live in the context and
// would be lost with it. The handle goes before the context that holds it.
void DisposeContextMemory(MPCopyContext* ctx) {
  if (ctx->copyBufferH) DisposeHandle(ctx->copyBufferH);
  delete ctx;
}

}  // namespace

// On success the caller owns the context and gives it back through DisposeMPCopy. On failure
// *context stays null and everything made so far has been released.
OSStatus InitMPCopy(MPCopyContext** context, UInt32 ringSize,
                    AliasUpdateEntry*** aliasUpdateList) {
  *context = nullptr;
  // The empty braces matter: they start the queue and region fields at null, which the cleanup
  // after a partial CreateQueues relies on.
  auto* ctx = new (std::nothrow) MPCopyContext{};
  if (!ctx) return memFullErr;
  ZeroMPQueue(&ctx->copyQueue);
  ctx->signature = kMPCopySignature;
  ctx->initialized = 1;
  ctx->readFileIndex = -1;
  ctx->readErrorIndex = ctx->writeErrorIndex = ctx->restartIndex = -1;
  // The base the scan also knows the engine's temporary files by.
  GetTempFileBaseName(&ctx->tempFileName);
  ctx->copyBufferH = NewHandle(Size(ringSize));
  // No queue or region exists yet, so deleting the context alone is enough here.
  if (!ctx->copyBufferH) {
    delete ctx;
    return memFullErr;
  }
  // An unlocked handle's block may be moved by the Memory Manager. The lock must come before the
  // dereference below, or copyBuffer could end up pointing at the block's old place.
  HLock(ctx->copyBufferH);
  ctx->copyBuffer = reinterpret_cast<UInt8*>(*ctx->copyBufferH);
  ctx->copyBufferSize = SInt32(ringSize);
  if (OSStatus err = CreateQueues(ctx)) {
    DeleteQueuesAndRegions(ctx);
    DisposeContextMemory(ctx);
    return err;
  }
  // Hands out the address of a field inside the context, not a copy, so it must not be used after
  // DisposeMPCopy.
  if (aliasUpdateList) *aliasUpdateList = &ctx->aliasUpdateList;
  *context = ctx;
  return noErr;
}

// The queue is embedded in the context and goes away with it. StartMPCopy logs its file and byte
// totals, so they should be filled in before the start.
MPQueue* GetMPCopyQueue(MPCopyContext* ctx) { return ctx ? &ctx->copyQueue : nullptr; }

void SetMPCopySysVersion(MPCopyContext* ctx, SInt32 sysVersionNo) {
  if (ctx) ctx->sysVersionNo = sysVersionNo;
}

// Null until StartMPCopy has stored the caller's array.
FolderArray* GetMPCopyFolderArray(MPCopyContext* ctx) { return ctx ? ctx->folderArrayH : nullptr; }

SyncInfoArray* GetMPCopySyncInfo(MPCopyContext* ctx) {
  // Unlike the accessors above, this one also checks the signature InitMPCopy wrote, and answers
  // null when it doesn't match.
  if (!ctx || ctx->signature != kMPCopySignature) return nullptr;
  return ctx->syncInfoArrayH;
}

namespace {

// Copies the job's settings into the context (the job's own byte offsets are
// those of CopyJob.h).
void TakeJobSettings(MPCopyContext* ctx, const CopyJob* job) {
  // Only the lowest bit counts: flags of 3 give 1, flags of 2 give 0.
  ctx->verifyAfterCopy = (job->verifyFlags & 0x1) ? 1 : 0;
  ctx->syncKind = job->syncKind;
  ctx->keepFolderDates = (ctx->syncKind == 2 || ctx->syncKind == 4) ? 1 : 0;
  ctx->waitEachWrite = gWaitForEachWrite;
  ctx->changedFileOptions = CopyChangedFileOptions();
  ctx->resetChangeRetries = 1;
  // Keeps the low two bits, so 5 becomes 1. The folder deletion test below depends on this reduced
  // value.
  ctx->masterSide = job->masterSide & 3;
  const UInt8* bytes = reinterpret_cast<const UInt8*>(job);
  ctx->moveItems = bytes[2624] != 0;
  // Needs a move, the job's own setting and a single master side. With masterSide 0 or 3 no source
  // folder is marked for deletion.
  ctx->deleteEmptySourceFolders =
      ctx->moveItems && bytes[4405] && (ctx->masterSide == 1 || ctx->masterSide == 2);
  ctx->keepFirstLevelFolders = SInt16(ctx->deleteEmptySourceFolders && job->syncMultipleItems);
  ctx->copyLockState = job->scanOption4;
  (void)FSGetResourceForkName(&ctx->resourceForkName);
  ctx->skipResourceForks = bytes[4414];
  // Changing a file's owner takes root, so without it this stays off whatever the job asks. As
  // root, syncKind 4 turns it on even when the owner flag is clear.
  ctx->setOwners =
      geteuid() == 0 && (ctx->syncKind == 4 || (job->permissionOptions.flags & kPermOptCopyOwners));
  ctx->permOptions = job->permissionOptions;
  // Clears bits 3 and 4 in the context's copy only, so 0x1F becomes 0x07; the job keeps its flags.
  if (ctx->syncKind == 4) ctx->permOptions.flags &= UInt16(~0x18);
  ctx->xattrMode = job->extAttrMode;
  // Values other than 1 and 2 fall back to 0, so a 3 in the job is treated as off.
  ctx->aclMode = (job->aclMode == 1 || job->aclMode == 2) ? SInt32(job->aclMode) : 0;
  ctx->copyOptions = job->archiveFlags;
  // The verify settings in the order StartMPVerify takes them.
  const size_t verifyWords[4] = {2612, 2616, 2604, 2608};
  // Slot 0 comes from offset 2612 and slot 2 from 2604, so the job's order is not kept. memcpy
  // reads each four-byte word without assuming its type or alignment.
  for (int i = 0; i < 4; ++i) std::memcpy(&ctx->verifyOptions[i], bytes + verifyWords[i], 4);
}

}  // namespace

// The settings and the leftover cleanup come before the tasks are created, because both tasks work
// from this same context. After an error the caller still has to stop or dispose of the context,
// as a task may already be running.
OSStatus StartMPCopy(MPCopyContext* ctx, FolderArray* folders, SyncInfoArray* syncInfo,
                     CopyJob* job) {
  if (!ctx) return -1;
  LogMessage(kLogClassProgress, "MPCopy:StartMPCopy: sysVersionNo = ^x1", ctx->sysVersionNo);
  ctx->folderArrayH = folders;
  ctx->syncInfoArrayH = syncInfo;
  if (job) TakeJobSettings(ctx, job);
  if (job) TakeArchiveSettings(ctx, job);
  // What a stopped run left in the folders this run writes to goes first:
  // its temporary names are then free, and it is never left for good.
  if (job) RemoveLeftoverTempFiles(ctx, folders);
  LogCopyTotals(ctx->syncKind, ctx->copyQueue.filesToCopy, ctx->copyQueue.bytesToCopy);
  // The stack is 0x8000, or 32768 bytes. No termination queue is passed to the system, because the
  // tasks post on the context's own queues when they end.
  OSStatus err = MPCreateTask(ReadTask, ctx, 0x8000, nullptr, nullptr, nullptr, 0,
                              &ctx->readTaskID);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:StartMPCopy: ERROR ^1 from 'MPCreateTask' - couldn't start ReadTask!",
               err);
    return err;
  }
  // Set only once the task exists, since StopMPCopyTasks waits for ever on a task marked as
  // started. If creating the write task then fails, this mark lets the stop still end the read
  // task.
  ctx->readTaskStarted = 1;
  err = MPCreateTask(WriteTask, ctx, 0x8000, nullptr, nullptr, nullptr, 0, &ctx->writeTaskID);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:StartMPCopy: ERROR ^1 from 'MPCreateTask' - couldn't start WriteTask!",
               err);
    return err;
  }
  ctx->writeTaskStarted = 1;
  // Both tasks exist by now, but only the read task gets the start message from here.
  err = MPNotifyQueue(ctx->readControlQueue, ToParam(kStartCopyMessage), nullptr, nullptr);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:StartMPCopy: ERROR ^1 from 'MPNotifyQueue' telling the read task to start!",
               err);
    return err;
  }
  ctx->restartIndex = -1;
  return noErr;
}

// May be called again: the first call clears the started marks and nulls the queues, so a later
// one neither notifies nor waits.
OSStatus StopMPCopyTasks(MPCopyContext* ctx) {
  if (!ctx) return noErr;
  const bool readRunning = ctx->readTerminationQueue && ctx->readTaskStarted;
  const bool writeRunning = ctx->writeTerminationQueue && ctx->writeTaskStarted;
  // Both tasks are told to stop before either is waited for, so neither wait depends on a task
  // that hasn't yet heard.
  if (readRunning && MPNotifyQueue(ctx->readControlQueue, ToParam(kStopCopyMessage), nullptr,
                                   nullptr) != noErr)
    LogMessage(kLogClassError, "MPCopy:StopMPCopyTasks: ERROR ^1 from 'MPNotifyQueue(kStopCopyMessage)' telling the read task to stop!");
  if (writeRunning && MPNotifyQueue(ctx->writeControlQueue, ToParam(kStopCopyMessage), nullptr,
                                    nullptr) != noErr)
    LogMessage(kLogClassError, "MPCopy:StopMPCopyTasks: ERROR ^1 from 'MPNotifyQueue(kStopCopyMessage)' telling the write task to stop!");
  // Each task posts once on its termination queue when its loop ends, even
  // when it ended before the stop; so waiting here never blocks for ever.
  if (readRunning) {
    (void)MPWaitOnQueue(ctx->readTerminationQueue, nullptr, nullptr, nullptr, kDurationForever);
    ctx->readTaskStarted = 0;
  }
  if (writeRunning) {
    (void)MPWaitOnQueue(ctx->writeTerminationQueue, nullptr, nullptr, nullptr, kDurationForever);
    ctx->writeTaskStarted = 0;
  }
  ctx->readTaskID = nullptr;
  ctx->writeTaskID = nullptr;
  // Only after both waits, because the running tasks still use these queues and regions.
  DeleteQueuesAndRegions(ctx);
  PutBackConflictMoves(ctx);
  return noErr;
}

// The tasks are stopped first, since they share the archive state, alias list and copy queue freed
// after them. The context's own memory goes last.
OSStatus DisposeMPCopy(MPCopyContext* ctx) {
  if (!ctx) return noErr;
  if (ctx->initialized) {
    (void)StopMPCopyTasks(ctx);
    DisposeArchiveContext(ctx);
    DisposeAliasUpdateList(ctx);
    DeleteMPQueueFile(&ctx->copyQueue);
    if (ctx->copyQueue.neverIndex.entries) std::free(ctx->copyQueue.neverIndex.entries);
    ctx->copyQueue.neverIndex.entries = nullptr;
  }
  // Outside the initialized test, so a verify object is disposed of even when that mark is clear.
  if (ctx->verifyPtr) {
    (void)DisposeMPVerify(ctx->verifyPtr);
    ctx->verifyPtr = nullptr;
  }
  DisposeContextMemory(ctx);
  return noErr;
}
