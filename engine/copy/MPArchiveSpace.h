// Making room in an archive folder: scanning its groups and their dated
// archive folders, and deleting the oldest archives, either to free space for
// an item about to be written (MakeArchiveSpace) or by age (PruneOldArchives).
//
// Safety: the archive folder lies where users can write, while the engine may
// run as root. Every scan and deletion works relative to descriptors of
// folders opened without following links (the archive folder, then each
// group, then each archive), so nothing outside the archive folder is ever
// touched: a link inside it is deleted as a link, never followed.
//
// Threads: these calls run on the read task (space and pruning); the lists
// they make are private to one call. The only shared field written is the
// engine's action code, inside the status region.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "CopyJob.h"
#include "Files.h"
#include "MacTypes.h"
#include "Multiprocessing.h"

// Results of the space search.
enum : OSErr {
  kArchiveVolumeTooSmallErr = 400,   // the volume's blocks are too few for the item
  kArchiveVolumeBytesTooFewErr = 401,  // the volume's bytes are too few for the item
  kArchiveSpaceNotDeletableErr = 402,  // even deleting every archive frees too few bytes
  kArchiveNothingToDeleteErr = 403,    // no deletable archive left, space still short
};

// The engine's action code while archives are deleted.
inline constexpr SInt32 kDeletingArchiveAction = 8;

// ArchiveFolderEntry.flags: deleted in this pass.
inline constexpr UInt32 kArchiveEntryDeleted = 0x1;

// One dated archive folder of a group.
struct ArchiveFolderEntry {
  UInt32 flags;          // kArchiveEntryDeleted
  HFSUniStr255 name;     // the folder's name
  std::string hostName;  // the same name as stored on disk
  UInt32 time;           // Mac seconds from the leading digits of the name
};

// The archive folders of one group, in the order the folder lists them.
struct ArchiveFolderList {
  std::vector<ArchiveFolderEntry> entries;  // grows as folders are found
};

// One group folder of the archive folder.
struct GroupFolderEntry {
  HFSUniStr255 name;              // the group's name
  std::string hostName;           // the same name as stored on disk
  UInt32 time;                    // Mac seconds from the leading digits; 0 for "Current Group"
  GroupFolderSizeRecord record;   // the group's size record
  ArchiveFolderList* archives;    // its archive folders once scanned (owned), else NULL
};

// The groups of one archive folder; lives for one MakeArchiveSpace or
// PruneOldArchives call. The archive folder stays open while the list lives.
struct GroupFolderList {
  int archiveFD = -1;                   // the archive folder, opened without following links
  std::string archivePath;              // its host path (logs and failed-item references)
  std::vector<GroupFolderEntry> groups; // the groups found, "Current Group" included
};

// What the read-side handler asks for (zeroed, then filled by the caller).
struct ArchiveSpaceRequest {
  UInt64 dataSize;                                // data fork bytes of the item
  UInt64 rsrcSize;                                // its resource fork bytes
  UInt32 freeMargin;                              // megabytes to keep free besides the item
  SInt16 volume;                                  // the volume being written (not read here)
  const GroupFolderSizeRecord* currentGroupRecord;  // the side's current group record at the run's start
  UInt32 referenceTime;                           // the run's time, Mac seconds
  UInt32 keepDays;                                // archives younger than this are never deleted for room
  SInt32 pruneDays;                               // archives older than this are pruned (<= 0: none)
  MPCriticalRegionID statusRegion;                // the engine's status region
  std::atomic<SInt32>* action;                    // the engine's action code (NULL: none)
  FSRef failedItem;                               // out: the item whose deletion failed
};

// --- scans -----------------------------------------------------------------------------

// Opens the archive folder for the list (when not yet open) and adds every
// group folder: "Current Group" (time 0, starting from `currentRecord`) and
// folders whose names begin with digits; each gets its size record. noErr, or
// the error of opening the archive folder.
[[nodiscard]] OSErr ScanGroupFolders(const FSRef* archiveFolder, GroupFolderList* list,
                                     const GroupFolderSizeRecord* currentRecord);
// Lists the group's dated archive folders into a new list of the entry.
[[nodiscard]] OSErr ScanArchiveFolders(GroupFolderList* list, GroupFolderEntry* group);
// ScanArchiveFolders for every group; the first error.
[[nodiscard]] OSErr ScanAllArchiveFolders(GroupFolderList* list);
// Frees the lists and closes the archive folder.
void DisposeGroupFolderList(GroupFolderList* list);

// 0 when the free space plus every group's blocks and bytes reach the needs;
// 400 (blocks) or 402 (bytes) otherwise.
[[nodiscard]] OSErr IsTotalSpaceSufficient(const GroupFolderList* list, UInt64 neededBytes,
                                           UInt64 neededBlocks, const FSVolumeInfo* volume);

// --- deletions -------------------------------------------------------------------------

// Deletes the folder `hostName` of the folder `parentFD` and everything in it,
// depth first, unlocking locked items; links are removed, never followed.
// The last error; *failedItem gets the item that could not be deleted.
[[nodiscard]] OSErr DeleteArchiveItems(int parentFD, const std::string& parentPath,
                                       const std::string& hostName, FSRef* failedItem);
// The second way: the same walk again, first making every folder writable
// and searchable by its owner. True when the folder is gone.
[[nodiscard]] Boolean DeleteArchiveItems2(int parentFD, const std::string& parentPath,
                                          const std::string& hostName, const HFSUniStr255* name);
// Deletes the oldest archives (older than `protectTime`) until the volume has
// more than `neededBlocks` free; 403 when none is left first.
[[nodiscard]] OSErr DeleteArchiveSubfolders(GroupFolderList* list, FSVolumeRefNum vRefNum,
                                            UInt64 neededBlocks, UInt32 protectTime,
                                            FSRef* failedItem);
// Deletes every archive older than `protectTime`; stops at the first
// archive that neither way can delete and returns that error.
[[nodiscard]] OSErr PruneArchiveSubfolders(GroupFolderList* list, FSVolumeRefNum vRefNum,
                                           UInt32 protectTime, FSRef* failedItem);
// Removes closed groups whose archives are all deleted, with their size
// files; never "Current Group".
void DeleteEmptyGroupFolders(GroupFolderList* list);

// --- the two entry points --------------------------------------------------------------

// Frees room on the archive folder's volume for the request's item by
// deleting the oldest archives: 0, 400, 401, 402, 403 or an error.
[[nodiscard]] OSErr MakeArchiveSpace(const FSRef* archiveFolder, ArchiveSpaceRequest* request);
// Deletes the archives older than the request's prune days; 0 or an error.
[[nodiscard]] OSErr PruneOldArchives(const FSRef* archiveFolder, ArchiveSpaceRequest* request);
