// The copy-queue builders: they turn a paired scan (the folder and file
// arrays with the pairing's marks) and a copy job into the operation queue
// of a copy run, pass by pass, in the order the read task later carries the
// passes out.
//
// Threads: the builders run on the caller's thread before any task exists;
// the arrays, the job and the queue are used by that thread alone.
#pragma once

#include <sys/types.h>

#include <vector>

#include "CopyJob.h"
#include "MPCopyQueue.h"
#include "MacTypes.h"

struct FolderArray;
struct FileArray;
struct FolderRecord;
struct FileRecord;
struct SyncInfoArray;
struct SyncInfoEntry;
struct AliasUpdateEntry;
struct MPCopyContext;

// The packages to archive whole: runs of {the file that caused it, the
// outermost package folder | 0x40000000, every file (plain) and folder
// (tagged) inside it, -1}. Built before the file pass, then read in order.
struct PackageList {
  std::vector<SInt32> entries;  // the runs, one after another
  SInt32 position = 0;          // write position while built, then read position; -1: stopped
};

// What one run's builders share: the parts of the engine context they fill
// (its queue and alias list) and the run's inputs.
struct QueueBuildContext {
  MPQueue* queue;                      // the engine's copy queue, filled here
  CopyJob* job;                        // the run's job (archive working fields are written)
  FolderArray* folders;                // the scan's folders (archive and conflict folders added)
  FileArray* files;                    // the scan's files
  AliasUpdateEntry** aliasUpdateList;  // the engine's alias list; NULL: no alias fix-ups
  // Puts an alias on that list (the engine's DoCopyAliasFile); NULL: none.
  OSErr (*copyAliasFile)(AliasUpdateEntry** list, SInt32 fileIndex, SInt32 destFolder,
                         FolderArray* folders, FileArray* files, FileToCopy* op);
  SInt32 sysVersionNo;                 // system version as 0x10M0
  uid_t effectiveUID;                  // the process's effective user ID
  PackageList packages;                // the run's package list (the job's pointer slot stays 0)
};

// --- the driver ----------------------------------------------------------------------

// Builds the queue and starts the engine; the engine context, or NULL when
// anything failed (then nothing runs and *syncInfo is NULL).
[[nodiscard]] MPCopyContext* QueueFilesToCopyLocal(FolderArray* folders, FileArray* files,
                                                   CopyJob* job, SyncInfoArray** syncInfo,
                                                   SInt32 sysVersionNo);
// Every pass of the copy queue, into ctx->queue; on success *syncInfo holds the
// run's SyncInfoArray (when the job keeps sync information and syncInfo is
// given). On failure the error is returned and *syncInfo is NULL.
[[nodiscard]] OSErr BuildCopyQueue(QueueBuildContext* ctx, SyncInfoArray** syncInfo);
struct BlessRecord;
// The passes of BuildCopyQueue after the bless folders were found; queues
// and frees *bless near the end.
[[nodiscard]] OSErr BuildCopyQueuePasses(QueueBuildContext* ctx, SyncInfoArray** syncInfo,
                                         BlessRecord** bless);
void SetBootVolumeRefs(CopyJob* job, FolderArray* folders);
void ResetGroupFolderIndexes(CopyJob* job);

// --- conflict moves --------------------------------------------------------------------

[[nodiscard]] OSErr MoveConflictsFiles(QueueBuildContext* ctx);
[[nodiscard]] OSErr QueueMoveConflictingFile(QueueBuildContext* ctx, SInt32 file, SInt32 side,
                                             SInt32* conflictsFolder);
[[nodiscard]] OSErr QueueCreateConflictFolder(QueueBuildContext* ctx, SInt32 side,
                                              SInt32* index);
[[nodiscard]] OSErr QueueConflictFolderForPair(QueueBuildContext* ctx, SInt32 file,
                                               SInt32* index);
[[nodiscard]] OSErr QueueCreateConflictFolder2(QueueBuildContext* ctx, SInt32 parent,
                                               SInt32* newIndex);
[[nodiscard]] SInt32 SearchForConflictsFolder(FolderArray* folders, FileArray* files, SInt32 side);
[[nodiscard]] SInt32 FindConflictsFolderIn(FolderArray* folders, FileArray* files, SInt32 folder);
[[nodiscard]] FolderRecord* FindPairFolder(FolderArray* folders, SInt32 folder, SInt32* outIndex);

// --- attribute passes -----------------------------------------------

[[nodiscard]] OSErr QueueCopyFilePrivs(MPQueue* queue, FileArray* files, SInt32 side,
                                       const PermissionSettings* perms, UInt8 copyOwner,
                                       Boolean copyLockedState, uid_t euid);
[[nodiscard]] OSErr QueueCopyExtAttrs(MPQueue* queue, FolderArray* folders, FileArray* files,
                                      SInt32 side);
[[nodiscard]] OSErr QueueCopyACLs(MPQueue* queue, FolderArray* folders, FileArray* files,
                                  SInt32 side);
[[nodiscard]] OSErr QueueCopyLabels(MPQueue* queue, FolderArray* folders, FileArray* files,
                                    SInt32 side);
// The counters that report the same work before a run are the scan's
// (ScanAttrCounts.h).

// --- file copies and sync entries --------------------------------------------------------

[[nodiscard]] OSErr QueueCopyFiles(QueueBuildContext* ctx, SyncInfoArray** syncInfo);
[[nodiscard]] SInt32 CountSyncInfoEntries(FileArray* files, SyncInfoArray** syncInfo);
void ResetFolderSyncChains(FolderArray* folders);
[[nodiscard]] SyncInfoEntry* FindSyncEntryInFolder(SyncInfoArray* info, const FolderRecord* folder,
                                                   const HFSUniStr255* name, SInt32* outIndex);

// --- archive queueing ---------------------------------------------------------------------

void QueueArchiveGroups(QueueBuildContext* ctx);
[[nodiscard]] OSErr QueueAutoRemoveArchiveFiles(MPQueue* queue);
[[nodiscard]] OSErr QueueFileToArchive(QueueBuildContext* ctx, SInt32 file, Boolean forced,
                                       Boolean* moved);
[[nodiscard]] OSErr QueuePackageToArchive(QueueBuildContext* ctx, SInt32 file);
void MarkArchivedPackageMembers(QueueBuildContext* ctx);
void PackageListAddPackage(QueueBuildContext* ctx, SInt32 file, SInt32 folder);
[[nodiscard]] OSErr QueueCopyFolderToArchive(QueueBuildContext* ctx, SInt32 folder);
[[nodiscard]] OSErr QueueCopyFolderModTimes(QueueBuildContext* ctx, SInt32 folder);
[[nodiscard]] OSErr FindArchiveDestFolder(QueueBuildContext* ctx, SInt32 folder,
                                          SInt32* outIndex);
[[nodiscard]] OSErr MakeCurrentGroupFolder(QueueBuildContext* ctx, SInt32 side);
[[nodiscard]] OSErr QueueFolderForCreation(QueueBuildContext* ctx, SInt16 code, SInt32 parent,
                                           const HFSUniStr255* name, SInt32* outIndex);
[[nodiscard]] OSErr QueueGroupFolderRename(QueueBuildContext* ctx, SInt32 group, SInt32 number);
[[nodiscard]] OSErr AccountArchiveItem(QueueBuildContext* ctx, const FileRecord* record);
void ResetArchiveDestIndexes(FolderArray* folders);
void NameWithNumber(const HFSUniStr255* name, HFSUniStr255* out, SInt32 n);
