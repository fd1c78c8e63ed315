// Writing back the current groups' size records at the end of a run.
#include <sys/stat.h>

#include "DebugLog.h"
#include "Files.h"
#include "FolderArray.h"
#include "MPArchive.h"
#include "SysCalls.h"

namespace {

// The host path of the side's current group folder when it exists on disk;
// empty otherwise (the record then cannot be written).
std::string CurrentGroupPath(const GroupSizeSide& side, FolderArray* folders, const char* badIndexLine) {
  if (side.currentGroupIndex < 0) {
    LogMessage(kLogClassError, badIndexLine, side.currentGroupIndex.load());
    return {};
  }
  FolderRecord* record = folders ? GetFolderRecord(folders, side.currentGroupIndex, -616) : nullptr;
  if (record == nullptr) return {};
  char path[4096];
  if (FSRefMakePath(&record->ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return {};
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return path;
}

void WriteSide(GroupSizeSide* side, FolderArray* folders, const char* badIndexLine) {
  if (!side->groupSizeChanged) return;
  std::string path;
  if (side->groupSizeFile < 0) {
    path = CurrentGroupPath(*side, folders, badIndexLine);
    // A group that is not on disk (it was never made) has nothing to write.
    if (path.empty() && side->currentGroupIndex >= 0) {
      side->groupSizeChanged = 0;
      return;
    }
  }
  // Without a path and an open file WriteGroupFolderSize logs and fails;
  // the figures are lost, the archived items are not.
  (void)WriteGroupFolderSize(path, &side->groupSize, &side->groupSizeFile);
  side->groupSizeChanged = 0;
}

}  // namespace

void WriteGroupFolderSizes(GroupSizeState* sizes, FolderArray* folders) {
  WriteSide(&sizes->a, folders,
            "MPCopy:WriteGroupFolderSizes: ERROR - Current Group size file was not open, and 'A' "
            "index (^1) of current group folder is INVALID!");
  WriteSide(&sizes->b, folders,
            "MPCopy:WriteGroupFolderSizes: ERROR - Current Group size file was not open, and 'B' "
            "index (^1) of current group folder is INVALID!");
}

void CloseGroupFolderSizeFiles(GroupSizeState* sizes) {
  for (GroupSizeSide* side : {&sizes->a, &sizes->b}) {
    if (side->groupSizeFile >= 0) (void)gSysCalls.close(side->groupSizeFile);
    side->groupSizeFile = -1;
  }
}
