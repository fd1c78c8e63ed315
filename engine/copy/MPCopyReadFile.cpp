// The read task's element dispatch and the reading of one file.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "DebugLog.h"
#include "FolderArray.h"
#include "ForkRuns.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyLog.h"
#include "MPCopyReadSteps.h"
#include "Multiprocessing.h"

namespace {

constexpr SInt32 kMinimumPiece = 32768;
// A piece that does not end the fork ends at a multiple of this in the fork
// when it can: pieces that start aligned are copied much faster in the kernel
// (whole large pages of the page cache).
constexpr UInt64 kPieceAlignment = UInt64(1) << 20;
// Before a changed file is read again while it is still open for writing,
// the read task waits this long at most, in steps, for the writer to close
// it: read again at once, the file would only be seen changing again and
// the retries would run out while one write is still going on.
constexpr int kWriterWaitSteps = 100;
constexpr useconds_t kWriterWaitStep = 10000;  // microseconds

// Loads element `readFileIndex` into the read fields; false at the end of
// the queue or on a queue read error (posted).
Boolean LoadElement(MPCopyContext* ctx) {
  MPQueue* queue = &ctx->copyQueue;
  QueueElement* e = GetNextFileToCopy(queue, ctx->readFileIndex);
  if (!e) {
    if (queue->queueError != noErr) {
      // A queue that can't be read is not the end of the run.
      LogMessage(kLogClassError, "MPCopy:DoThisOperation: ERROR ^1 reading the operation queue at index ^2!",
                 queue->queueError, ctx->readFileIndex);
      ctx->readFileDescription.queueIndex = UInt32(ctx->readFileIndex);
      SetCopyReadError(ctx, queue->queueError, 13, nullptr, nullptr);
      return false;
    }
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoThisOperation: no more files to copy, read task is done, ^k1");
    if (OSStatus err = PostWriteMessage(ctx, COPYING_DONE_MSG, 0, 0))
      LogMessage(kLogClassError, "MPCopy:DoThisOperation: error ^1 from 'MPNotifyQueue(COPYING_DONE)' !", err);
    ctx->readState = kReadStateDone;
    return false;
  }
  GetQueueElementName(queue, e, false, &ctx->readFSSName);
  ctx->readFSSVRefNum = e->srcVRefNum;
  ctx->readFSSParID = e->srcDirID;
  FileDescription* d = &ctx->readFileDescription;
  std::memset(d, 0, sizeof *d);
  d->destVRefNum = e->dstVRefNum;
  d->destFolderIndex = e->dstDirID;
  d->syncInfoIndex = SInt32(e->extra);
  d->queueIndex = UInt32(ctx->readFileIndex);
  ctx->opWord = e->opWord;
  d->opFlags = UInt16(e->opWord) & 0xF01F;
  return true;
}

// Step 3: the destination folder of a file operation. False to skip.
Boolean CheckDestFolder(MPCopyContext* ctx) {
  const SInt32 op = ctx->opWord & OP_CODE_MASK;
  FileDescription* d = &ctx->readFileDescription;
  if ((op != COPY_FILE && op != ARCHIVE_FILE && op != RENAME_FILE) || d->destVRefNum != 0)
    return true;
  FolderRecord* folder = mpcGetFolderPtr(ctx, d->destFolderIndex, -608);
  if (!folder) {
    LogMessage(kLogClassError, "MPCopy:DoThisOperation: NULL ptr for dest folder from 'mpcGetFolderPtr', index = ^1, SKIPPING FILE !",
               d->destFolderIndex);
    return false;
  }
  if (!folder->exists) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, folder), nullptr, &ctx->readFSSName);
    LogMessage(kLogClassError, "MPCopy:DoThisOperation: The dest folder '^v1' DOESN'T EXIST, skipping copy of file '^v3'.");
    return false;
  }
  if (std::atomic_ref<UInt8>(folder->flags2).load() & kFolder2Package) d->opFlags |= kFileDescPackageFlag;
  return true;
}

