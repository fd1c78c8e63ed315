// The temporary files a stopped run left behind, removed as the next run
// starts writing.
#include "DebugLog.h"
#include "FolderArray.h"
#include "Files.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"

namespace {

// Whether a run in direction `masterSide` writes on side `side` (1 A, 2 B).
bool WritesOnSide(SInt32 masterSide, UInt16 side) {
  if (side != 1 && side != 2) return false;
  return masterSide == 0 || masterSide == 3 - side;
}

// Removes one leftover; noErr when it is gone (or was gone already).
OSErr RemoveLeftover(const FolderRecord* folder, const HFSUniStr255* name) {
  FSRef ref;
  OSErr err = FSMakeFSRefUnicode(&folder->ref, name->length, name->unicode, 0, &ref);
  if (err == fnfErr) return noErr;
  if (err != noErr) return err;
  FSCatalogInfo info{};
  err = FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  // A folder of that name has taken its place since the scan: not ours.
  if (info.nodeFlags & kFSNodeIsDirectoryMask) return noErr;
  return FSDeleteObject(&ref);
}

}  // namespace

void RemoveLeftoverTempFiles(MPCopyContext* ctx, FolderArray* folders) {
  if (folders == nullptr) return;
  for (const LeftoverTempFile& leftover : folders->leftoverTempFiles) {
    const FolderRecord* folder = GetFolderRecord(folders, leftover.folderIndex, -3101);
    if (!WritesOnSide(ctx->masterSide, folder->aORb)) continue;
    const OSErr err = RemoveLeftover(folder, &leftover.name);
    LogUniStrings(&leftover.name, GetFolderName(folders, folder), nullptr);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "MPCopy:RemoveLeftoverTempFiles: ERROR ^1 removing the temporary file '^v1' an "
                 "earlier run left in the folder '^v2'; it stays there.",
                 err);
    } else {
      LogMessage(kLogClassProgress,
                 "MPCopy:RemoveLeftoverTempFiles: Removed the temporary file '^v1' an earlier run "
                 "left in the folder '^v2'.");
    }
  }
  folders->leftoverTempFiles.clear();
}
