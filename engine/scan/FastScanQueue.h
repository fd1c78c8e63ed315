// The walk's side of the fast scan: the top entry takes the marks of its
// list's first item, and whenever the walk's queue runs empty the next
// changed folder is queued under its parents (added as skipped records where
// the folder array lacks them).
//
// Everything here runs on the scanning thread; a failure only skips one
// changed folder (or turns off one pair's fast scan).
#pragma once

#include "FastScan.h"
#include "FolderScanContext.h"
#include "FolderSearchRH.h"

void ApplyFastScanCriteria(FolderScanContext* context, UInt32 pairIndex, SInt16 side,
                           ScanFolderEntry* entry);
void QueueMoreFoldersToScan(FolderScanContext* context, DocWinInfo* document,
                            ScanFolderQueue* queue, SInt16 side);
[[nodiscard]] Boolean CheckFastScanFolder(FolderScanContext* context, DocWinInfo* document,
                                          const FSRef* ref, const FSCatalogInfo* catalogInfo,
                                          const HFSUniStr255* name, Boolean* includeSubfolders,
                                          Boolean* parentOnly);
[[nodiscard]] Boolean FindFastScanParentFolders(FolderScanContext* context, DocWinInfo* document,
                                                const FastScanListItem* item);
[[nodiscard]] Boolean AddFastScanParentFolders(FolderScanContext* context,
                                               const FastScanListItem* item);
void SetFastScanParent(FolderScanContext* context, SInt32 folderIndex);