// Step 4: the source folder. False to skip.
Boolean ResolveSourceFolder(MPCopyContext* ctx) {
  ctx->readFolderIndex = -1;
  ctx->readFolderParentIndex = -1;
  if (ctx->readFSSVRefNum != 0) {
    std::memset(&ctx->readFolderFSRef, 0, sizeof ctx->readFolderFSRef);
    return true;
  }
  ctx->readFolderIndex = ctx->readFSSParID;
  FolderRecord* folder = mpcGetFolderPtr(ctx, ctx->readFolderIndex, -603);
  if (!folder) {
    LogMessage(kLogClassError, "MPCopy:DoThisOperation: NULL ptr from 'mpcGetFolderPtr', index = ^1, SKIPPING FILE !",
               ctx->readFolderIndex);
    return false;
  }
  if (!folder->exists) {
    LogUniStrings(GetFolderName(ctx->folderArrayH, folder), nullptr, &ctx->readFSSName);
    LogMessage(kLogClassError, "MPCopy:DoThisOperation: The folder '^v1' DOESN'T EXIST, skipping operation ^2 on item '^v3'.",
               0, ctx->opWord & OP_CODE_MASK);
    return false;
  }
  GetFolderVRef(ctx->folderArrayH, ctx->readFolderIndex, &ctx->readFSSVRefNum);
  ctx->readFSSParID = SInt32(folder->dirID);
  ctx->readFolderFSRef = folder->ref;
  ctx->readFolderParentIndex = folder->parentIndex;
  return true;
}

}  // namespace

void DoThisOperation(MPCopyContext* ctx) {
  if (!LoadElement(ctx)) return;
  if ((ctx->opWord & OP_CODE_MASK) == ARCHIVE_FILE) NoteArchiveCopySent(ctx);
  if (!CheckDestFolder(ctx) || !ResolveSourceFolder(ctx)) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  const SInt32 op = ctx->opWord & OP_CODE_MASK;
  switch (op) {
    case COPY_FILE:
    case ARCHIVE_FILE:
      if (op == COPY_FILE &&
          IsKeptInPlace(ctx, ctx->readFileDescription.destFolderIndex, &ctx->readFSSName)) {
        LogUniStrings(nullptr, nullptr, &ctx->readFSSName);
        LogMessage(kLogClassError, "MPCopy:DoThisOperation: The file '^v3' could not be moved into the conflicts folder or the archive, so it is not replaced.");
        ctx->readState = kReadStateNextElement;
        break;
      }
      if (op == COPY_FILE &&
          ArchiveCopyGate(ctx, ctx->readFileDescription.destFolderIndex, &ctx->readFSSName,
                          "MPCopy:DoThisOperation: The file '^v3' could not be copied into the archive, so it is not replaced."))
        break;
      if (LoggingDetails()) {
        LogUniStrings(nullptr, nullptr, &ctx->readFSSName);
        LogMessage(kLogFileCopyingDetails,
                   op == COPY_FILE
                       ? "MPCopy:DoThisOperation: Starting to read file '^v3', src dir ID = ^1, dest dir index = ^2"
                       : "MPCopy:DoThisOperation: Archiving the file '^v3', src dir ID = ^1, dest dir index = ^2",
                   ctx->readFSSParID, ctx->readFileDescription.destFolderIndex);
      }
      DoStartCopyingFile(ctx);
      break;
    case COMPARE_FILE:
      ctx->readState = kReadStateNextElement;
      break;
    case DELETE_FILE:
      if (ctx->readFolderIndex >= 0 && IsKeptInPlace(ctx, ctx->readFolderIndex, &ctx->readFSSName)) {
        LogUniStrings(nullptr, nullptr, &ctx->readFSSName);
        LogMessage(kLogClassError, "MPCopy:DoThisOperation: The file '^v3' could not be moved into the archive, so it is not deleted.");
        ctx->readState = kReadStateNextElement;
        break;
      }
      if (ctx->readFolderIndex >= 0 &&
          ArchiveCopyGate(ctx, ctx->readFolderIndex, &ctx->readFSSName,
                          "MPCopy:DoThisOperation: The file '^v3' could not be copied into the archive, so it is not deleted."))
        break;
      [[fallthrough]];
    default:
      // Every other code has its handler; 0, COMPARE_FOLDER (verify runs
      // only) and 31 have none.
      if (ItemOpHandler handler = GetItemOpHandler(op)) {
        handler(ctx);
        break;
      }
      LogMessage(kLogClassError, "* MPCopy:DoThisOperation: invalid file copy operation = ^1!", op);
      SetCopyReadError(ctx, 0, 63, nullptr, nullptr);
      break;
  }
}

