// Making room on an archive volume and pruning old archives.
#include "MPArchiveSpace.h"

#include <fcntl.h>
#include <unistd.h>

#include "DebugLog.h"
#include "MacErrors.h"
#include "SysCalls.h"

namespace {

constexpr UInt64 kMegabyte = 1ull << 20;
constexpr UInt32 kSecondsPerDay = 86400;

// The reference time less `days`; 0 (nothing older) when that would lie
// before the start of the clock.
UInt32 ProtectTime(UInt32 referenceTime, UInt32 days) {
  // Multiplied in 64 bits because the seconds of 49,711 days or more don't fit in 32. For a
  // reference time of 3,000,000,000 and 30 days the span is 2,592,000 and the result
  // 2,997,408,000.
  const UInt64 span = UInt64(days) * kSecondsPerDay;
  return span >= referenceTime ? 0 : UInt32(referenceTime - span);
}

Boolean LoggingDetails() { return (GetLoggingFlags() & kLogFileCopyingDetails) != 0; }

// Asks for the size and block fields alone; callers must not rely on other fields of `info`.
OSErr GetVolumeSizes(FSVolumeRefNum vRefNum, FSVolumeInfo* info) {
  return FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoSizes | kFSVolInfoBlocks, info, nullptr,
                         nullptr);
}

// Rounds up to whole blocks: 4,097 bytes in blocks of 4,096 need 2, and 0 bytes need none. A
// volume that reports a block size of 0 is reckoned with 4,096, which also avoids dividing by
// zero.
UInt64 BlocksFor(UInt64 bytes, UInt32 blockSize) {
  const UInt64 size = blockSize ? blockSize : 4096;
  return (bytes + size - 1) / size;
}

// Sets the engine's action to "deleting archive items" inside its status region.
void SetDeletingAction(ArchiveSpaceRequest* request, const char* enterLine, const char* exitLine) {
  if (request->action == nullptr) return;
  // Without a region the store stands alone; the field is atomic, so readers still see a whole
  // value.
  if (request->statusRegion == nullptr) {
    request->action->store(kDeletingArchiveAction);
    return;
  }
  // Waits at most a second, so a stuck holder of the region can't keep the deletion from starting.
  // After a failed entry the function returns without exiting a region it does not hold.
  if (OSStatus err = MPEnterCriticalRegion(request->statusRegion, 1000 * kDurationMillisecond)) {
    LogMessage(kLogClassError, enterLine, err);
    request->action->store(kDeletingArchiveAction);  // shown all the same
    return;
  }
  request->action->store(kDeletingArchiveAction);
  if (OSStatus exitErr = MPExitCriticalRegion(request->statusRegion))
    LogMessage(kLogClassError, exitLine, exitErr);
}

