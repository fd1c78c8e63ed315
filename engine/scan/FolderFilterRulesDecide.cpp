// The folder and file decisions of the walk, and the bootable copy's cache folders.
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "FolderFilterRules.h"
#include "FolderScanContext.h"
#include "HFSUniUtils.h"
#include "MultipleItemsSearch.h"

namespace {

bool IncludeExcludeLogging() { return (gLoggingFlags.load() & kLogFolderIncludeExclude) != 0; }

void LogRule(const char* tmpl, const HFSUniStr255* name, UInt32 nodeID) {
  if (!IncludeExcludeLogging()) return;
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(0x200, tmpl, nodeID);
}

// The copy-only rules (only reached while the folder is not yet included).
// Returns false when the folder is excluded outright; otherwise *included and
// *parentOnly say what the rules found.
bool ApplyCopyOnlyRules(FolderFilterSet* set, const HFSUniStr255* name,
                        const FSCatalogInfo* info, UInt32 topDirID, FSVolumeRefNum topVRefNum,
                        bool* included, Boolean* parentOnly) {
  const FolderFilterSettings& s = set->copyOnly;
  bool all = s.AllCriteria != 0;
  UInt32 id = info->nodeID;
  if (s.NameRulesOn) {
    if (MatchFolderNameList(name, set->copyOnlyNames, s.DefaultRuleKind)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Found name match for folder name '^v1' (dir "
              "ID = ^1). This folder is included.",
              name, id);
      *included = true;
      return true;  // with AllCriteria too, the first enabled criterion decides
    }
    if (all) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: No name match found for folder name '^v1' "
              "(dir ID = ^1). 'AllCriteria' = true, this folder is not included.",
              name, id);
      return false;
    }
  }
  if (s.FolderListOn) {
    if (MatchFolderList(name, info, set->copyOnlyFolders, topDirID, topVRefNum)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder list match found for folder '^v1' "
              "(dir ID = ^1). 'IncludeIt' = true.",
              name, id);
      *included = true;
      return true;
    }
    if (MatchParentOnlyList(name, info, set->parentOnlyFolders, topDirID, topVRefNum)) {
      *parentOnly = true;
      *included = true;
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder list parent-only match found for "
              "folder '^v1' (dir ID = ^1). This folder is included as a parent only.",
              name, id);
      return true;
    }
    if (all) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: No folder list match found for folder "
              "'^v1' (dir ID = ^1). 'AllCriteria' = true, this folder is not included.",
              name, id);
      return false;
    }
  }
  if (s.InvisibleOn) {
    if (IsFolderInvisible(name, info)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder '^v1' (dir ID = ^1) included because "
              "it's invisible.",
              name, id);
      *included = true;
    } else if (all) {
      return false;
    }
  }
  return true;
}

// The don't-copy rules; true when they exclude the folder.
bool DontCopyExcludes(FolderFilterSet* set, const HFSUniStr255* name, const FSCatalogInfo* info,
                      UInt32 topDirID, FSVolumeRefNum topVRefNum) {
  const FolderFilterSettings& s = set->dontCopy;
  bool all = s.AllCriteria != 0;
  bool matched = false;
  UInt32 id = info->nodeID;
  if (s.NameRulesOn) {
    if (MatchFolderNameList(name, set->dontCopyNames, s.DefaultRuleKind)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Name match found for folder name '^v1' (dir "
              "ID = ^1). DON'T COPY this folder.",
              name, id);
      if (!all) return true;
      matched = true;
    } else if (all) {
      return false;
    }
  }
  if (s.FolderListOn) {
    if (MatchFolderList(name, info, set->dontCopyFolders, topDirID, topVRefNum)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder list match found for folder '^v1' "
              "(dir ID = ^1). DON'T COPY this folder.",
              name, id);
      if (!all) return true;
      matched = true;
    } else if (all) {
      return false;
    }
  }
  if (s.InvisibleOn) {
    if (IsFolderInvisible(name, info)) {
      LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder '^v1' (dir ID = ^1) NOT included "
              "because it's invisible.",
              name, id);
      if (!all) return true;
      matched = true;
    } else if (all) {
      return false;
    }
  }
  return matched;
}

}  // namespace

Boolean CheckIfFolderIncluded(FolderFilterSet* set, const FSRef* ref, const HFSUniStr255* name,
                              const FSCatalogInfo* info, UInt32 topDirID,
                              FSVolumeRefNum topVRefNum, Boolean inherited,
                              Boolean* includeSubfolders, Boolean* parentOnly) {
  Boolean parentOnlyLocal = false;
  Boolean* po = parentOnly != nullptr ? parentOnly : &parentOnlyLocal;
  *po = false;
  *includeSubfolders = false;
  if (ExcludeFixedFolderSet(ref, name, info->parentDirID)) return false;
  if (set->syncKind == kSyncKindBackup && info->parentDirID == fsRtDirID &&
      NameIs(name, ".DocumentRevisions-V100-old") && set->scanVRefNum != set->cacheVRefNum) {
    LogRule("FolderSearchRH:CheckIfFolderIncluded: Folder '^v1' (dir ID = ^1) is not included "
            "because it's the old document revisions folder of a bootable copy's destination.",
            name, info->nodeID);
    return false;
  }
  if (set->cacheVRefNum != 0 && info->volume == set->cacheVRefNum) {
    UInt32 parent = info->parentDirID;
    UInt32 self = info->nodeID;
    if ((parent != 0 && (parent == set->vmDirID || parent == set->tmpDirID ||
                         parent == set->varTmpDirID)) ||
        (self != 0 && (self == set->automountDirID || self == set->networkDirID)))
      return false;
  }
  bool included = inherited != 0;
  if (set->copyOnly.AnyChecked || set->dontCopy.AnyChecked) {
    if (!included && set->copyOnly.AnyChecked) {
      if (!ApplyCopyOnlyRules(set, name, info, topDirID, topVRefNum, &included, po)) return false;
    }
    if (included && set->dontCopy.AnyChecked) {
      if (DontCopyExcludes(set, name, info, topDirID, topVRefNum)) return false;
    }
  }
  *includeSubfolders = included && !*po;
  return included;
}