void DoStartCopyingFile(MPCopyContext* ctx) {
  SInt32 offset = 0;
  if (GetReadBufferBytesAvailable(ctx, kFileDescriptionSize, 0, &offset) < kFileDescriptionSize) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoStartCopyingFile: no space available in copy buffer, waiting.");
    ctx->readState = kReadStateStartFile;
    ctx->waitingForSpace = 1;
    return;
  }
  FileDescription* d = &ctx->readFileDescription;
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length,
                                 ctx->readFSSName.unicode, 0, &ctx->readFileRef);
  if (err == fnfErr) {
    if ((ctx->opWord & OP_CODE_MASK) == ARCHIVE_FILE) NoteArchiveCopyAbsent(ctx);
    static const HFSUniStr255 kDSStore = {9, {'.', 'D', 'S', '_', 'S', 't', 'o', 'r', 'e'}};
    if (!EqualUniStr(&ctx->readFSSName, &kDSStore, true)) {
      FSCatalogInfo info{};
      ctx->readParentName.length = 0;
      if (FSGetCatalogInfo(&ctx->readFolderFSRef, kFSCatInfoNodeID, &info, &ctx->readParentName,
                           nullptr, nullptr) != noErr)
        info.nodeID = 0;
      LogUniStrings(&ctx->readFSSName, &ctx->readParentName, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoStartCopyingFile: The file '^v1' in the folder '^v2' (dir ID = ^1) couldn't be found, so we'll skip it.",
                 info.nodeID);
    }
    ctx->readState = kReadStateNextElement;
    return;
  }
  ctx->readState = kReadStateStartFile;
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFile: ERROR ^1, couldn't get source file FSRef!", err);
    SetCopyReadError(ctx, err, 9, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  d->sourceRef = ctx->readFileRef;
  FSCatalogInfo* info = DescCatInfo(d);
  err = FSGetCatalogInfo(&ctx->readFileRef, 0xDFE3, info, &d->name, nullptr, nullptr);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFile: ERROR ^1 from 'FSGetCatalogInfo', vRef = ^2, dir ID = ^3",
               err, ctx->readFSSVRefNum, ctx->readFSSParID);
    SetCopyReadError(ctx, err, 10, &ctx->readFolderFSRef, &d->name);
    return;
  }
  // The catalog information just read holds lstat's permissions of the file.
  (void)GetSourcePermissions(ctx, &ctx->readFileRef, info, &d->name, true);
  std::memset(&ctx->forkIterator, 0, sizeof ctx->forkIterator);
  ctx->sourceModDate = info->contentModDate;
  if (ctx->resetChangeRetries) {
    ctx->changeRetriesLeft = SInt32(ctx->changedFileOptions & 0xFF);
    ctx->resetChangeRetries = 0;
    ctx->checkSourceChange = 1;
  }
  if (SaveDataToBuffer(ctx, offset, d, kFileDescriptionSize) != noErr) {
    SetCopyReadError(ctx, -451, 13, nullptr, nullptr);
    return;
  }
  if (OSStatus e = PostWriteMessage(ctx, START_WRITING_FILE_MSG, UInt32(offset), kFileDescriptionSize))
    LogMessage(kLogClassError, "MPCopy:DoStartCopyingFile: error ^1 from 'MPNotifyQueue(START_WRITING_FILE_MSG)' !", e);
  ctx->readState = kReadStateOpenFork;
}

namespace {

// The source-change watch is on for the file being read.
bool WatchingSourceChanges(const MPCopyContext* ctx) {
  return (ctx->changedFileOptions & 0x05000000) != 0 && ctx->checkSourceChange;
}

// Opens the fork just iterated; the error that remains (0: open).
OSErr OpenReadFork(MPCopyContext* ctx) {
  OSErr err = FSOpenFork(&ctx->readFileRef, ctx->forkName.length, ctx->forkName.unicode, fsRdPerm,
                         &ctx->readForkRef);
  if (err == ioErr) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoOpenNextForkForRead: IO ERROR - Retrying opening the fork '^v1' of the file '^v2', ^k2");
    MPSleepNanoseconds(5'000'000);
    err = FSOpenFork(&ctx->readFileRef, ctx->forkName.length, ctx->forkName.unicode, fsRdPerm,
                     &ctx->readForkRef);
    if (!err)
      LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: Retry of open of the fork '^v1' of the file '^v2' was successful.");
  }
  if (err) {
    ctx->readForkRef = 0;
    LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: 'FSOpenFork' returned ERROR ^1", err);
    if (err == fnfErr) {
      LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: The error is 'file not found' - return a permission error.");
      err = afpAccessDenied;
    }
  }
  return err;
}

}  // namespace

