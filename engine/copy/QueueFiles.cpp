// The copy-queue builder: the passes of one copy run in the order the read
// task carries them out.
#include "QueueFiles.h"

#include <cstring>

#include "BootOps.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MacErrors.h"
#include "QueueFilesInternal.h"
#include "SyncInfoArray.h"

using namespace queuefiles;

namespace {

// Working switches derived from the job.
struct BuildSwitches {
  bool copyLockedState;
  bool folderPermsOn;
  bool filePermsOn;
  bool copyOwners;
};

BuildSwitches DeriveSwitches(const QueueBuildContext* ctx) {
  const CopyJob* job = ctx->job;
  UInt16 flags = job->permissionOptions.flags;
  BuildSwitches s;
  s.copyLockedState = job->scanOption4 != 0;
  // kPermCopyNone wins over the two copy flags, so permissions stay off when it is set along with
  // them.
  s.folderPermsOn = (flags & kPermCopyFolderPerms) && !(flags & kPermCopyNone);
  s.filePermsOn = (flags & kPermCopyFilePerms) && !(flags & kPermCopyNone);
  // Changing owners takes root rights, so the flag counts only if the job runs as root and the
  // effective user ID is 0.
  s.copyOwners = (flags & kPermCopyOwner) && job->runAsRoot && ctx->effectiveUID == 0;
  return s;
}

// op comes by value, so SaveFileToCopy gets the address of a local copy. A null errorLine skips
// the log message; the error is returned either way.
OSErr Save(MPQueue* queue, FileToCopy op, const char* errorLine) {
  OSErr err = SaveFileToCopy(queue, &op);
  if (err != noErr && errorLine != nullptr) LogMessage(kLogClassError, errorLine, err);
  return err;
}

// Queues a DELETE_FILE for each flagged file unless archiving reports it as moved, which makes the
// deletion needless. For a package member marked for the archive, the package is dealt with before
// the file itself.
OSErr QueueFileDeletions(QueueBuildContext* ctx) {
  SInt32 n = FileCount(ctx->files);
  for (SInt32 i = 0; i < n; ++i) {
    FileRecord* r = FileAt(ctx->files, i);
    if (!(r->flags & kFileDelete)) continue;
    Boolean moved = false;
    if (r->flags & kFileArchive) {
      OSErr err = noErr;
      if (r->flags & kFilePackageMember) err = QueuePackageToArchive(ctx, i);
      if (err == noErr) err = QueueFileToArchive(ctx, i, false, &moved);
      if (err != noErr) return err;
      // The archive calls work on the whole context, so the record is looked up again rather than
      // trusting a pointer held across them.
      r = FileAt(ctx->files, i);
    }
    if (moved) continue;
    OSErr err = Save(ctx->queue,
                     MakeOp(DELETE_FILE, GetFileName(ctx->files, r), r->folder, nullptr, 0,
                            ForkBytes(r)),
                     "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 saving file to delete !");
    if (err != noErr) return err;
  }
  return noErr;
}

OSErr QueueFolderDeletions(QueueBuildContext* ctx) {
  // Runs from the last index down, so a folder stored after its parent is queued for deletion
  // before that parent.
  for (SInt32 i = FolderCount(ctx->folders) - 1; i >= 0; --i) {
    FolderRecord* f = FolderAt(ctx->folders, i);
    if (!(f->flags1 & kFolder1Delete) || !f->exists || f->skip) continue;
    OSErr err = Save(ctx->queue, MakeOp(DELETE_FOLDER, GetFolderName(ctx->folders, f), i, nullptr, 0, 0),
                     "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 saving folder to delete !");
    if (err != noErr) return err;
  }
  return noErr;
}

// A rename needs a single master side, a folder on that side and a counterpart whose name differs.
// Index 0 and folders at depth 0 keep their names; with syncMultipleItems, so do those at depth 1.
bool NeedsRename(const QueueBuildContext* ctx, SInt32 i, const FolderRecord* f,
                 const FolderRecord* c) {
  SInt32 direction = ctx->job->masterSide & 0x3;
  // Only exactly 1 or 2 names one side to take names from; a value of 3 in the low bits queues no
  // renames.
  if (direction != 1 && direction != 2) return false;
  if (i == 0 || f->aORb != direction || f->counterpart <= 0) return false;
  if (f->depth <= (ctx->job->syncMultipleItems ? 1 : 0)) return false;
  return !EqualUniStr(GetFolderName(ctx->folders, f), GetFolderName(ctx->folders, c), true);
}

bool NeedsPerms(const QueueBuildContext* ctx, const BuildSwitches& s, const FolderRecord* f,
                const FolderRecord* c) {
  if (!(s.copyLockedState || s.folderPermsOn)) return false;
  // Only the master side's record is looked at, so a pair is queued once, and a counterpart that
  // does not exist has nothing to compare.
  if (f->aORb != ctx->job->masterSide || !c->exists) return false;
  const PermissionSettings& p = ctx->job->permissionOptions;
  if (FolderModeDiffers(f->mode, c->mode, &p)) return true;
  if (s.copyOwners && (f->ownerID != c->ownerID || f->groupID != c->groupID)) return true;
  // The XOR leaves the bits that differ, and the mask keeps the locked bit alone: locked against
  // unlocked gives nonzero, two equal states give 0.
  return s.copyLockedState && ((f->flags1 ^ c->flags1) & kFolder1Locked) != 0;
}

// Runs upwards through the array, so a parent stored before its children is also queued before
// them. A record that does not exist stands for a folder to be created; an existing one may need a
// rename, new permissions or both.
OSErr QueueFolderPass(QueueBuildContext* ctx, const BuildSwitches& s) {
  for (SInt32 i = 0; i < FolderCount(ctx->folders); ++i) {
    FolderRecord* f = FolderAt(ctx->folders, i);
    if (f->skip || (f->flags1 & kFolder1Delete) || f->counterpart < 0) continue;
    const HFSUniStr255* name = GetFolderName(ctx->folders, f);
    if (!f->exists) {
      if (name->length == 0)
        LogMessage(kLogClassError,
                   "QueueFiles:QueueFilesToCopyLocal: Queuing folder to copy with ZERO LENGTH "
                   "NAME!");
      // The source index comes first and the target second. Here the record is the missing target,
      // so its counterpart is the source; in the rename and permission operations below, the
      // record itself is the source.
      OSErr err = Save(ctx->queue, MakeOp(COPY_FOLDER, name, f->counterpart, nullptr, i, 0),
                       "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 saving folder to copy !");
      if (err != noErr) return err;
      // A folder still to be created has no old name or permissions to correct, so the checks
      // below are skipped.
      continue;
    }
    FolderRecord* c = FolderAt(ctx->folders, f->counterpart);
    if (NeedsRename(ctx, i, f, c)) {
      if (name->length == 0)
        LogMessage(kLogClassError,
                   "QueueFiles:QueueFilesToCopyLocal: Queuing folder to rename with ZERO LENGTH "
                   "NAME!");
      OSErr err = Save(ctx->queue, MakeOp(RENAME_FOLDER, name, i, nullptr, f->counterpart, 0),
                       "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 saving folder to rename !");
      if (err != noErr) return err;
    }
    if (NeedsPerms(ctx, s, f, c)) {
      OSErr err = Save(ctx->queue, MakeOp(COPY_FOLDER_PERMS, name, i, nullptr, f->counterpart, 0),
                       "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 saving folder to copy "
                       "permissions!");
      if (err != noErr) return err;
    }
  }
  return noErr;
}

OSErr QueueAttributePasses(QueueBuildContext* ctx, const BuildSwitches& s) {
  SInt32 side = ctx->job->masterSide;
  // Attributes are copied in one direction, so without a single master side there is nothing to
  // queue and this is no error.
  if (side != 1 && side != 2) return noErr;
  OSErr err = noErr;
  if (s.copyLockedState || s.filePermsOn) {
    err = QueueCopyFilePrivs(ctx->queue, ctx->files, side, &ctx->job->permissionOptions,
                             ctx->job->runAsRoot, s.copyLockedState, ctx->effectiveUID);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueCopyFilePrivs'.",
                 err);
      return err;
    }
  }
  // Here 0 is the value that turns the pass on, while the ACL pass below needs exactly 2.
  if (ctx->job->extAttrMode == 0) {
    err = QueueCopyExtAttrs(ctx->queue, ctx->folders, ctx->files, side);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueCopyExtAttrs'.",
                 err);
      return err;
    }
  }
  if (ctx->job->aclMode == 2) {
    err = QueueCopyACLs(ctx->queue, ctx->folders, ctx->files, side);
    if (err != noErr)
      LogMessage(kLogClassError,
                 "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueCopyACLs'.", err);
  }
  return err;
}

