// Bounds-checked access to the records of a scan's arrays and the walk of a
// folder's child chain, shared by the sync database builder and the
// edit-conflict check. Callers check indexes against the counts.
#pragma once

#include <algorithm>

#include "FileArray.h"
#include "FolderArray.h"

inline SInt32 FolderCount(const FolderArray* folders) { return FolderHeader(folders)->count; }
inline SInt32 FileCount(const FileArray* files) { return FileHeader(files)->filledFileEntries; }

inline FolderRecord* FolderAt(FolderArray* folders, SInt32 i) {
  return reinterpret_cast<FolderRecord*>(folders->block + sizeof(FolderArrayHeader)) + i;
}
inline FileRecord* FileAt(FileArray* files, SInt32 i) {
  return reinterpret_cast<FileRecord*>(files->block + sizeof(FileArrayHeader)) + i;
}

// The file was found on disk (not a placeholder for the other side's file).
inline bool Present(const FileRecord* r) { return (r->flags & kFilePresent) != 0; }

inline UTCDateTime RecordDate(const FileRecord* r) {
  return UTCDateTime{r->modDateHigh, r->modDateLow, r->modDateFraction};
}

// Calls visit(fileIndex) for each file of a child chain; subfolders (tagged
// kFolderChainTag) are stepped over by their sibling link. The walk stops at
// a negative link, at one whose index (tag removed) exceeds the larger of the
// two arrays' last indexes, and after as many steps as both arrays have
// records (a looping chain is damage, not an endless walk).
template <typename Visit>
void WalkChildChain(FolderArray* folders, FileArray* files, SInt32 link, Visit visit) {
  SInt32 folderCount = FolderCount(folders);
  SInt32 fileCount = FileCount(files);
  SInt32 lastIndex = std::max(folderCount, fileCount) - 1;
  SInt64 steps = SInt64(folderCount) + fileCount + 1;
  while (link >= 0 && steps-- > 0) {
    SInt32 index = link & ~kFolderChainTag;
    if (index > lastIndex) return;
    if (link & kFolderChainTag) {
      if (index >= folderCount) return;
      link = FolderAt(folders, index)->nextInParent;
    } else {
      if (index >= fileCount) return;
      visit(index);
      link = FileAt(files, index)->nextInChain;
    }
  }
}
