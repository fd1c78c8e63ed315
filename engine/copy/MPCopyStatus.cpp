// The status poll, the end of the run it drives (alias pass, verify pass,
// document-revisions clean-up) and the posted error's report. Caller's
// thread only.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "EndOfRun.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyLog.h"
#include "MPVerify.h"
#include "MacMemory.h"
#include "TextUtils.h"
#include "VolumePaths.h"

namespace {

UInt64 KB(UInt64 bytes) { return (bytes + 1023) / 1024; }

void ReportFinished(MPCopyContext* ctx, UInt32* flags) {
  *flags |= kCopyFinished;
  ctx->endReported = 1;
}

// Hands the run's queue to a new verify context and starts the pass over
// it. A set-up failure leaves the phase where it is (the next poll tries
// again); a pass that cannot be started ends the run as stopped.
void StartVerifyPass(MPCopyContext* ctx, UInt32* flags) {
  // The never-index markers went with the write task: the verify pass
  // takes the queue without them.
  std::free(ctx->copyQueue.neverIndex.entries);
  ctx->copyQueue.neverIndex = NeverIndexList{};
  MPVerifyContext* verify = nullptr;
  OSStatus err = InitMPVerify(&verify, &ctx->copyQueue, ctx->masterSide, ctx->syncKind,
                              ctx->sysVersionNo);
  if (err != noErr || !verify) {
    LogMessage(kLogClassError, "MPCopy:GetCopyStatus: ERROR ^1 from 'InitMPVerify' - couldn't set up the verify pass!", err);
    return;
  }
  const UInt32* o = ctx->verifyOptions;
  err = StartMPVerify(verify, ctx->folderArrayH, true, o[0], o[1], o[2], o[3]);
  if (err != noErr) {
    LogMessage(kLogClassError, "MPCopy:GetCopyStatus: ERROR ^1 from 'StartMPVerify' - couldn't start the verify pass!", err);
    (void)DisposeMPVerify(verify);
    ctx->copyStopped = 1;
    *flags |= kCopyStopped;
    return;
  }
  ctx->verifyPtr = verify;
}

// Phase 4: the tasks are stopped. The alias pass, then the verify pass, the
// document-revisions clean-up, or the end.
void RunEndOfCopy(MPCopyContext* ctx, UInt32* flags) {
  if (!ctx->skipResourceForks) {
    ctx->aliasProgress = 0;
    if (UpdateAliasFiles(ctx) == kAliasAnswerStop) {
      // Stopped at a question: the run ends stopped, the rest of the list
      // stays until the context is disposed of.
      ctx->copyStopped = 1;
      *flags = kCopyStopped;
      return;
    }
    NotifyTopLevelFoldersChanged(ctx);
  }
  if (ctx->verifyAfterCopy) {
    StartVerifyPass(ctx, flags);
  } else if (ShouldCleanupDocumentRevisions(ctx->sysVersionNo, ctx->syncKind)) {
    ctx->endPhase = 8;
  } else {
    ReportFinished(ctx, flags);
  }
}

// The end of the run, once the write task finished the queue. True when
// this poll is answered by it alone.
Boolean DriveEndPhase(MPCopyContext* ctx, UInt32* flags) {
  if (ctx->copyStopped) return false;
  if (ctx->endReported) {
    *flags |= kCopyFinished;  // reported again to a caller that polls on
    return true;
  }
  if (ctx->endPhase == 8) {
    CleanupDocumentRevisions(ctx->folderArrayH, ctx->masterSide);
    ReportFinished(ctx, flags);
    return false;
  }
  if (ctx->endPhase != 4) return false;
  RunEndOfCopy(ctx, flags);
  return true;
}

SInt32 AskAboutAlias(void* refCon, OSErr err, const FSRef* folder, const HFSUniStr255* name) {
  return ShowAliasCopyError(static_cast<MPCopyContext*>(refCon), err, folder, name);
}

void ReportAliasProgress(void* refCon, SInt32 count) {
  SetAliasUpdateProgress(static_cast<MPCopyContext*>(refCon), count);
}

// The host path of `ref` (when given), then ':' and `name` when it has one,
// as a handle of a unit count and UTF-16 units; NULL when both are empty.
// The host path's UTF-8 is decoded with the platform's escape, so that
// every name, whatever its bytes, reads back as it is on disk.
Handle MakeErrorPathText(const FSRef* ref, const HFSUniStr255* name) {
  std::u16string text;
  if (ref) {
    // A path longer than the first buffer (the error may be that it is too
    // long) is asked for again in full.
    std::vector<UInt8> host(4096);
    OSErr err = FSRefMakePath(ref, host.data(), UInt32(host.size()));
    if (err == buffersTooSmall) {
      host.resize(65536);
      err = FSRefMakePath(ref, host.data(), UInt32(host.size()));
    }
    if (err == noErr)
      UTF8ToUTF16Escaped(reinterpret_cast<const char*>(host.data()),
                         std::strlen(reinterpret_cast<const char*>(host.data())), &text);
  }
  if (name->length) {
    if (!text.empty()) text.push_back(u':');
    text.append(reinterpret_cast<const char16_t*>(name->unicode), name->length);
  }
  // The count is one 16-bit word: a longer text keeps its end, where the
  // item's own name is.
  constexpr size_t kMaxUnits = 0xFFFF;
  if (text.size() > kMaxUnits) text.erase(0, text.size() - kMaxUnits);
  if (text.empty()) return nullptr;
  Handle h = NewHandle(Size(2 + text.size() * 2));
  if (!h) return nullptr;
  UInt16* out = reinterpret_cast<UInt16*>(*h);
  out[0] = UInt16(text.size());
  std::memcpy(out + 1, text.data(), text.size() * 2);
  return h;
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

Handle MakeItemPathText(Boolean useRef, const FSRef* ref, const HFSUniStr255* name,
                        Boolean* isFile) {
  if (isFile) {
    // A missing item counts as a file, as an item named in its folder does.
    Boolean file = true;
    if (useRef) (void)IsItemAFile(ref, name, &file);
    *isFile = file;
  }
  return MakeErrorPathText(useRef ? ref : nullptr, name);
}

UInt32 GetCopyStatus(MPCopyContext* ctx, CopyStatus* s) {
  if (!ctx) return 0;
  if (ctx->verifyPtr) return MPGetVerifyStatus(ctx->verifyPtr, s);
  UInt32 flags = 0;
  const SInt32 oldAction = s->action;
  const SInt32 oldItem = s->itemNumber;
  if (DriveEndPhase(ctx, &flags)) return flags;
  if (!ctx->statusRegion) {  // the tasks are stopped
    if (ctx->copyStopped) flags |= kCopyStopped;
    return flags;
  }
  if (MPEnterCriticalRegion(ctx->statusRegion, 1000)) {
    LogMessage(kLogClassError, "MPCopy:GetCopyStatus: ERROR ^1 from 'MPEnterCriticalRegion' !");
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
    LogMessage(kLogClassError, "MPCopy:GetCopyStatus: ERROR ^1 from 'MPExitCriticalRegion' !", err);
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
  // The posting now reported is the one the caller's answer will be for (a
  // posting is numbered before its bit is set, and no other is made before
  // it is answered).
  if (errors & (kCopyErrorIsRead | kCopyErrorIsWrite)) ctx->errorPostingReported = ctx->errorPostings;
  if (ctx->copyStopped) {
    flags |= kCopyStopped;
  } else if (ctx->endPhase == 1) {
    if (!ctx->skipResourceForks && HasAliasesToUpdate(&ctx->aliasUpdateList)) {
      LogMessage(kLogClassProgress, "MPCopy:MPGetCopyStatus: There are aliases to update, setting UPDATING_ALIASES_ACTION.");
      ctx->copyAction = UPDATING_ALIASES_ACTION;
    }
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
  if (ctx->verifyPtr) {
    MPGetVerifyErrors(ctx->verifyPtr, code, number, path, isFile);
    return;
  }
  const Boolean read = (ctx->copyErrorFlags & kCopyErrorIsRead) != 0;
  *code = read ? ctx->readErrorCode.load() : ctx->writeErrorCode.load();
  *number = read ? ctx->readErrorType.load() : ctx->writeErrorType.load();
  const HFSUniStr255* name = read ? &ctx->readErrorName : &ctx->writeErrorName;
  const FSRef* ref = read ? &ctx->readErrorRef : &ctx->writeErrorRef;
  const Boolean refValid = read ? ctx->readErrorRefValid : ctx->writeErrorRefValid;
  Handle text = MakeItemPathText(Boolean(refValid), ref, name, isFile);
  if (path) *path = text;
  else if (text) DisposeHandle(text);
}

SInt32 GetMPCopyErrorElement(MPCopyContext* ctx) {
  if (!ctx || ctx->verifyPtr) return -1;
  const UInt32 errors = ctx->copyErrorFlags;
  if (errors & kCopyErrorIsRead) return ctx->readErrorIndex;
  if (errors & kCopyErrorIsWrite) return ctx->writeErrorIndex;
  return -1;
}

AliasUpdateEntry** GetMPCopyAliasList(MPCopyContext* ctx) {
  return ctx ? &ctx->aliasUpdateList : nullptr;
}

void SetAliasUpdateProgress(MPCopyContext* ctx, SInt32 count) {
  ctx->copyAction = UPDATING_ALIASES_ACTION;
  ctx->aliasProgress = count;
}

void DisposeAliasUpdateList(MPCopyContext* ctx) {
  if (!ctx) return;
  DisposeAliasUpdateList(&ctx->aliasUpdateList);
  ctx->aliasUpdateList = nullptr;
  ctx->aliasUpdateTail = nullptr;
}

SInt32 UpdateAliasFiles(MPCopyContext* ctx) {
  if (!HasAliasesToUpdate(&ctx->aliasUpdateList)) return 0;
  const SInt32 answer = UpdateAliasList(&ctx->aliasUpdateList, ctx->folderArrayH, AskAboutAlias,
                                        ReportAliasProgress, ctx);
  if (!ctx->aliasUpdateList) ctx->aliasUpdateTail = nullptr;
  return answer;
}

void SetMPCopyAliasErrorProc(MPCopyContext* ctx, AliasErrorProc proc, void* refCon) {
  if (!ctx) return;
  ctx->aliasErrorProc = proc;
  ctx->aliasErrorRefCon = refCon;
}

SInt32 ShowAliasCopyError(MPCopyContext* ctx, OSErr err, const FSRef* folder,
                          const HFSUniStr255* name) {
  if (ctx->aliasErrorProc) return ctx->aliasErrorProc(ctx->aliasErrorRefCon, err, folder, name);
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:ShowAliasCopyError: ERROR ^1 updating the alias '^v1', no one to ask: skipping it.", err);
  return kAliasAnswerSkip;
}