void LogFileInfo(const HFSUniStr255* name, const FSCatalogInfo* info) {
  FileInfo fi;
  std::memcpy(&fi, info->finderInfo, sizeof fi);
  char type[5] = {char(fi.fileType >> 24), char(fi.fileType >> 16), char(fi.fileType >> 8),
                  char(fi.fileType), 0};
  LogCStrings(nullptr, type, nullptr);
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "FolderSearchRH:LogFileInfo: Skipping 'rhap' file '^v1', type = '^v2', data len = "
             "^1, rsrc len = ^2.",
             info->dataLogicalSize, info->rsrcLogicalSize);
}

Boolean CheckIfFileIncluded(const HFSUniStr255* name, const FSCatalogInfo* info,
                            FolderScanContext* context) {
  if (NameIs(name, ".vol") || NameIs(name, "Talvane Volume ID")) return false;
  if (info->parentDirID == fsRtDirID &&
      (NameIs(name, ".journal") || NameIs(name, ".journal_info_block") ||
       NameIs(name, ".hotfiles.btree") || NameIs(name, ".metadata_never_index")))
    return false;
  if (IsInMultItemsSkipArray(context->multItemsSkip, info->parentDirID, info->volume, name))
    return false;
  FileInfo fi;
  std::memcpy(&fi, info->finderInfo, sizeof fi);
  if (fi.fileCreator == FourCC("PNfx") || NameIs(name, "NAVMac800QSFile")) return false;
  if (fi.fileCreator == FourCC("Krev") &&
      (fi.fileType == FourCC("Wupd") || fi.fileType == FourCC("Wstt") ||
       (fi.fileType == FourCC("Auto") && NameIs(name, "New Wendral Config"))))
    return false;
  SInt16 syncKind = context->docWinInfo != nullptr ? SInt16(context->docWinInfo->syncKind) : 0;
  if (syncKind != kSyncKindBackup && (NameIs(name, "Desktop DF") || NameIs(name, "Desktop DB")))
    return false;
  if (context->cacheVRefNum != 0 && info->volume == context->cacheVRefNum) {
    UInt32 parent = info->parentDirID;
    if (parent != 0 && (parent == context->tmpDirID || parent == context->varTmpDirID ||
                        parent == context->vmDirID))
      return false;
  }
  if (NameIs(name, ".DS_Store") && (!(context->fileInclusionFlags & kKeepDSStoreFiles) ||
                                    NameIs(&context->currentFolderName, "Stuffit.Framework")))
    return false;
  if (!(context->fileInclusionFlags & kKeepFBCFiles) &&
      (NameIs(name, ".FBCIndex") || NameIs(name, ".FBCSemaphoreFile")))
    return false;
  if (fi.fileCreator == kSymLinkCreator) {
    if (fi.fileType == kSymLinkFileType) {
      if (info->dataLogicalSize <= 2047) return true;
      // Written whenever the diagnostic log is up, whatever its categories.
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x200,
                 "* FolderSearchRH:CheckIfFileIncluded: Skipped sym link '^v1' - size is ^1, > "
                 "2047 bytes!",
                 info->dataLogicalSize);
      return false;
    }
    LogFileInfo(name, info);
    return false;
  }
  return true;
}

void BuildCacheFolderList(FolderScanContext* context, FSVolumeRefNum vRefNum, const FSRef* topRef,
                          SInt16 side) {
  DocWinInfo* doc = context->docWinInfo;
  if (doc == nullptr || SInt16(doc->masterSide) != side || doc->syncKind != kSyncKindBackup)
    return;
  context->cacheVRefNum = vRefNum;
  UInt8 top[4096];
  OSErr err = FSRefMakePath(topRef, top, sizeof top);
  if (err != noErr) {
    LogMessage(0x100,
               "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSRefMakePath' while trying "
               "to get the path of the source folder!",
               err);
    return;
  }
  std::string base(reinterpret_cast<const char*>(top));
  if (base == "/") base.clear();
  struct CacheFolder {
    const char* path;
    UInt32* dirID;
    const char* tmpl;
  };
  const CacheFolder folders[] = {
      {"/private/var/vm", &context->vmDirID,
       "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSPathMakeRef' while trying to get an "
       "FSRef for the '/private/var/vm' folder!"},
      {"/private/tmp", &context->tmpDirID,
       "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSPathMakeRef' while trying to get an "
       "FSRef for the '/private/tmp' folder!"},
      {"/private/var/tmp", &context->varTmpDirID,
       "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSPathMakeRef' while trying to get an "
       "FSRef for the '/private/var/tmp' folder!"},
      {"/private/Network", &context->networkDirID,
       "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSPathMakeRef' while trying to get an "
       "FSRef for the '/private/Network' folder!"},
      {"/private/automount", &context->automountDirID,
       "FolderSearchRH:BuildCacheFolderList: ERROR ^1 from 'FSPathMakeRef' while trying to get an "
       "FSRef for the '/private/automount' folder!"},
  };
  for (const CacheFolder& f : folders) {
    *f.dirID = 0;
    std::string path = base + f.path;
    FSRef ref;
    err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    FSCatalogInfo info;
    if (err == noErr)
      err = FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    if (err != noErr) {
      LogMessage(0x100, f.tmpl, err);
      continue;
    }
    *f.dirID = info.nodeID;
  }
}