// A bootable copy: sync kind 4 with its job byte set.
bool IsBootableCopy(const CopyJob* job) {
  return job->syncKind == kSyncKindBootable && job->bootableCopy != 0;
}

// The volume names the job keeps for sides A and B.
HFSUniStr255 JobVolumeName(const CopyJob* job, SInt32 side) {
  HFSUniStr255 name{};
  // The names lie 512 bytes apart (2072 - 1560), the size of one HFSUniStr255: a 2-byte length
  // plus 255 units of 2 bytes. Copying the bytes avoids any need for alignment in head.
  std::memcpy(&name, job->head + (side == 1 ? 1560 : 2072), sizeof name);
  // The length comes from raw job bytes; one beyond the 255 units of the array would lead readers
  // past its end, so the name is treated as empty.
  if (name.length > 255) name.length = 0;
  return name;
}

OSErr QueueBootFolderPass(QueueBuildContext* ctx) {
  if (!IsBootableCopy(ctx->job)) return noErr;
  const HFSUniStr255 nameA = JobVolumeName(ctx->job, 1);
  const HFSUniStr255 nameB = JobVolumeName(ctx->job, 2);
  return QueueCopyBootFolders(ctx->queue, ctx->job->srcVRefNum, ctx->job->destVRefNum, &nameA, &nameB);
}