void DoOpenNextForkForRead(MPCopyContext* ctx) {
  SInt32 offset = 0;
  if (GetReadBufferBytesAvailable(ctx, kForkRecordSize, 0, &offset) < kForkRecordSize) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoOpenNextForkForRead: no space available in copy buffer, waiting.");
    ctx->waitingForSpace = 1;
    return;
  }
  SInt64 size = 0;
  // The data fork comes open from its step where it can: the open is the
  // look that gives its size.
  FSIORefNum opened = 0;
  OSErr err = FSIterateForksOpeningData(&ctx->readFileRef, &ctx->forkIterator, &ctx->forkName,
                                        &size, &opened);
  if (err == errFSNoMoreItems) {
    if (CopyXAttrsWithFiles(ctx) && !IsSymLinkDescription(&ctx->readFileDescription)) {
      DoStartReadingFileXAttrList(ctx);  // ends in DoFileReadIsDone
      return;
    }
    ctx->readState = kReadStateFileDone;
    DoFileReadIsDone(ctx);
    return;
  }
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: 'FSIterateForks' returned ERROR ^1", err);
    SetCopyReadError(ctx, err, 11, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  ctx->forkSize = UInt64(size);
  if (ctx->skipResourceForks && EqualUniStr(&ctx->forkName, &ctx->resourceForkName, true)) return;
  if (LoggingDetails()) {
    LogUniStrings(&ctx->forkName, nullptr, nullptr);
    LogMessage(kLogFileCopyingDetails, "MPCopy:DoOpenNextForkForRead: '^v1' fork length = ^1, ^k2", size);
  }
  if (ctx->forkSize > 0) {
    ctx->readForkRef = opened;
    err = opened != 0 ? OSErr(noErr) : OpenReadFork(ctx);
    if (err == ioErr && CheckReadIOError(&ctx->readFileDescription.name, &ctx->readFileRef)) {
      // A system file that is never readable whole: given up quietly.
      if (OSStatus e = PostWriteMessage(ctx, STOP_WRITING_CURRENT_FILE_MSG, 0, 0))
        LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: error ^1 from 'MPNotifyQueue(STOP_WRITING_CURRENT_FILE_MSG)' !", e);
      ctx->readState = kReadStateNextElement;
      return;
    }
    if (err) {
      SetCopyReadError(ctx, err, 12, &ctx->readFileRef, nullptr);
      return;
    }
    // A write in progress set the file's date before it was looked at, so
    // the date cannot show it: the first watch counts the file as changed.
    if (WatchingSourceChanges(ctx) && FSForkIsOpenForWriting(ctx->readForkRef))
      ctx->sourceModDate = UTCDateTime{};
  }
  ForkRecord rec{};
  rec.forkSize = ctx->forkSize;
  CopyUniStr(&ctx->forkName, &rec.forkName);
  if (SaveDataToBuffer(ctx, offset, &rec, kForkRecordSize) != noErr ||
      PostWriteMessage(ctx, OPEN_NEXT_FORK_MSG, UInt32(offset), kForkRecordSize) != noErr)
    LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForRead: ERROR ^1 while saving OPEN_NEXT_FORK_MSG to write msg queue!");
  if (ctx->forkSize == 0) return;
  ctx->forkBytesLeft = ctx->forkSize;
  ctx->readState = kReadStateReadFork;
}

