// Archive and group folders: the naming of dated archive folders and groups,
// and each group's "GroupFolderSize" record (32 bytes, host order).
//
// The record file lies in a folder users can write to, while the engine may
// run as root: it is only ever opened relative to the group folder's
// descriptor without following links, must be a regular file, and is kept
// at mode 0644, owned by the group folder's owner.
#pragma once

#include <atomic>
#include <string>

#include "CopyJob.h"
#include "MacTypes.h"

inline constexpr const char kGroupFolderSizeName[] = "GroupFolderSize";
inline constexpr const char kOldGroupFolderSizeName[] = ".GroupFolderSize";
inline constexpr const char kCurrentGroupName[] = "Current Group";

// The decimal seconds, a space, the short date, a space, the medium time;
// every ':' and '/' becomes '-'.
void BuildArchiveFolderName(UInt32 macSeconds, HFSUniStr255* out);
// The value of the name's leading decimal digits; 0 without one.
[[nodiscard]] UInt32 ParseLeadingNumber(const HFSUniStr255* name);
// Appends " #" and the decimal n.
void AppendNumberSuffix(HFSUniStr255* name, SInt32 n);

// The name a closed group takes: the archive folder name of the newest run
// folder in the group (largest leading number), or that name followed by
// " #2" ... " #999" when it is taken in the group's parent; empty when the
// group holds no dated folder or every candidate is taken.
void FindNewestArchiveFolderName(const std::string& groupPath, HFSUniStr255* out);

// Block size and mask from the volume of the host folder; 4,096 and 4,095
// when that fails and `force` is set or the record has no block size yet.
void SetGroupBlockSize(const std::string& groupPath, GroupFolderSizeRecord* record, Boolean force);
// Reads the group's record (renaming an old ".GroupFolderSize", rebuilding a
// missing one). *openFile receives the open file (or -1) when not NULL.
[[nodiscard]] OSErr ReadFolderGroupSize(const std::string& groupPath,
                                        GroupFolderSizeRecord* record, int* openFile);
// Writes the 32 bytes at the start of the group's file, opening (creating) it
// when *openFile is -1; the file stays open in *openFile.
[[nodiscard]] OSErr WriteGroupFolderSize(const std::string& groupPath,
                                         const GroupFolderSizeRecord* record, int* openFile);
// Counts the group's files, blocks and bytes by walking it (links not followed).
[[nodiscard]] OSErr RebuildGroupFolderSize(const std::string& groupPath,
                                           GroupFolderSizeRecord* record);

// --- the engine's current groups -------------------------------------------------------

struct FolderArray;

// One side's current group during a run, as the engine keeps it: read when
// the run starts, grown by every archived file, written back at the end.
struct GroupSizeSide {
  // FolderArray index of the current group (-1 none); the read task publishes
  // a group it creates, the write task then takes it over with the group.
  std::atomic<SInt32> currentGroupIndex{-1};
  int groupSizeFile = -1;                      // its open GroupFolderSize file (-1 none)
  GroupFolderSizeRecord groupSize{};           // the record, grown by every archived file
  SInt32 groupSizeChanged = 0;                 // the record changed since it was last written
  GroupFolderSizeRecord groupSizeAtStart{};    // the record as it stood at the run's start
};

// Both sides' current groups; the write task's alone while the tasks run.
struct GroupSizeState {
  GroupSizeSide a;  // side A
  GroupSizeSide b;  // side B
};

// Writes each side's record when it changed: through the open file, else
// into the current group folder when it exists on disk. Clears the changed
// flags.
void WriteGroupFolderSizes(GroupSizeState* sizes, FolderArray* folders);
// Closes both sides' open GroupFolderSize files.
void CloseGroupFolderSizeFiles(GroupSizeState* sizes);
