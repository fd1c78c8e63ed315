// The walk's inclusion and exclusion rules: which folders are read, which
// files are added, and the name-rule matcher shared with the file filter.
//
// Every call here runs on the scanning thread. The rules never stop a scan:
// a lookup that fails makes the rule not match (and is logged where said).
#pragma once

#include "FilterRecords.h"
#include "Files.h"
#include "MacTypes.h"

struct FolderScanContext;

// One set of folder rules: the scan's, or the archive's.
struct FolderFilterSet {
  FolderFilterSettings copyOnly;  // the copy-only rules (logged as CopyOnlyFolders)
  FolderFilterSettings dontCopy;  // the don't-copy rules
  Handle copyOnlyFolders;         // FolderSpec list of folders to copy ('Cpyf' / 'Afld')
  Handle copyOnlyNames;           // FilterRule list of folder names to copy ('Cpyn' / 'Afnm')
  Handle dontCopyFolders;         // FolderSpec list of folders not to copy ('Ncpf' / 'Nfld')
  Handle dontCopyNames;           // FilterRule list of folder names not to copy ('Ncpn' / 'Nfnm')
  Handle parentOnlyFolders;       // FolderSpec list of the copy-only folders' parents; NULL none
  FSVolumeRefNum cacheVRefNum;    // volume whose cache folders are left out (0: none)
  FSVolumeRefNum scanVRefNum;     // the volume being walked
  UInt32 vmDirID;                 // /private/var/vm below the source
  UInt32 tmpDirID;                // /private/tmp below the source
  UInt32 varTmpDirID;             // /private/var/tmp below the source
  UInt32 automountDirID;          // /private/automount below the source
  UInt32 networkDirID;            // /private/Network below the source
  SInt16 syncKind;                // the document's syncKind
};

// Name-rule kinds.
enum : SInt16 {
  kRuleBeginsWith = 1,
  kRuleContains = 2,
  kRuleEndsWith = 3,
  kRuleEquals = 4,
};

// fileInclusionFlags bits of the scan context.
enum : UInt32 {
  kKeepDSStoreFiles = 0x1,  // ".DS_Store" files are scanned (mirroring documents)
  kKeepFBCFiles = 0x2,      // ".FBCIndex" and ".FBCSemaphoreFile" as well (as root)
};

[[nodiscard]] Boolean MatchNameFilter(const HFSUniStr255* name, const HFSUniStr255* pattern,
                                      SInt16 kind);
// Entries of kind 0 take defaultKind.
[[nodiscard]] Boolean MatchFolderNameList(const HFSUniStr255* name, Handle list,
                                          SInt16 defaultKind);
// Entries of a kind outside 1..4 take defaultKind.
[[nodiscard]] Boolean MatchFileNameList(const HFSUniStr255* name, Handle list,
                                        SInt16 defaultKind);
// Bit ((finderFlags >> 1) & 7) of mask.
[[nodiscard]] Boolean LabelInMask(UInt16 mask, UInt16 finderFlags);

// True for the names of the folders a scan never enters at a volume root
// (the first group of ExcludeFixedFolderSet); logs nothing.
[[nodiscard]] Boolean IsFixedRootFolderName(const HFSUniStr255* name);
// The system folders that are never scanned.
[[nodiscard]] Boolean ExcludeFixedFolderSet(const FSRef* ref, const HFSUniStr255* name,
                                            UInt32 parentDirID);
// The item's POSIX path is `path` below the root of its own volume.
[[nodiscard]] Boolean FolderPathIs(const FSRef* ref, const char* path);

// Is the folder read? ref may be NULL; parentOnly may be NULL.
[[nodiscard]] Boolean CheckIfFolderIncluded(FolderFilterSet* set, const FSRef* ref,
                                            const HFSUniStr255* name,
                                            const FSCatalogInfo* info, UInt32 topDirID,
                                            FSVolumeRefNum topVRefNum, Boolean inherited,
                                            Boolean* includeSubfolders, Boolean* parentOnly);
[[nodiscard]] Boolean MatchFolderList(const HFSUniStr255* name, const FSCatalogInfo* info,
                                      Handle list, UInt32 topDirID, FSVolumeRefNum topVRefNum);
[[nodiscard]] Boolean MatchParentOnlyList(const HFSUniStr255* name, const FSCatalogInfo* info,
                                          Handle list, UInt32 topDirID,
                                          FSVolumeRefNum topVRefNum);
[[nodiscard]] Boolean CheckFolderPath(Handle pathH, UInt32 dirID, FSVolumeRefNum vRefNum,
                                      UInt32 topDirID, FSVolumeRefNum topVRefNum, UInt16 levels);
[[nodiscard]] Boolean IsFolderInvisible(const HFSUniStr255* name, const FSCatalogInfo* info);

// Is the file added? Reads the context's skip array, fileInclusionFlags,
// currentFolderName, scanRules cache fields and the document's syncKind.
[[nodiscard]] Boolean CheckIfFileIncluded(const HFSUniStr255* name, const FSCatalogInfo* info,
                                          FolderScanContext* context);

// The cache folders of a bootable copy's source side (see FolderScanContext).
void BuildCacheFolderList(FolderScanContext* context, FSVolumeRefNum vRefNum,
                          const FSRef* topRef, SInt16 side);
void LogFileInfo(const HFSUniStr255* name, const FSCatalogInfo* info);

// HFS+ equality of a name with a fixed ASCII name (ASCII names compare
// without case at once; others go through the HFS+ collation).
[[nodiscard]] Boolean NameIs(const HFSUniStr255* name, const char* ascii);
// Unit-for-unit equality with a fixed ASCII name.
[[nodiscard]] Boolean NameIsExactly(const HFSUniStr255* name, const char* ascii);

// The Finder flags of a catalog item (files and folders keep them at the
// same place of their Finder information).
[[nodiscard]] UInt16 CatalogFinderFlags(const FSCatalogInfo* info);