namespace {

enum class ChangeOutcome { kGoOn, kSkip, kRestart };

// The source-change watch after a piece was read.
ChangeOutcome WatchSourceChange(MPCopyContext* ctx) {
  const UInt32 opts = ctx->changedFileOptions;
  if (!WatchingSourceChanges(ctx)) return ChangeOutcome::kGoOn;
  FSCatalogInfo now{};
  if (FSGetCatalogInfo(&ctx->readFileRef, kFSCatInfoContentMod, &now, nullptr, nullptr, nullptr))
    return ChangeOutcome::kGoOn;
  // The fraction counts too: a file rewritten within the second it was
  // opened in has changed all the same. A file still open for writing may
  // be in the middle of a write that changed what was read without a new
  // date.
  if (now.contentModDate.highSeconds == ctx->sourceModDate.highSeconds &&
      now.contentModDate.lowSeconds == ctx->sourceModDate.lowSeconds &&
      now.contentModDate.fraction == ctx->sourceModDate.fraction &&
      !FSForkIsOpenForWriting(ctx->readForkRef))
    return ChangeOutcome::kGoOn;
  ChangeOutcome outcome;
  const HFSUniStr255* name = &ctx->readFileDescription.name;
  LogUniStrings(name, nullptr, nullptr);
  if (!(opts & 0x04000000)) {
    LogMessage(kLogClassError, "MPCopy:DoReadFork: the file '^v1' changed while it was copied, skipping it.");
    MPLogPhrase(ctx, kPhraseChangedSkipped, 0, 0, name, nullptr);
    MPLogItemPathLine(ctx, &ctx->readFileRef);
    ctx->checkSourceChange = 0;
    outcome = ChangeOutcome::kSkip;
  } else if (ctx->changeRetriesLeft > 0) {
    FlushWriteMessages(ctx);
    for (int i = 0; i < kWriterWaitSteps && FSForkIsOpenForWriting(ctx->readForkRef) &&
                    ctx->readTaskDone.load() == 0;
         ++i)
      usleep(kWriterWaitStep);
    outcome = ChangeOutcome::kRestart;
  } else {
    const Boolean keep = (opts & 0x08000000) != 0;
    LogMessage(kLogClassError, keep ? "MPCopy:DoReadFork: the file '^v1' kept changing after ^1 tries, copying it as it is."
                       : "MPCopy:DoReadFork: the file '^v1' kept changing after ^1 tries, skipping it.",
               SInt32(opts & 0xFF) + 1);
    MPLogPhrase(ctx, keep ? kPhraseChangedKept : kPhraseChangedSkippedAfterTries,
                UInt64(opts & 0xFF) + 1, 0, name, nullptr);
    MPLogItemPathLine(ctx, &ctx->readFileRef);
    ctx->checkSourceChange = 0;
    outcome = keep ? ChangeOutcome::kGoOn : ChangeOutcome::kSkip;
  }
  ctx->changeRetriesLeft -= 1;
  return outcome;
}

}  // namespace