// The last three kinds of operation of a bootable copy: the dyld cache
// update, the bless steps and the removal of extraneous files.
OSErr QueueFinalBootSteps(QueueBuildContext* ctx, const FileToCopy* dyld, BlessRecord** bless) {
  OSErr err = QueueDyldCacheUpdate(ctx->queue, dyld);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueUpdateDyldCacheUpdate' !", err);
    FlushDebugFile();
    return err;
  }
  if (*bless != nullptr) {
    err = QueueFoldersToBless(ctx->queue, *bless);
    // Released before the error check, so that success and failure both free the record.
    DisposeBlessRecord(bless);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueFoldersToBless' !", err);
      FlushDebugFile();
      return err;
    }
  }
  const SInt32 destTop = DestTopFolderIndex(ctx->job, ctx->folders);
  HFSUniStr255 destName{};
  // Without a destination top folder the index is negative and destName stays zeroed; FolderAt
  // must not be called with that index.
  if (destTop >= 0) CopyUniStr(GetFolderName(ctx->folders, FolderAt(ctx->folders, destTop)), &destName);
  err = QueueFileRemoval(ctx->queue, ctx->job->syncKind, destTop, &destName);
  if (err != noErr) {
    LogMessage(kLogClassError, "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueFileRemoval' !",
               err);
    FlushDebugFile();
  }
  return err;
}

}  // namespace

// Fills the job's source and destination volumes, but only if folder 0 and its counterpart both
// have directory ID 2, the root folder of an HFS volume. With masterSide 1 the copy goes from A to
// B, with 2 from B to A; in other cases the job's values stay as they are.
void SetBootVolumeRefs(CopyJob* job, FolderArray* folders) {
  if (job->syncKind != kSyncKindBootable) return;
  FolderRecord* a = FolderAt(folders, 0);
  if (a->counterpart < 0) return;
  FolderRecord* b = FolderAt(folders, a->counterpart);
  if (a->dirID != 2 || b->dirID != 2) return;
  SInt16 vA = FolderHeader(folders)->sides[0].vRefNum;
  SInt16 vB = FolderHeader(folders)->sides[1].vRefNum;
  if (job->masterSide == 1) {
    job->srcVRefNum = vA;
    job->destVRefNum = vB;
  } else if (job->masterSide == 2) {
    job->srcVRefNum = vB;
    job->destVRefNum = vA;
  }
}

// Uses -1 for "none" because 0 is a valid folder index. This runs before QueueArchiveGroups so
// that indexes from an earlier build do not carry over.
void ResetGroupFolderIndexes(CopyJob* job) {
  job->archiveFolderIndexA = job->firstGroupIndexA = -1;
  job->currentGroupIndexA = job->runArchiveFolderIndexA = -1;
  job->archiveFolderIndexB = job->firstGroupIndexB = -1;
  job->currentGroupIndexB = job->runArchiveFolderIndexB = -1;
}

