// Alias files met by the walk: resolution, the top-folder test, the target's parents.
#include <cstring>
#include <memory>
#include <new>

#include "AttrChecksum.h"

#include "Aliases.h"
#include "DebugLog.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "ScanCallbacks.h"

namespace {

// Turns an alias met by the walk into its target, in place, and works out where the target belongs
// among the recorded folders. ResolveTheAlias tests the item, resolves it and asks
// IsWithinTopFolder whether the target would be scanned anyway; just a target outside the top
// folder replaces the caller's name, info and ref. For a file reached that way the caller then
// runs AddParentFolders, which records the target's chain of parents. The FolderScanContext is
// shared throughout: it holds the folder array that is searched and extended, the top folder's
// identity, and the stop and error state set when the user cancels.
bool Logging(UInt32 category) { return (gLoggingFlags.load() & category) != 0; }

// The EA and ACL checksums of an added parent, as for walked folders.
void SetParentFolderChecksums(FolderScanContext* c, SInt32 index, const FSRef* ref) {
  // Leaves before the buffers are allocated unless at least one of the two checksums is wanted: EA
  // when noEAComparison is 0, ACL when aclComparison is 2.
  if (c->sysVersion <= 0x103F || (c->noEAComparison != 0 && c->aclComparison != 2)) return;
  // A failed allocation yields null instead of throwing, so the parent merely stays without
  // checksums and the scan goes on.
  std::unique_ptr<AttrChecksumBuffers> buffers(new (std::nothrow) AttrChecksumBuffers{});
  if (buffers == nullptr) return;
  if (c->noEAComparison == 0) SetFolderEACRC(buffers.get(), c->folders, index, ref);
  if (c->aclComparison == 2) SetFolderACLCRC(buffers.get(), c->folders, index, ref);
}

}  // namespace

// Returns 0 for no alias (or a failed test), 1 for an alias, 2 when the scan is to stop, and 3
// when the item is to be passed over. A result of 1 does not mean success: the caller must also
// look at *resolved, and name, info and ref describe the target just when that is true.
SInt16 ResolveTheAlias(HFSUniStr255* name, FSCatalogInfo* info, FSRef* ref, Boolean* isAlias,
                       Boolean* resolved, FolderScanContext* context) {
  *resolved = false;
  // The Finder flag is already in the listing, so ordinary items leave here without a call to the
  // file system.
  if (!(CatalogFinderFlags(info) & kIsAlias)) {
    *isAlias = false;
    return 0;
  }
  FSRef aliasRef = *ref;
  Boolean isFolder = false;
  OSErr err = FSIsAliasFile(&aliasRef, isAlias, &isFolder);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderSearchRH:ResolveTheAlias: ERROR ^1 from '' when we tried to resolve the "
               "alias for the file '^v1'!",
               err);
    return 0;
  }
  if (!*isAlias) return 0;
  if (Logging(kLogFolderScan)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200, "FolderSearchRH:ResolveTheAlias: The file '^v1' is an alias.");
  }
  SInt16 result = 1;
  // FSResolveAliasFile overwrites the ref it is given. Working on a copy keeps *ref on the alias
  // file, which the questions below still have to show.
  FSRef target = *ref;
  Boolean targetIsFolder = false;
  Boolean wasAliased = false;
  err = FSResolveAliasFile(&target, true, &targetIsFolder, &wasAliased);
  if (err != noErr) {
    // Answer 3 passes over this alias; any other answer cancels the whole scan.
    if (AskAliasResolveError(ref, err) == 3) return 3;
    context->errType = kScanCancelled;
    context->stopScan = 1;
    return 2;
  }
  FSCatalogInfo targetInfo;
  HFSUniStr255 targetName;
  if (FSGetCatalogInfo(&target, kWalkCatInfoBitmap, &targetInfo, &targetName, nullptr,
                       nullptr) != noErr)
    return 1;
  *resolved = true;
  if (Logging(kLogFolderScan)) {
    LogUniStrings(&targetName, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:ResolveTheAlias: Resolved the alias successfully. Target's name = "
               "'^v1', vRef = ^1, node ID = ^2, parent dirID = ^3.",
               targetInfo.volume, targetInfo.nodeID, targetInfo.parentDirID);
  }
  // A target inside the top folder is met by the walk itself, so following the alias would scan it
  // twice. *resolved is withdrawn, and the caller drops the alias whichever result is returned.
  if (IsWithinTopFolder(&target, name, &targetInfo, context)) {
    *resolved = false;
    if (Logging(kLogFolderScan)) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x200, "FolderSearchRH:ResolveTheAlias: The alias '^v1' or one of its parent "
                        "folders is within the top folder.");
    }
    if (!context->noAliasTopQuestion) {
      SInt16 answer = AskAliasWithinTopFolder(ref);
      // Answer 4 is remembered in the context: later aliases of this kind are dropped without a
      // question, with result 1 and *resolved false.
      if (answer == 4) {
        context->noAliasTopQuestion = 1;
        result = 3;
      } else if (answer == 2) {
        context->errType = kScanCancelled;
        context->stopScan = 1;
        result = 2;
      } else if (answer == 3) {
        result = 3;
      }
    }
    return result;
  }
  if (Logging(kLogFolderScan)) {
    LogUniStrings(&targetName, name, nullptr);
    LogMessage(0x200, "FolderSearchRH:ResolveTheAlias: The alias '^v2' points to the item '^v1'.");
  }
  *name = targetName;
  *info = targetInfo;
  *ref = target;
  return result;
}

