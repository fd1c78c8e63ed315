// The copy engine's side of archiving: its archive settings and each side's
// current group, making room in an archive before a file is written into
// it, pruning old archives, and counting archived files into the current
// group's size record.
//
// Threads: TakeArchiveSettings and DisposeArchiveContext run on the caller's
// thread before the tasks start and after they stopped; PruneOldArchives
// (the handler) runs on the read task; MakeArchiveSpaceOnVolume and
// AddArchivedFileToGroupSize run on the write task, which alone changes the
// group records while the tasks run.
#pragma once

#include "CopyJob.h"
#include "Files.h"
#include "MPCopy.h"
#include "MacTypes.h"

// Read state of PRUNE_OLD_ARCHIVES.
inline constexpr SInt32 kReadStatePruneArchives = 25;
// Read-error message number of a failure to make room or to prune.
inline constexpr SInt32 kArchiveSpaceReadError = 123;

// copyOptions bits read by the engine's archive steps.
enum : UInt32 {
  kCopyOptArchiveA = 0x1,       // side A has an archive
  kCopyOptArchiveB = 0x2,       // side B has an archive
  kCopyOptKeepDays = 0x40,      // making room spares archives younger than archiveKeepDays
  kCopyOptFreeMBA = 0x100,      // keep archiveFreeMBA megabytes free on side A's archive volume
  kCopyOptFreeMBB = 0x400,      // the same with archiveFreeMBB for side B
  kCopyOptPrune = 0x1000,       // prune old archives
};

// Takes the job's archive settings and the current groups into the context
// and reads each archived side's current group record (its size file stays
// open; a record that cannot be read is logged and starts from zero).
// Caller's thread, before the tasks start.
void TakeArchiveSettings(MPCopyContext* ctx, const CopyJob* job);
// Reads the current group of each archived side (the set-up step of
// TakeArchiveSettings).
[[nodiscard]] OSErr MPSetupCurrentGroupFolders(MPCopyContext* ctx);
// Writes back the changed group records and closes the size files. Caller's
// thread, after the tasks stopped.
void DisposeArchiveContext(MPCopyContext* ctx);
// Writes the changed group records (write task, or the caller after the
// tasks stopped).
void WriteContextGroupFolderSizes(MPCopyContext* ctx);

// Before a file is written into an archive folder (op word OP_ARCHIVE_A/B of
// writeFileDescription): deletes the oldest archives of that side until the
// file fits, when the archive lies on `vRefNum`. 0 when nothing had to be
// done or room was made; otherwise the archive module's result, reported
// (as this file's write error, message number 123) with the item it names,
// else with `item` and `name`; the caller then stops the file. Write task
// only.
[[nodiscard]] OSErr MakeArchiveSpaceOnVolume(MPCopyContext* ctx, const FSCatalogInfo* catInfo,
                                             FSVolumeRefNum vRefNum, const FSRef* item,
                                             const HFSUniStr255* name);
// PRUNE_OLD_ARCHIVES: deletes the archives older than archivePruneDays on
// each archived side. Read task only.
void PruneOldArchives(MPCopyContext* ctx);
// Adds a file of `dataSize` and `rsrcSize` bytes to the current group record
// of each side whose OP_GROUP_SIZE bit `opWord` has, dating the record with
// archiveRefTime. Write task only.
void AddArchivedFileToGroupSize(MPCopyContext* ctx, SInt32 opWord, UInt64 dataSize,
                                UInt64 rsrcSize);
// One file into a size record: count + 1, bytes and whole blocks per fork.
void AddFileToGroupSize(GroupFolderSizeRecord* record, UInt64 dataSize, UInt64 rsrcSize);
