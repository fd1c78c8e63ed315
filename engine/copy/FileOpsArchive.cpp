// Moving a destination file into the archive folder before it is replaced
// or deleted, and holding back the replacement or deletion of a file whose
// archive copy on another volume is not in place.
#include <algorithm>
#include <chrono>
#include <thread>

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

namespace {

// How long the read task waits before it looks again whether the write task
// has put an archive copy in place; meanwhile it takes its control messages.
constexpr auto kArchiveCopyNap = std::chrono::milliseconds(1);

ArchiveCopySent* FindArchiveCopySent(MPCopyContext* ctx, SInt32 folderIndex, const HFSUniStr255* name) {
  auto [first, last] = ctx->archiveCopiesSent.equal_range(folderIndex);
  for (auto it = first; it != last; ++it)
    if (EqualUniStr(&it->second.name, name, false)) return &it->second;
  return nullptr;
}

}  // namespace

void NoteArchiveCopySent(MPCopyContext* ctx) {
  // The element's source is still a folder index here (a volume of 0).
  if (ctx->readFSSVRefNum != 0) return;
  const SInt32 folderIndex = ctx->readFSSParID;
  const SInt32 queueIndex = SInt32(ctx->readFileDescription.queueIndex);
  if (ArchiveCopySent* sent = FindArchiveCopySent(ctx, folderIndex, &ctx->readFSSName)) {
    sent->queueIndex = queueIndex;
    sent->absent = false;
    return;
  }
  ArchiveCopySent sent{};
  sent.name = ctx->readFSSName;
  sent.queueIndex = queueIndex;
  ctx->archiveCopiesSent.emplace(folderIndex, sent);
}

void NoteArchiveCopyAbsent(MPCopyContext* ctx) {
  if (ArchiveCopySent* sent = FindArchiveCopySent(ctx, ctx->readFolderIndex, &ctx->readFSSName))
    sent->absent = true;
}

void NoteArchiveCopyPlaced(MPCopyContext* ctx, UInt32 queueIndex) {
  AnnotatedLock placed(ctx->archiveCopiesLock);
  ctx->archiveCopiesPlaced.push_back(SInt32(queueIndex));
}

Boolean ArchiveCopyGate(MPCopyContext* ctx, SInt32 folderIndex, const HFSUniStr255* name,
                        const char* keptLine) {
  const ArchiveCopySent* sent = FindArchiveCopySent(ctx, folderIndex, name);
  if (!sent || sent->absent) return false;
  // Every message the read task posted, the file's last piece among them, is
  // handled once the count is back at 0; until then the copy may still fail.
  if (ctx->writeMsgPending.load() != 0) {
    FlushWriteMessages(ctx);
    ctx->readState = kReadStateThisOperation;
    std::this_thread::sleep_for(kArchiveCopyNap);
    return true;
  }
  Boolean placed = false;
  {
    AnnotatedLock reading(ctx->archiveCopiesLock);
    placed = std::find(ctx->archiveCopiesPlaced.begin(), ctx->archiveCopiesPlaced.end(), sent->queueIndex) !=
             ctx->archiveCopiesPlaced.end();
  }
  if (placed) return false;
  // The failure itself was reported when it happened.
  LogUniStrings(nullptr, nullptr, name);
  LogMessage(kLogClassError, keptLine);
  ctx->readState = kReadStateNextElement;
  return true;
}