// True when the target is a folder that is already recorded, or that is the top folder or lies
// below it. A target that is a file gives false at once.
Boolean IsWithinTopFolder(const FSRef* targetRef, const HFSUniStr255* aliasName,
                          const FSCatalogInfo* targetInfo, FolderScanContext* context) {
  if (Logging(kLogFolderScan)) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(0x100, "FolderSearchRH:IsWithinTopFolder: Checking the alias '^v1'.");
  }
  if (!(targetInfo->nodeFlags & kFSNodeIsDirectoryMask)) return false;
  SInt32 index = -1;
  if (FolderAlreadyInArray(targetInfo->volume, targetInfo->nodeID, context->folders, &index)) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:IsWithinTopFolder: NOTE The folder '^v1' is already is already in "
               "the folder array at index = ^1.",
               index);
    DumpFolderArray(context->folders);
    return true;
  }
  FSRef level = *targetRef;
  // Climbs from the target itself, one parent per pass, with a bound so that a damaged chain
  // cannot loop for ever. With top folder 40 and target 57 whose parent is 40, the first pass
  // finds no match and the second returns true.
  for (int guard = 0; guard < 4096; ++guard) {
    FSCatalogInfo info;
    FSRef parent;
    OSErr err = FSGetCatalogInfo(&level, kFSCatInfoVolume | kFSCatInfoParentDirID |
                                             kFSCatInfoNodeID,
                                 &info, nullptr, nullptr, &parent);
    if (err != noErr) {
      LogUniStrings(aliasName, nullptr, nullptr);
      LogMessage(0x200,
                 "* FolderSearchRH:IsWithinTopFolder: ERROR ^1 from 'FSGetCatalogInfo' while "
                 "searching for parents of item '^v1'",
                 err);
      return false;
    }
    // Node IDs are unique within one volume only, so the volume has to match too.
    if (info.volume == context->scanVRefNum && info.nodeID == context->topDirID) {
      if (Logging(kLogFolderScan)) {
        LogUniStrings(aliasName, &context->topFolderName, nullptr);
        LogMessage(0x100,
                   "FolderSearchRH:IsWithinTopFolder: NOTE A parent folder of the item '^v1' "
                   "matches the vRef (^1) and dirID (^2) of the top-level folder '^v2'.",
                   info.volume, info.nodeID);
        DumpFolderArray(context->folders);
      }
      return true;
    }
    // Stops at the volume's root. The comparison above comes first, so a top folder that is itself
    // a root is still recognised.
    if (info.nodeID == fsRtDirID) return false;
    level = parent;
  }
  return false;
}

void AddParentFolders(const FSRef* targetRef, SInt32* folderIndex, SInt16 side,
                      FolderScanContext* context) {
  FSCatalogInfo info;
  FSRef parentRef;
  OSErr err = FSGetCatalogInfo(targetRef,
                               kFSCatInfoVolume | kFSCatInfoParentDirID | kFSCatInfoPermissions,
                               &info, nullptr, nullptr, &parentRef);
  // *folderIndex is untouched on this exit, so the caller's own value stays in force.
  if (err != noErr) {
    LogMessage(0x200,
               "* FolderSearchRH:AddParentFolders: ERROR - can't get cat info for first parent, "
               "error = ^3",
               0, 0, err);
    return;
  }
  *folderIndex = -1;
  SInt32 previous = -1;
  SInt32 found = -1;
  if (FolderAlreadyInArray(info.volume, info.parentDirID, context->folders, &found)) {
    *folderIndex = found;
    return;
  }
  FSRef level = parentRef;
  for (int guard = 0; guard < 4096; ++guard) {
    FSCatalogInfo li;
    HFSUniStr255 name;
    FSRef up;
    err = FSGetCatalogInfo(&level,
                           kFSCatInfoFinderInfo | kFSCatInfoPermissions | kFSCatInfoNodeID |
                               kFSCatInfoParentDirID | kFSCatInfoVolume,
                           &li, &name, nullptr, &up);
    if (err != noErr) {
      LogMessage(0x100,
                 "FolderSearchRH:AddParentFolders: ERROR ^1 from FSGetCatalogInfo getting parent "
                 "folder info.",
                 err);
      return;
    }
    SInt32 parentOfLevel = -1;
    // The climb ends at the volume's root or just below a folder that is already recorded; in the
    // second case parentOfLevel links the new record to it.
    bool done = li.parentDirID == fsRtParID ||
                FolderAlreadyInArray(li.volume, li.parentDirID, context->folders, &parentOfLevel);
    if (!done) parentOfLevel = -1;
    FSPermissionInfo perms;
    std::memcpy(&perms, li.permissions, sizeof perms);
    SInt32 index = AddNewFolder(context->folders, context->files, &level, &name, li.volume,
                                li.nodeID, -1, &perms, parentOfLevel,
                                UInt32(side) | kAddFolderExists | kAddFolderSkip,
                                UInt8(CatalogFinderFlags(&li) & 0xFF));
    if (index < 0) {
      LogMessage(0x100,
                 "FolderSearchRH:AddParentFolders: 'AddNewFolder' returned ERROR - "
                 "'folderDirIndex' is ^1.",
                 index);
      return;
    }
    SetParentFolderChecksums(context, index, &level);
    // Records are made from the bottom up, so each gets its parent link one pass later. For a file
    // in A/B, B may become record 10 and is returned through *folderIndex; A then becomes 11, and
    // record 10 gets parentIndex 11.
    if (previous < 0) {
      *folderIndex = index;
    } else {
      GetFolderRecord(context->folders, previous, -2103)->parentIndex = index;
    }
    previous = index;
    if (done) return;
    level = up;
  }
}