OSErr BuildCopyQueue(QueueBuildContext* ctx, SyncInfoArray** syncInfo) {
  // Cleared at the start, so a caller that gets an error finds null rather than an old pointer.
  if (syncInfo != nullptr) *syncInfo = nullptr;
  BlessRecord* bless = nullptr;
  // The child chains are still whole here; the file pass removes them.
  if (IsBootableCopy(ctx->job) && ctx->effectiveUID == 0)
    bless = SaveFoldersToBless(ctx->job, ctx->folders, ctx->files);
  const OSErr err = BuildCopyQueuePasses(ctx, syncInfo, &bless);
  // Covers the passes that fail before QueueFinalBootSteps gets to release the record.
  DisposeBlessRecord(&bless);
  return err;
}

// Runs the passes in sequence and stops at the first error. Operations queued by then are not
// taken back here, so after an error the queue may hold part of a copy. The sync info reaches the
// caller only when every step has succeeded.
OSErr BuildCopyQueuePasses(QueueBuildContext* ctx, SyncInfoArray** syncInfo, BlessRecord** bless) {
  BuildSwitches s = DeriveSwitches(ctx);
  OSErr err = MoveConflictsFiles(ctx);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 from MoveConflictsFiles - couldn't set "
               "up to move conflict files !",
               err);
    return err;
  }
  ResetGroupFolderIndexes(ctx->job);
  QueueArchiveGroups(ctx);
  UInt32 archive = ctx->job->archiveFlags;
  // Old archive files are pruned only if at least one side is archived and the prune flag is set
  // as well.
  if ((archive & (kArchiveSideA | kArchiveSideB)) && (archive & kArchivePrune)) {
    err = QueueAutoRemoveArchiveFiles(ctx->queue);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 from QueueAutoRemoveArchiveFiles - "
                 "couldn't queue remove of old archive files !",
                 err);
      return err;
    }
  }
  // Files go before folders so that a folder is emptied before its own deletion, and both go
  // before the folder pass so that names are free when new folders are created.
  if ((err = QueueFileDeletions(ctx)) != noErr) return err;
  if ((err = QueueFolderDeletions(ctx)) != noErr) return err;
  if ((err = QueueBootFolderPass(ctx)) != noErr) return err;
  if ((err = QueueFolderPass(ctx, s)) != noErr) return err;
  ctx->folders->pool.TrimLast();
  if ((err = QueueAttributePasses(ctx, s)) != noErr) return err;

  // Stays zeroed when the check below does not run; QueueFinalBootSteps passes it on in either
  // case.
  FileToCopy dyld{};
  HFSUniStr255 dyldName{};
  if (ctx->sysVersionNo >= 0x1060 && ctx->job->syncKind == kSyncKindBootable)
    CheckForDyldCacheUpdate(ctx->job, ctx->folders, ctx->files, &dyld, &dyldName);
  SyncInfoArray* info = nullptr;
  // Sync info is collected only if the job asks for it and the caller has given a place to put it;
  // otherwise QueueCopyFiles gets null.
  bool keep = ctx->job->keepSyncInfo != 0 && syncInfo != nullptr;
  err = QueueCopyFiles(ctx, keep ? &info : nullptr);
  // Labels are queued only after the files succeeded, and a failure of either one takes the shared
  // exit below, which disposes of the sync info.
  if (err == noErr) err = QueueCopyLabels(ctx->queue, ctx->folders, ctx->files, ctx->job->masterSide);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: ERROR ^1 returned from 'QueueCopyFiles' !", err);
    FlushDebugFile();
    DisposeSyncInfo(&info);
    return err;
  }
  // Compaction waits until the file and label passes are done. Folder indexes and names must still
  // resolve after it, since QueueFinalBootSteps looks up the destination's top folder.
  CompactFolderArray(ctx->folders);
  if ((err = QueueFinalBootSteps(ctx, &dyld, bless)) != noErr) {
    DisposeSyncInfo(&info);
    return err;
  }
  if (info != nullptr) {
    // Must come before TakeFileArrayNameChain, because the file array's side-A names no longer
    // resolve after that call.
    CheckSyncInfoFileNames(info, ctx->files);
    // The array takes over the side-A name chain, where every entry name lies;
    // the file array's side-A names are unreachable from here on (they
    // resolve to nothing rather than to freed memory).
    TakeFileArrayNameChain(info, ctx->files);
    *syncInfo = info;
  }
  return noErr;
}