// Deletes one archive folder of a group, the second way when the first
// fails; noErr, or the first way's error when both failed.
OSErr DeleteOneArchive(GroupFolderList* list, GroupFolderEntry* group, ArchiveFolderEntry* archive,
                       FSRef* failedItem) {
  // Opened from the archive folder's descriptor, not by path, so that a group name replaced by a
  // link makes the open fail instead of leading the deletion elsewhere.
  int groupFD = gSysCalls.openat(list->archiveFD, group->hostName.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (groupFD < 0) return MacErrorFromErrno(errno);
  const std::string groupPath = list->archivePath + "/" + group->hostName;
  OSErr err = DeleteArchiveItems(groupFD, groupPath, archive->hostName, failedItem);
  // The second way is not given failedItem, so when it succeeds *failedItem may still name what
  // the first way stumbled on; the result, not failedItem, tells whether the archive is gone.
  if (err != noErr && DeleteArchiveItems2(groupFD, groupPath, archive->hostName, &archive->name))
    err = noErr;
  gSysCalls.close(groupFD);
  return err;
}

// Whether the archive is as new as `protectTime` or newer, and so kept;
// logs `line` (^v1 its name, ^u1 its time, ^u2 the protect time) when it is.
bool IsProtected(const ArchiveFolderEntry& a, UInt32 protectTime, const char* line) {
  // An archive exactly as old as the limit is kept. With a protect time of 0 every archive is
  // kept, since no unsigned time lies below it.
  if (a.time < protectTime) return false;
  // Supplies the text for ^v1, so it has to come before the LogMessage that uses it.
  LogUniStrings(&a.name, nullptr, nullptr);
  LogMessage(kLogFileCopyingDetails, line, a.time, protectTime);
  return true;
}

// DeleteOneArchive, logging a failure against the archive's name.
OSErr DeleteArchiveLogged(GroupFolderList* list, GroupFolderEntry* group, ArchiveFolderEntry* archive,
                          FSRef* failedItem) {
  OSErr err = DeleteOneArchive(list, group, archive, failedItem);
  if (err != noErr) {
    LogUniStrings(&archive->name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "MPArchive:DeleteArchiveFolders: ERROR ^1 - can't delete part of the archive "
               "subfolder '^v1'!",
               err);
  }
  return err;
}

// Reads the volume's sizes after a deletion into `after` and, when details
// are logged, what the deletion freed since `before`. `sizesLine` (^1 the
// error, ^2 the volume) is logged when the sizes can't be read; its error is
// returned.
OSErr MeasureFreed(FSVolumeRefNum vRefNum, const FSVolumeInfo& before, FSVolumeInfo* after,
                   const char* sizesLine, const char* deletedLine, const char* volumeLine) {
  if (OSErr err = GetVolumeSizes(vRefNum, after); err != noErr) {
    LogMessage(kLogClassError, sizesLine, err, vRefNum);
    return err;
  }
  // `after` is filled by now whether or not details are logged; DeleteArchiveSubfolders decides
  // from it whether to go on.
  if (!LoggingDetails()) return noErr;
  // Signed, because other writers may take space during the deletion: 1,000 blocks before and 990
  // after log as -10, where an unsigned difference would wrap to a huge number. The 0 fills ^1,
  // which these lines don't use.
  LogMessage(kLogFileCopyingDetails, deletedLine, 0,
             SInt64(after->freeBlocks) - SInt64(before.freeBlocks),
             (SInt64(after->freeBytes) - SInt64(before.freeBytes)) / 1024);
  LogMessage(kLogFileCopyingDetails, volumeLine, vRefNum, after->freeBlocks, after->freeBytes / 1024);
  return noErr;
}

// The volume of the archive folder and its sizes; the error of either.
OSErr ArchiveVolume(const FSRef* archiveFolder, FSVolumeRefNum* vRefNum, FSVolumeInfo* info,
                    const char* volumeLine, const char* sizesLine) {
  // The volume is taken from the folder itself, so the sizes are those of the disk the archives
  // lie on, not of the request's `volume` field.
  FSCatalogInfo cat{};
  OSErr err = FSGetCatalogInfo(archiveFolder, kFSCatInfoVolume, &cat, nullptr, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError, volumeLine, err);
    return err;
  }
  *vRefNum = cat.volume;
  err = GetVolumeSizes(*vRefNum, info);
  if (err != noErr) LogMessage(kLogClassError, sizesLine, err, *vRefNum);
  return err;
}

}  // namespace