void DoReadFork(MPCopyContext* ctx) {
  // Pieces whose reading was deferred are read by their writes; the piece
  // that ends the fork, and the source-change watch after it, wait until the
  // ring is empty, so that the watch also covers the deferred pieces.
  if (ctx->forkBytesLeft <= UInt64(MaxPiece(ctx)) && ctx->readBufChunks > 0 &&
      FSForkHasDeferredRuns(ctx->readForkRef)) {
    if (ctx->readErrorType == 0) ctx->waitingForSpace = 1;
    return;
  }
  // With a ring large enough, every piece but the last starts and ends at a
  // multiple of kPieceAlignment in the fork, and the pieces of a fork longer
  // than the largest piece stay large (at least half the largest) rather
  // than following the ring's smallest free spaces.
  const Boolean align = UInt64(MaxPiece(ctx)) >= 4 * kPieceAlignment;
  const UInt64 minimum = align && ctx->forkBytesLeft > UInt64(MaxPiece(ctx))
                             ? UInt64(MaxPiece(ctx) / 2)
                             : UInt64(kMinimumPiece);
  SInt32 offset = 0;
  const UInt64 available = GetReadBufferBytesAvailable(ctx, ctx->forkBytesLeft, minimum, &offset);
  UInt64 piece = available;
  if (piece > UInt64(MaxPiece(ctx))) piece = UInt64(MaxPiece(ctx));
  if (piece > ctx->forkBytesLeft) piece = ctx->forkBytesLeft;
  if (align && piece < ctx->forkBytesLeft) {
    const UInt64 at = ctx->forkSize - ctx->forkBytesLeft;
    const UInt64 end = (at + piece) / kPieceAlignment * kPieceAlignment;
    if (end > at) piece = end - at;
  }
  if (piece == 0) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoReadFork: no space available in copy buffer, waiting.");
    if (ctx->readErrorType == 0) ctx->waitingForSpace = 1;
    return;
  }
  ByteCount actual = 0;
  // kForkRunMask: the piece stays as read until the write task has written it.
  // Any piece but the last may be deferred (see above).
  const UInt16 mode = fsAtMark | noCacheMask | kForkRunMask |
                      (piece < ctx->forkBytesLeft ? kForkRunDeferMask : 0);
  OSErr err = FSReadFork(ctx->readForkRef, mode, 0, ByteCount(piece), ctx->copyBuffer + offset,
                         &actual);
  if (!err && actual != piece) err = eofErr;  // the source shrank while it was read
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoReadFork: error ^1 from 'FSReadFork' while trying to read ^2 bytes!",
               err, SInt64(piece));
    SetCopyReadError(ctx, err, 13, &ctx->readFileRef, nullptr);
    CloseReadFork(ctx);
    return;
  }
  ctx->forkBytesLeft -= piece;
  CommitBufferData(ctx, offset, SInt32(piece));
  const ChangeOutcome change = WatchSourceChange(ctx);
  if (change != ChangeOutcome::kGoOn) {
    // The piece is not announced: take its space back at once (the pieces
    // before it are still out to the write task).
    UncommitBufferData(ctx, offset, SInt32(piece));
    (void)PostWriteMessage(ctx, STOP_WRITING_CURRENT_FILE_MSG, 0, 0);
    CloseReadFork(ctx);
    ctx->readState = change == ChangeOutcome::kSkip ? kReadStateNextElement : kReadStateThisOperation;
    return;
  }
  if (ctx->waitEachWrite) ctx->waitForWrite = 1;
  if (OSStatus e = PostWriteMessage(ctx, WRITE_FILE_DATA_MSG, UInt32(offset), UInt32(piece)))
    LogMessage(kLogClassError, "MPCopy:DoReadFork: error ^1 from 'MPNotifyQueue(WRITE_FILE_DATA_MSG)' !", e);
  if (ctx->waitForWrite) WaitForWriteComplete(ctx);
  if (ctx->forkBytesLeft == 0) {
    CloseReadFork(ctx);
    ctx->readState = kReadStateOpenFork;
  }
}

void WaitForWriteComplete(MPCopyContext* ctx) {
  FlushWriteMessages(ctx);
  for (;;) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    void* p3 = nullptr;
    const OSStatus err = MPWaitOnQueue(ctx->readMessageQueue, &p1, &p2, &p3, kDurationForever);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:WaitForWriteComplete: Received ERROR ^2 from 'MPWaitOnQueue', ^k1", 0, err);
      if (err == kMPDeletedErr || err == kMPInvalidIDErr) break;
      continue;
    }
    const UInt32 code = FromParam(p1);
    if (code == WRITE_COMPLETE_MSG) break;
    if (code == RELEASE_BUFFER_MEMORY) {
      ReleaseBufferChunk(ctx, SInt32(FromParam(p2)), SInt32(FromParam(p3)));
      ctx->waitingForSpace = 0;
    } else {
      LogMessage(kLogClassError, "MPCopy:WaitForWriteComplete: Received UNKNOWN message, ^k1");
    }
  }
  ctx->waitForWrite = 0;
}

void DoFileReadIsDone(MPCopyContext* ctx) {
  const UInt32 code = (ctx->opWord & OP_ALIAS_FIXUP) ? FILE_IS_DONE_ALIAS_MSG : FILE_IS_DONE_MSG;
  if (OSStatus err = PostWriteMessage(ctx, code, 0, 0))
    LogMessage(kLogClassError, "MPCopy:DoFileReadIsDone: error ^1 from 'MPNotifyQueue(FILE_IS_DONE_MSG)' !", err);
  // A symbolic link gets its attributes once it exists as a link.
  if (CopyXAttrsWithFiles(ctx) && IsSymLinkDescription(&ctx->readFileDescription)) {
    DoStartCopyingFileXAttrs(ctx);
    return;
  }
  ctx->readState = kReadStateNextElement;
}
