// Moving a destination file into the archive folder before it is replaced
// or deleted.
#include "DebugLog.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"

void DoMoveFileToArchive(MPCopyContext* ctx) {
  ctx->readState = kReadStateMoveToArchive;
  SInt32 offset = 0;
  constexpr SInt32 kSize = sizeof(MoveToArchiveRecord);
  if (GetReadBufferBytesAvailable(ctx, kSize, 0, &offset) < UInt64(kSize)) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopy:DoMoveFileToArchive: no space available in copy buffer, waiting.");
    // The element is loaded again and comes back here once space is released.
    ctx->readState = kReadStateThisOperation;
    ctx->waitingForSpace = 1;
    return;
  }
  const SInt32 archiveIndex = ctx->readFileDescription.destFolderIndex;
  FolderRecord* archive = mpcGetFolderPtr(ctx, archiveIndex, -1423);
  if (!archive) {
    // The file is about to be replaced or deleted: without its archive
    // folder that would lose it, so the element stops here.
    LogMessage(kLogClassError, "MPCopy:DoMoveFileToArchive: no archive folder record, index = ^1", archiveIndex);
    KeepInPlace(ctx);
    SetCopyReadError(ctx, fnfErr, 37, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0,
                                 &ctx->readFileRef);
  if (err) {
    if (err != fnfErr) KeepInPlace(ctx);  // a file that is not there needs no keeping
    SetCopyReadError(ctx, err, 36, &ctx->readFolderFSRef, &ctx->readFSSName);
    return;
  }
  FSCatalogInfo info{};
  HFSUniStr255 stored{};
  err = FSGetCatalogInfo(&ctx->readFileRef, kFSCatInfoNodeFlags | kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, &info,
                         &stored, nullptr, nullptr);
  if (err) {
    LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoMoveFileToArchive: ERROR ^1, couldn't get moved file name + data and resource fork sizes, the file '^v1' may no longer exist!", err);
    ctx->readState = kReadStateNextElement;
    return;
  }
  const Boolean locked = UnlockItemIfLocked(&ctx->readFileRef, "MPCopy:DoMoveFileToArchive");
  FSRef moved;
  err = FSMoveObject(&ctx->readFileRef, &archive->ref, &moved);
  if (err) {
    LogUniStrings(&stored, GetFolderName(ctx->folderArrayH, archive), nullptr);
    LogMessage(kLogClassError, "MPCopy:DoMoveFileToArchive: ERROR ^1, couldn't move dest file '^v1' to archive folder '^v2', dest VRef = ^2, dest dirID = ^3!",
               err, archive->vRefNum, archive->dirID);
    if (locked) RelockItem(&ctx->readFileRef, "MPCopy:DoMoveFileToArchive");
    KeepInPlace(ctx);
    SetCopyReadError(ctx, err, 37, &ctx->readFileRef, nullptr);
    return;
  }
  // Moved at a retry: the copy or deletion that follows may go ahead.
  std::erase_if(ctx->keptInPlace, [ctx](const auto& kept) {
    return kept.first == ctx->readFolderIndex && EqualUniStr(&kept.second, &ctx->readFSSName, false);
  });
  if (locked) RelockItem(&moved, "MPCopy:DoMoveFileToArchive");
  const MoveToArchiveRecord record{SInt32(ctx->readFileDescription.queueIndex), ctx->opWord,
                                   info.dataLogicalSize, info.rsrcLogicalSize};
  if (SaveDataToBuffer(ctx, offset, &record, kSize) != noErr) {
    SetCopyReadError(ctx, -451, 13, nullptr, nullptr);
    return;
  }
  if (OSStatus e = PostWriteMessage(ctx, RECORD_MOVE_TO_ARCHIVE_MSG, UInt32(offset), kSize))
    LogMessage(kLogClassError, "MPCopy:DoMoveFileToArchive: error ^1 from 'MPNotifyQueue(RECORD_MOVE_TO_ARCHIVE_MSG)' !", e);
  ctx->readState = kReadStateNextElement;
}