// Each round looks through all groups for the oldest archive that is neither protected nor already
// marked, deletes it, marks it and measures the volume again. `neededBlocks` is the total that
// must be free, not the amount to add. Since failed deletions don't end the search, *failedItem
// may be set even when the result is noErr.
OSErr DeleteArchiveSubfolders(GroupFolderList* list, FSVolumeRefNum vRefNum, UInt64 neededBlocks,
                              UInt32 protectTime, FSRef* failedItem) {
  FSVolumeInfo info{};
  if (OSErr err = GetVolumeSizes(vRefNum, &info); err != noErr) {
    LogMessage(kLogClassError,
               "MPArchive:DeleteArchiveSubfolders: ERROR ^1 returned from 'FSGetVolumeInfo' for the "
               "volume ^1 !.",
               err);
    return err;
  }
  if (LoggingDetails()) {
    LogMessage(kLogFileCopyingDetails,
               "MPArchive:DeleteArchiveSubfolders: Prior to deletion, volume ^1 free blocks = ^2, "
               "free bytes = ^3 K.",
               vRefNum, info.freeBlocks, info.freeBytes / 1024);
    LogMessage(kLogFileCopyingDetails,
               "MPArchive:DeleteArchiveSubfolders: Free blocks needed = ^1, free space needed = ^2 K.",
               neededBlocks, neededBlocks * info.blockSize / 1024);
  }
  OSErr result = noErr;
  // Ends at the latest when the entries run out, because each round that goes on has marked one
  // more of them.
  for (;;) {
    GroupFolderEntry* oldestGroup = nullptr;
    ArchiveFolderEntry* oldest = nullptr;
    for (GroupFolderEntry& group : list->groups) {
      if (group.archives == nullptr) continue;
      for (ArchiveFolderEntry& a : group.archives->entries) {
        if (IsProtected(a, protectTime,
                        "MPArchive:DeleteArchiveSubfolders: Can't delete the archive '^v1', its time "
                        "(^u1) is newer than the protect time (^u2)."))
          continue;
        // With times 300, 100 and 200 and a protect time of 250, the rounds take 100, then 200,
        // then find none. Of equal times the first listed wins. The pointers stay valid because no
        // entry is added or removed during the loop.
        if (!(a.flags & kArchiveEntryDeleted) && (oldest == nullptr || a.time < oldest->time)) {
          oldest = &a;
          oldestGroup = &group;
        }
      }
    }
    // Taken anew in each round, so the figures logged below are those of this one deletion.
    FSVolumeInfo before{};
    if (OSErr err = GetVolumeSizes(vRefNum, &before); err != noErr) {
      LogMessage(kLogClassError,
                 "MPArchive:DeleteArchiveSubfolders: ERROR ^1 returned from 'FSGetVolumeInfo' (2) "
                 "for the volume ^1 !.",
                 err);
      result = err;
      break;
    }
    if (oldest == nullptr) {
      LogMessage(kLogClassError,
                 "MPArchive:DeleteArchiveFolders: FAILED - couldn't find an archive folder to "
                 "delete, and space not yet sufficient!");
      result = kArchiveNothingToDeleteErr;
      break;
    }
    LogUniStrings(&oldest->name, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "MPArchive:DeleteArchiveFolders: Deleting the contents of the archive '^v1'.");
    // A part left undeleted is logged; the archive still counts as done.
    (void)DeleteArchiveLogged(list, oldestGroup, oldest, failedItem);
    // Marked even when the deletion failed; otherwise the next round would pick the same archive
    // again and the loop would never end.
    oldest->flags |= kArchiveEntryDeleted;
    FSVolumeInfo after{};
    if (OSErr err = MeasureFreed(vRefNum, before, &after,
                                 "MPArchive:DeleteArchiveSubfolders: ERROR ^1, couldn't get the volume free "
                                 "blocks for the vRef = ^2 for the archive folder!",
                                 "MPArchive:DeleteArchiveSubfolders: Deleted ^2 blocks, ^3 K.",
                                 "MPArchive:DeleteArchiveSubfolders: Volume ^1 free blocks = ^2, free bytes = "
                                 "^3 K.");
        err != noErr) {
      result = err;
      break;
    }
    // Done once the space is there. A deletion that freed nothing (an empty
    // archive, files still linked elsewhere) does not end the search: the
    // next oldest archive is tried, until none is left (403).
    if (after.freeBlocks > neededBlocks) break;
  }
  // Reached from every exit of the loop, errors included, so groups emptied before a failure are
  // still cleared away.
  DeleteEmptyGroupFolders(list);
  return result;
}

