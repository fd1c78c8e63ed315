// Validation of a document's stored folder and file lists before a scan:
// every entry is found again from its stored reference and gets the item's
// current directory ID and volume, the user is asked about entries that
// cannot be found, and for a copy-only folder list the parent-only list is
// built: every folder between a listed folder and top folder A or B.
//
// Lists are handles of FolderSpec entries back to back; each entry owns its
// pathH. Runs on the scanning thread.
#pragma once

#include <set>
#include <utility>

#include "FilterRecords.h"
#include "Files.h"
#include "MacTypes.h"

// Entries the parent-only list grows by at a time.
inline constexpr size_t kParentListGrowEntries = 8;

// State while one list is validated.
struct ParentListBuilder {
  UInt32 topDirIDA = 0;             // top folder A
  UInt32 topDirIDB = 0;             // top folder B
  FSVolumeRefNum vRefNumA = 0;      // top folder A's volume
  FSVolumeRefNum vRefNumB = 0;      // top folder B's volume
  Handle list = nullptr;            // the parent-only list (FolderSpec entries)
  size_t capacityBytes = 0;         // bytes the list can hold
  size_t usedBytes = 0;             // bytes in use
  SInt32 count = 0;                 // entries in the list
  Boolean failed = false;           // growing the list failed
  std::set<std::pair<FSVolumeRefNum, UInt32>> entered;  // (volume, dirID) already listed
};

// Validates a folder list. False when an entry cannot be found and the user
// chose to stop. For a copy-only list the parent-only list is built into
// *parentOnlyList (an existing list is emptied and reused).
[[nodiscard]] Boolean ValidateFolderList(Handle list, Handle* parentOnlyList, UInt32 topDirIDA,
                                         UInt32 topDirIDB, FSVolumeRefNum vRefNumA,
                                         FSVolumeRefNum vRefNumB, Boolean isCopyList,
                                         UInt8* documentModified);
// Validates a specific-file list; each found entry ends up naming its folder.
[[nodiscard]] Boolean ValidateFileList(Handle list, Boolean isCopyList, UInt8* documentModified);

void AddParentFolders1(const FSRef* folder, ParentListBuilder* builder);
void AddToParentList(const FSRef* folder, ParentListBuilder* builder);
// Levels between the item and top folder A or B; 0 when it lies under neither.
[[nodiscard]] UInt16 CountLevelsBelowTop(const ParentListBuilder* builder, const FSRef* item);
// SetHandleSize, then true when the handle has that size.
[[nodiscard]] Boolean ResizeHandleChecked(Handle handle, Size size);
