// The engine's archive settings, its current groups, making room in an
// archive and pruning old archives.
#include "MPArchiveEngine.h"

#include <sys/stat.h>

#include <string>

#include "DebugLog.h"
#include "FolderArray.h"
#include "ItemOps.h"
#include "MPArchive.h"
#include "MPArchiveSpace.h"
#include "MPCopyInternal.h"

namespace {

// The host path of a folder record that exists on disk as a folder; empty
// otherwise.
std::string ExistingFolderPath(const FolderRecord* f) {
  if (!f || !f->exists) return {};
  char path[4096];
  if (FSRefMakePath(&f->ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return {};
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return path;
}

// One side's fields of the context.
struct EngineSide {
  UInt32 archiveBit;       // copyOptions bit of the side
  SInt32 archiveIndex;     // its archive folder index
  GroupSizeSide* group;    // its current group
  SInt16 groupLocation;    // location codes for mpcGetFolderPtr
  SInt16 archiveLocation;
};

EngineSide SideOf(MPCopyContext* ctx, SInt32 side) {
  if (side == 1)
    return {kCopyOptArchiveA, ctx->archiveFolderIndexA, &ctx->groupSizes.a, -616, -617};
  return {kCopyOptArchiveB, ctx->archiveFolderIndexB, &ctx->groupSizes.b, -623, -624};
}

// Reads the side's current group record, or starts it from zero with the
// archive folder's volume block size.
OSErr SetupSide(MPCopyContext* ctx, SInt32 side) {
  EngineSide s = SideOf(ctx, side);
  GroupSizeSide* g = s.group;
  Boolean read = false;
  if (g->currentGroupIndex >= 0) {
    FolderRecord* f = mpcGetFolderPtr(ctx, g->currentGroupIndex, s.groupLocation);
    if (!f) {
      LogMessage(kLogClassError, side == 1 ? "MPCopy:MPSetupCurrentGroupFolders: ERROR - Couldn't get folder ptr for group folder A index = ^1 !"
                              : "MPCopy:MPSetupCurrentGroupFolders: ERROR - Couldn't get folder ptr for group folder B index = ^1 !",
                 g->currentGroupIndex.load());
      ctx->copyOptions &= ~s.archiveBit;
    } else if (std::string path = ExistingFolderPath(f); !path.empty()) {
      read = true;
      if (OSErr err = ReadFolderGroupSize(path, &g->groupSize, &g->groupSizeFile)) return err;
    }
  }
  if (!read) {
    g->groupSize = GroupFolderSizeRecord{};
    FolderRecord* archive = s.archiveIndex >= 0 ? mpcGetFolderPtr(ctx, s.archiveIndex, s.archiveLocation) : nullptr;
    const std::string path = ExistingFolderPath(archive);
    if (!path.empty()) SetGroupBlockSize(path, &g->groupSize, true);
    if (g->groupSize.blockSize <= 0) {
      g->groupSize.blockSize = 4096;
      g->groupSize.blockMask = 4095;
    }
  }
  return noErr;
}

}  // namespace

OSErr MPSetupCurrentGroupFolders(MPCopyContext* ctx) {
  for (SInt32 side = 1; side <= 2; ++side) {
    if (!(ctx->copyOptions & SideOf(ctx, side).archiveBit)) continue;
    if (OSErr err = SetupSide(ctx, side)) return err;
  }
  return noErr;
}

void TakeArchiveSettings(MPCopyContext* ctx, const CopyJob* job) {
  ctx->copyOptions = job->archiveFlags;
  ctx->archiveRefTime = job->runStartTime;
  ctx->archiveFolderIndexA = job->archiveFolderIndexA;
  ctx->archiveFolderIndexB = job->archiveFolderIndexB;
  // The group that was current when the queue was built: the run archives
  // into it until a NEW_GROUP_FOLDER_MSG names the next one.
  ctx->groupSizes.a.currentGroupIndex = job->firstGroupIndexA;
  ctx->groupSizes.b.currentGroupIndex = job->firstGroupIndexB;
  if (OSErr err = MPSetupCurrentGroupFolders(ctx))
    LogMessage(kLogClassError, "MPCopy:StartMPCopy: ERROR ^1 from 'MPSetupCurrentGroupFolders' !", err);
  ctx->archiveKeepDays = job->archiveLong2;
  ctx->archivePruneDays = job->archiveLong3;
  if ((ctx->copyOptions & kCopyOptPrune) && (ctx->copyOptions & kCopyOptKeepDays) &&
      ctx->archivePruneDays < ctx->archiveKeepDays)
    ctx->archivePruneDays = ctx->archiveKeepDays;
  ctx->archiveFreeMBA = job->archiveLimit1;
  ctx->archiveFreeMBB = job->archiveLimit3;
  ctx->groupSizes.a.groupSizeAtStart = ctx->groupSizes.a.groupSize;
  ctx->groupSizes.b.groupSizeAtStart = ctx->groupSizes.b.groupSize;
}

void WriteContextGroupFolderSizes(MPCopyContext* ctx) {
  WriteGroupFolderSizes(&ctx->groupSizes, ctx->folderArrayH);
}

void DisposeArchiveContext(MPCopyContext* ctx) {
  WriteContextGroupFolderSizes(ctx);
  CloseGroupFolderSizeFiles(&ctx->groupSizes);
}

void AddFileToGroupSize(GroupFolderSizeRecord* record, UInt64 dataSize, UInt64 rsrcSize) {
  const UInt64 block = record->blockSize > 0 ? UInt64(record->blockSize) : 4096;
  record->fileCount += 1;
  record->byteCount += dataSize + rsrcSize;
  UInt64 blocks = (dataSize + block - 1) / block;
  if (rsrcSize != 0) blocks += (rsrcSize + block - 1) / block;
  record->blockCount += UInt32(blocks);
}

void AddArchivedFileToGroupSize(MPCopyContext* ctx, SInt32 opWord, UInt64 dataSize, UInt64 rsrcSize) {
  for (GroupSizeSide* g : {opWord & OP_GROUP_SIZE_A ? &ctx->groupSizes.a : nullptr,
                           opWord & OP_GROUP_SIZE_B ? &ctx->groupSizes.b : nullptr}) {
    if (!g) continue;
    AddFileToGroupSize(&g->groupSize, dataSize, rsrcSize);
    g->groupSize.lastArchiveTime = ctx->archiveRefTime;
    g->groupSizeChanged = 1;
  }
}

OSErr MakeArchiveSpaceOnVolume(MPCopyContext* ctx, const FSCatalogInfo* catInfo, FSVolumeRefNum vRefNum,
                               const FSRef* item, const HFSUniStr255* name) {
  const UInt16 op = ctx->writeFileDescription.opFlags;
  const SInt32 side = (op & OP_ARCHIVE_A) ? 1 : (op & OP_ARCHIVE_B) ? 2 : 0;
  if (side == 0) return noErr;
  EngineSide s = SideOf(ctx, side);
  // The builder marks every copy of an archiving run; only a side that keeps
  // an archive has room to make.
  if (!(ctx->copyOptions & s.archiveBit)) return noErr;
  if (s.archiveIndex < 0) {
    LogMessage(0x100, "MPCopy: MakeArchiveSpaceOnVolume: ERROR - the archive folder index is < 0 (^1), which SHOULD NEVER HAPPEN!",
               s.archiveIndex);
    return noErr;
  }
  ArchiveSpaceRequest request{};
  const UInt32 freeBit = side == 1 ? kCopyOptFreeMBA : kCopyOptFreeMBB;
  request.freeMargin = (ctx->copyOptions & freeBit) ? (side == 1 ? ctx->archiveFreeMBA : ctx->archiveFreeMBB) : 1;
  request.currentGroupRecord = &s.group->groupSizeAtStart;
  FolderRecord* archive = mpcGetFolderPtr(ctx, s.archiveIndex, -1460);
  if (!archive) return noErr;
  FSVolumeRefNum archiveVolume = 0;
  GetFolderVRef(ctx->folderArrayH, s.archiveIndex, &archiveVolume);
  // Room is made only on the volume the file goes to.
  if (archiveVolume != vRefNum) return noErr;
  request.dataSize = catInfo->dataLogicalSize;
  request.rsrcSize = catInfo->rsrcLogicalSize;
  request.referenceTime = ctx->archiveRefTime;
  request.keepDays = (ctx->copyOptions & kCopyOptKeepDays) ? ctx->archiveKeepDays : 0;
  request.volume = vRefNum;
  request.statusRegion = ctx->statusRegion;
  request.action = &ctx->copyAction;
  const OSErr err = MakeArchiveSpace(&archive->ref, &request);
  if (err) {
    const Boolean named = !IsZeroFSRef(&request.failedItem);
    const FSRef* ref = named ? &request.failedItem : item;
    // Reported from the write task as the write error of this file, under
    // the same message number: the read task's fields belong to the element
    // it is on by now, and the file's own queue index is what a retry needs.
    SetCopyWriteError(ctx, err, kArchiveSpaceReadError, ref, named ? nullptr : name);
  }
  return err;
}

void PruneOldArchives(MPCopyContext* ctx) {
  ctx->readState = kReadStateNextElement;
  if (!(ctx->copyOptions & kCopyOptPrune)) return;
  ctx->readState = kReadStatePruneArchives;
  for (SInt32 side = 1; side <= 2; ++side) {
    EngineSide s = SideOf(ctx, side);
    if (!(ctx->copyOptions & s.archiveBit)) continue;
    if (s.archiveIndex < 0) {
      LogMessage(0x100, side == 1 ? "MPCopy: PruneOldArchives: ERROR - the archive folder A index is < 0 (^1), which SHOULD NEVER HAPPEN!"
                                  : "MPCopy: PruneOldArchives: ERROR - the archive folder B index is < 0 (^1), which SHOULD NEVER HAPPEN!",
                 s.archiveIndex);
      break;
    }
    FolderRecord* archive = mpcGetFolderPtr(ctx, s.archiveIndex, side == 1 ? -1461 : -1462);
    if (!archive) {
      LogMessage(0x100, side == 1 ? "MPCopy: PruneOldArchives: ERROR - the archive folder A ptr is NULL, which SHOULD NEVER HAPPEN!"
                                  : "MPCopy: PruneOldArchives: ERROR - the archive folder B ptr is NULL, which SHOULD NEVER HAPPEN!");
      break;
    }
    ArchiveSpaceRequest request{};
    request.referenceTime = ctx->archiveRefTime;
    request.pruneDays = SInt32(ctx->archivePruneDays);
    request.statusRegion = ctx->statusRegion;
    request.action = &ctx->copyAction;
    request.currentGroupRecord = &s.group->groupSizeAtStart;
    if (const OSErr err = PruneOldArchives(&archive->ref, &request)) {
      // The element is carried out again from side A on a retry.
      SetCopyReadError(ctx, err, kArchiveSpaceReadError, &request.failedItem, nullptr);
      return;
    }
  }
  ctx->readState = kReadStateNextElement;
}