// Walks the entries in list order, not by age, since everything older than the limit has to go and
// free space plays no part in when it stops. Unlike DeleteArchiveSubfolders it gives up at the
// first archive that can't be deleted.
OSErr PruneArchiveSubfolders(GroupFolderList* list, FSVolumeRefNum vRefNum, UInt32 protectTime,
                             FSRef* failedItem) {
  FSVolumeInfo info{};
  if (OSErr err = GetVolumeSizes(vRefNum, &info); err != noErr) {
    LogMessage(kLogClassError,
               "MPArchive:PruneArchiveSubfolders: ERROR ^1 returned from 'FSGetVolumeInfo' for the "
               "volume ^1 !.",
               err);
    return err;
  }
  if (LoggingDetails())
    LogMessage(kLogFileCopyingDetails,
               "MPArchive:PruneArchiveSubfolders: Prior to deletion, volume ^1 free blocks = ^2, "
               "free bytes = ^3 K.",
               vRefNum, info.freeBlocks, info.freeBytes / 1024);
  OSErr result = noErr;
  for (GroupFolderEntry& group : list->groups) {
    if (group.archives == nullptr) continue;
    for (ArchiveFolderEntry& a : group.archives->entries) {
      if (IsProtected(a, protectTime,
                      "MPArchive:PruneArchiveSubfolders: Can't delete the archive ^v1, its time (^u1) "
                      "is newer than the protect time (^u2)."))
        continue;
      if (a.flags & kArchiveEntryDeleted) continue;
      // Copied because MeasureFreed overwrites `info`. The sizes after one deletion thus serve as
      // those before the next, without asking the volume again.
      FSVolumeInfo before = info;
      if (OSErr err = DeleteArchiveLogged(list, &group, &a, failedItem); err != noErr) {
        // The entry stays unmarked here, so it does not pass for deleted in the clean-up after the
        // loops.
        result = err;
        break;
      }
      a.flags |= kArchiveEntryDeleted;
      if (OSErr err = MeasureFreed(vRefNum, before, &info,
                                   "MPArchive:PruneArchiveSubfolders: ERROR ^1, couldn't get the volume free "
                                   "blocks for the vRef = ^2 for the archive folder!",
                                   "MPArchive:PruneArchiveSubfolders: Deleted ^2 blocks, ^3 K.",
                                   "MPArchive:PruneArchiveSubfolders: Volume ^1 free blocks = ^2, free bytes = "
                                   "^3 K.");
          err != noErr) {
        result = err;
        break;
      }
    }
    // The breaks above leave just the inner loop; this one keeps the next group from being started
    // after an error.
    if (result != noErr) break;
  }
  DeleteEmptyGroupFolders(list);
  return result;
}

