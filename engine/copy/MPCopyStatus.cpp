// The status poll and the posted error's report. Caller's thread only.
#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MacMemory.h"

namespace {

UInt64 KB(UInt64 bytes) { return (bytes + 1023) / 1024; }

// The end of the run, once the write task finished the queue. The alias
// pass, the verify pass and the document-revisions clean-up are not part of
// this engine yet: phase 4 reports the run finished, once.
Boolean DriveEndPhase(MPCopyContext* ctx, UInt32* flags) {
  if (ctx->copyStopped || ctx->endPhase != 4) return false;
  *flags |= kCopyFinished;
  ctx->endReported = 1;
  return true;
}

void SetTotals(MPCopyContext* ctx, CopyStatus* s, UInt32* flags) {
  if (s->totalItems != 0) return;
  const MPQueue* q = &ctx->copyQueue;
  s->filesToCopy = q->filesToCopy;
  s->bytesToCopy = q->bytesToCopy;
  s->compareItems = q->compareElements;
  s->compareBytes = q->compareBytes;
  s->totalItems = q->filesToCopy + q->compareElements;
  s->totalKB = KB(q->bytesToCopy + q->compareBytes);
  s->itemsShownDone = s->lastItemsDone = s->verifiedItems = 0;
  s->kbShownDone = s->lastKBDone = s->lastVerifiedKB = 0;
  *flags |= kCopyTotalsSet;
}

}  // namespace

UInt32 GetCopyStatus(MPCopyContext* ctx, CopyStatus* s) {
  if (!ctx) return 0;
  UInt32 flags = 0;
  const SInt32 oldAction = s->action;
  const SInt32 oldItem = s->itemNumber;
  if (DriveEndPhase(ctx, &flags)) return flags;
  if (!ctx->statusRegion) return flags;
  if (MPEnterCriticalRegion(ctx->statusRegion, 1000) != noErr) {
    LogMessage(0, "MPCopy:GetCopyStatus: ERROR ^1 from 'MPEnterCriticalRegion' !");
    return 0;
  }
  const SInt32 itemsDone = ctx->itemsDone;
  const UInt64 bytesWritten = ctx->bytesWritten;
  const SInt32 action = ctx->copyAction;
  if (action == CREATING_FOLDERS_ACTION) {
    s->action = action;
    if (s->actionCount != ctx->aliasProgress) {
      s->actionCount = ctx->aliasProgress;
      flags |= kCopyActionChanged;
    }
  } else if (action == UPDATING_ALIASES_ACTION) {
    s->action = action;
    flags |= kCopyActionChanged;
  } else if ((action == COPYING_FILE_ACTION || action == VERIFYING_ACTION) &&
             (action != oldAction || ctx->curItemIndex != oldItem)) {
    s->action = action;
    s->itemNumber = ctx->curItemIndex;
    s->itemSize = ctx->curItemSize;
    UTCDateTime date = ctx->curItemModDate;
    CopyUniStr(&ctx->curItemName, &s->itemName);
    s->itemRef = ctx->curItemRef;
    UInt32 local = 0;
    if (ConvertUTCToLocalTime(date.lowSeconds, &local) == noErr) s->itemDate = local;
    flags |= kCopyItemChanged;
  }
  if (OSStatus err = MPExitCriticalRegion(ctx->statusRegion))
    LogMessage(0, "MPCopy:GetCopyStatus: ERROR ^1 from 'MPExitCriticalRegion' !", err);
  if (action != oldAction) {
    s->action = action;
    flags |= kCopyActionChanged;
  }
  SetTotals(ctx, s, &flags);
  if (itemsDone != s->lastItemsDone) {
    s->lastItemsDone = s->itemsShownDone = itemsDone;
    s->itemsLeft = s->totalItems - itemsDone;
    flags |= kCopyItemsDoneChanged;
  }
  if (flags & kCopyItemChanged) s->itemKB = KB(s->itemSize);
  const UInt64 kbDone = KB(bytesWritten);
  if (kbDone != s->lastKBDone) {
    s->lastKBDone = s->kbShownDone = kbDone;
    s->kbLeft = s->totalKB > kbDone ? s->totalKB - kbDone : 0;
    flags |= kCopyBytesChanged;
  }
  const UInt32 errors = ctx->copyErrorFlags;
  if (errors & kCopyErrorIsRead) flags |= kCopyReadErrorPosted;
  if (errors & kCopyErrorIsWrite) flags |= kCopyWriteErrorPosted;
  if (ctx->copyStopped) {
    flags |= kCopyStopped;
  } else if (ctx->endPhase == 1) {
    ctx->endPhase = 2;
  } else if (ctx->endPhase == 2) {
    (void)StopMPCopyTasks(ctx);
    ctx->endPhase = 4;
  }
  return flags;
}

void GetMPCopyErrors(MPCopyContext* ctx, SInt32* code, SInt32* number, Handle* path,
                     Boolean* isFile) {
  *code = 0;
  *number = 0;
  if (path) *path = nullptr;
  if (isFile) *isFile = false;
  if (!ctx) return;
  const Boolean read = (ctx->copyErrorFlags & kCopyErrorIsRead) != 0;
  *code = read ? ctx->readErrorCode.load() : ctx->writeErrorCode.load();
  *number = read ? ctx->readErrorType.load() : ctx->writeErrorType.load();
  const HFSUniStr255* name = read ? &ctx->readErrorName : &ctx->writeErrorName;
  const FSRef* ref = read ? &ctx->readErrorRef : &ctx->writeErrorRef;
  const Boolean refValid = read ? ctx->readErrorRefValid : ctx->writeErrorRefValid;
  // The path text: the item's host path when known, then ':' and the name.
  char host[2048] = {0};
  if (refValid) (void)FSRefMakePath(ref, reinterpret_cast<UInt8*>(host), sizeof host);
  const size_t hostLen = std::strlen(host);
  const size_t units = hostLen + (name->length ? name->length + 1 : 0);
  if (!path || units == 0) return;
  Handle h = NewHandle(Size(2 + units * 2));
  if (!h) return;
  UInt16* out = reinterpret_cast<UInt16*>(*h);
  out[0] = UInt16(units);
  size_t n = 1;
  for (size_t i = 0; i < hostLen; ++i) out[n++] = UInt8(host[i]);
  if (name->length) {
    if (hostLen) out[n++] = ':';
    for (int i = 0; i < name->length; ++i) out[n++] = name->unicode[i];
    out[0] = UInt16(n - 1);
  }
  *path = h;
  if (isFile) *isFile = name->length != 0 || !refValid;
}
