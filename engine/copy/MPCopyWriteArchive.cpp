// The write task's archive messages: a new current group folder, and a file
// the read task moved into an archive. Write task only.
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "FolderArray.h"
#include "ItemOps.h"
#include "MPArchive.h"
#include "MPArchiveEngine.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"
#include "SysCalls.h"

void DoNewGroupFolder(MPCopyContext* ctx, SInt32 index) {
  FolderRecord* f = mpcGetFolderPtr(ctx, index, -1471);
  if (!f) {
    LogMessage(kLogClassError, "MPCopy:DoNewGroupFolder: ERROR: couldn't get ptr to new group folder, index = ^1", index);
    return;
  }
  GroupSizeSide* side = (f->aORb & 0x1) ? &ctx->groupSizes.a : &ctx->groupSizes.b;
  // The closed group keeps its figures: its file is still open, whatever
  // its folder is called by now.
  if (side->groupSizeFile >= 0) {
    if (side->groupSizeChanged) {
      (void)WriteGroupFolderSize(std::string(), &side->groupSize, &side->groupSizeFile);
      side->groupSizeChanged = 0;
    }
    (void)gSysCalls.close(side->groupSizeFile);
    side->groupSizeFile = -1;
  }
  if (FolderRecord* parent = f->parentIndex >= 0 ? mpcGetFolderPtr(ctx, f->parentIndex, -1472) : nullptr) {
    if (OSStatus err = FNNotify(&parent->ref, kFNDirectoryModifiedMessage, 0)) {
      LogUniStrings(GetFolderName(ctx->folderArrayH, f), nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:DoNewGroupFolder: ERROR ^1 from 'FNNotify' for parent of group folder '^v1', dir ID = ^2.",
                 err, f->dirID);
    }
  }
  side->groupSize.fileCount = 0;
  side->groupSize.blockCount = 0;
  side->groupSize.byteCount = 0;
  side->currentGroupIndex = index;
  char path[4096];
  if (FSRefMakePath(&f->ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) path[0] = 0;
  // An empty path makes WriteGroupFolderSize log and fail: the figures are
  // lost, nothing else.
  (void)WriteGroupFolderSize(path, &side->groupSize, &side->groupSizeFile);
  side->groupSizeChanged = 0;
}

void DoRecordMoveToArchive(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (ctx->discardWrites) {
    ReleaseBufferMemory(ctx, offset, length);
    return;
  }
  MoveToArchiveRecord record{};
  const Boolean fits = offset >= 0 && length == SInt32(sizeof record) &&
                       SInt64(offset) + length <= SInt64(ctx->copyBufferSize);
  if (fits) std::memcpy(&record, ctx->copyBuffer + offset, sizeof record);
  ReleaseBufferMemory(ctx, offset, length);
  if (!fits) {
    LogMessage(kLogClassError, "MPCopy:DoRecordMoveToArchive: ERROR - bad record, offset = ^1, length = ^2", offset, length);
    return;
  }
  AddArchivedFileToGroupSize(ctx, record.opWord, record.dataSize, record.rsrcSize);
}

void HandleArchiveWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third) {
  if (code == NEW_GROUP_FOLDER_MSG) DoNewGroupFolder(ctx, second);
  else if (code == RECORD_MOVE_TO_ARCHIVE_MSG) DoRecordMoveToArchive(ctx, second, third);
}