// Tries the cheap answers first: enough space already, or a volume that could never hold the item.
// After those come the scan of the groups, the sum of what they could yield, and last the
// deletions, so a need that can't be met costs no archive if these checks reveal it.
OSErr MakeArchiveSpace(const FSRef* archiveFolder, ArchiveSpaceRequest* request) {
  FSVolumeRefNum vRefNum = 0;
  FSVolumeInfo info{};
  if (OSErr err = ArchiveVolume(
          archiveFolder, &vRefNum, &info,
          "MPArchive:MakeArchiveSpace: ERROR ^1, couldn't get the vRef for the archive folder!",
          "MPArchive:MakeArchiveSpace: ERROR ^1, couldn't get the volume free blocks for the vRef = "
          "^2 for the archive folder!");
      err != noErr)
    return err;
  // Widened before multiplying: a margin of 5,000 megabytes is 5,242,880,000 bytes, too many for
  // 32 bits.
  const UInt64 margin = UInt64(request->freeMargin) * kMegabyte;
  // Each part is rounded up by itself, as the two forks don't share a block. With blocks of 4,096,
  // a margin of 1 megabyte, 5,000 data bytes and 100 resource bytes give 256 + 2 + 1 = 259;
  // rounding their sum would give 258.
  const UInt64 neededBlocks = BlocksFor(margin, info.blockSize) +
                              BlocksFor(request->dataSize, info.blockSize) +
                              BlocksFor(request->rsrcSize, info.blockSize);
  // Exactly enough is accepted here, whereas DeleteArchiveSubfolders, once begun, goes on until
  // more than neededBlocks are free.
  if (info.freeBlocks >= neededBlocks) return noErr;
  // Even an empty volume would be too small, so no archive is sacrificed for an item that can't
  // fit.
  if (info.totalBlocks < neededBlocks) {
    LogMessage(kLogClassError,
               "MPArchive:MakeArchiveSpace: total blocks (^1) on volume 'v1' (vref = ^2) is less "
               "than neededFreeBlocks (^3)",
               info.totalBlocks, vRefNum, neededBlocks);
    return kArchiveVolumeTooSmallErr;
  }
  const UInt64 neededBytes = margin + request->dataSize + request->rsrcSize;
  if (info.totalBytes < neededBytes) {
    LogMessage(kLogClassError,
               "MPArchive:MakeArchiveSpace: total bytes (^1 K) on volume 'v1' (vref = ^2) is less "
               "than neededFreeBlocks (^3)",
               info.totalBytes / 1024, vRefNum, neededBytes);
    return kArchiveVolumeBytesTooFewErr;
  }
  // The list has no destructor that frees its archives or closes its descriptor, so each path from
  // here on must reach DisposeGroupFolderList.
  GroupFolderList list;
  OSErr err = ScanGroupFolders(archiveFolder, &list, request->currentGroupRecord);
  if (err == noErr) err = ScanAllArchiveFolders(&list);
  if (err == noErr) err = IsTotalSpaceSufficient(&list, neededBytes, neededBlocks, &info);
  // The action changes only once deleting is about to start; a failed scan or too small a sum
  // leaves the shown action as it was.
  if (err == noErr) {
    SetDeletingAction(request,
                      "MPArchive:MakeArchiveSpace: ERROR ^1 from 'MPEnterCriticalRegion' prior to "
                      "calling 'DeleteArchiveSubfolders' !",
                      "MPArchive:MakeArchiveSpace: ERROR ^1 from 'MPExitCriticalRegion' prior to "
                      "calling 'DeleteArchiveSubfolders' !");
    const UInt32 protectTime = ProtectTime(request->referenceTime, request->keepDays);
    err = DeleteArchiveSubfolders(&list, vRefNum, neededBlocks, protectTime, &request->failedItem);
  }
  DisposeGroupFolderList(&list);
  return err;
}

OSErr PruneOldArchives(const FSRef* archiveFolder, ArchiveSpaceRequest* request) {
  // Must come before the cast to UInt32 below, which would turn -1 into more than four billion
  // days.
  if (request->pruneDays <= 0) return noErr;
  FSVolumeRefNum vRefNum = 0;
  // These sizes feed the log line alone, yet a volume that can't be asked still ends the call
  // before anything is scanned.
  FSVolumeInfo info{};
  if (OSErr err = ArchiveVolume(
          archiveFolder, &vRefNum, &info,
          "MPArchive:PruneOldArchives: ERROR ^1, couldn't get the vRef for the archive folder!",
          "MPArchive:PruneOldArchives: ERROR ^1, couldn't get the volume free blocks for the vRef = "
          "^2 for the archive folder!");
      err != noErr)
    return err;
  LogMessage(kLogFileCopyingDetails,
             "MPArchive:PruneOldArchives: total blocks (^1) on volume '^v1' (vref = ^2) is ^3 blocks.",
             info.totalBlocks, vRefNum, info.totalBlocks);
  GroupFolderList list;
  OSErr err = ScanGroupFolders(archiveFolder, &list, request->currentGroupRecord);
  if (err == noErr) err = ScanAllArchiveFolders(&list);
  if (err == noErr) {
    SetDeletingAction(request,
                      "MPArchive:PruneOldArchives: ERROR ^1 from 'MPEnterCriticalRegion' prior to "
                      "calling 'PruneArchiveSubfolders' !",
                      "MPArchive:PruneOldArchives: ERROR ^1 from 'MPExitCriticalRegion' prior to "
                      "calling 'PruneArchiveSubfolders' !");
    // The age limit here is pruneDays alone; keepDays is not consulted. For a reference time of
    // 3,000,000,000 and 90 days, archives with times below 2,992,224,000 are deleted.
    const UInt32 protectTime = ProtectTime(request->referenceTime, UInt32(request->pruneDays));
    err = PruneArchiveSubfolders(&list, vRefNum, protectTime, &request->failedItem);
  }
  DisposeGroupFolderList(&list);
  return err;
}
