// The walk's start for a multiple-items document: each side's pair items are
// recorded under a substitute top folder in the shared temp folder
// ("/.talvane_tmp/Multiple Items" for side A, the same with a trailing space
// for side B); folders are queued for the walk and files added at once.
//
// A pair whose item on either side cannot be found or read is left out on
// both sides, so that a missing source never makes its destination look
// extra (and deleted by a mirror).
//
// Everything here runs on the scanning thread, except
// RemoveMultipleItemsTempFiles, which runs once when the process ends.
#pragma once

#include "FolderScanContext.h"
#include "FolderSearchRH.h"
#include "MacTypes.h"
#include "MultipleItems.h"

// Finds both items of pair i again; true when both are found and readable.
// Writes the found dirID and vRefNum back into the pair.
[[nodiscard]] Boolean ResolvePairItem(MultipleItemPair* pair, SInt16 side, FSRef* ref,
                                      FSCatalogInfo* info, HFSUniStr255* name);
// Both items of pair i as folders (the fast scan's pairs); false otherwise.
[[nodiscard]] Boolean ResolvePairFolders(Handle list, UInt32 i, FSRef* refA, FSRef* refB);

// One file of a pair that the walk must not add a second time.
struct MultItemsSkipEntry {
  UInt32 parentDirID;         // the file's parent folder; 0 ends the array
  FSVolumeRefNum vRefNum;     // its volume
  const HFSUniStr255* name;   // its name, in the pair record (the list outlives the scan)
};

inline constexpr const char* kMultipleItemsFolderA = "/.talvane_tmp/Multiple Items";
inline constexpr const char* kMultipleItemsFolderB = "/.talvane_tmp/Multiple Items ";

// Set when this process created a temp folder.
extern Boolean gMultipleItemsFolderMade;

// Builds context->multItemsSkip (sides: bit 0 side A, bit 1 side B).
void BuildMultItemsSkipArray(DocWinInfo* docWinInfo, FolderScanContext* context, SInt16 sides);
// True when the skip array lists a file of that parent, volume and name.
[[nodiscard]] Boolean IsInMultItemsSkipArray(const MultItemsSkipEntry* skip, UInt32 parentDirID,
                                             FSVolumeRefNum vRefNum, const HFSUniStr255* name);
// Frees context->multItemsSkip and sets it to NULL.
void DisposeMultItemsSkipArray(FolderScanContext* context);

// Records the side's pair items and queues its pair folders; false when the
// side's temp folder cannot be had.
[[nodiscard]] Boolean SetupMultipleItemSearch(FolderScanContext* context, FileArray* files,
                                              DocWinInfo* docWinInfo, ScanFolderQueue* queue,
                                              SInt16 side);
// The temp folder at the Mac path `path`, made when missing; OSErr, or -1
// from a failed POSIX call.
[[nodiscard]] OSErr GetMultipleItemsFolder2(FolderScanContext* context, const char* path,
                                            FSRef* ref, FSCatalogInfo* catalogInfo,
                                            HFSUniStr255* name);
void LogBadMultipleItemsList(DocWinInfo* docWinInfo);
// Removes both temp folders when this process made one (empty folders only).
void RemoveMultipleItemsTempFiles();
