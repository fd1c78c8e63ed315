// The two-sided scan: both trees walked into one folder array and one file
// array, paired and marked, counted and totalled into the scan context.
//
// Runs on the thread that owns the request (the application's main thread or
// the root helper's timer); one scan at a time per process, since the cancel
// flag and the date slack are process-wide.
#pragma once

#include "FolderScanContext.h"
#include "MacTypes.h"

// One complete scan. True: the arrays are in context->folders and ->files and
// belong to the caller. False: errType/errNo say why (1 when cancelled), both
// arrays are disposed and the fields NULL. totalItems is always the sum of
// its five counters.
[[nodiscard]] Boolean CheckFoldersRH(FolderScanContext* context, const FSRef* refA,
                                     FSVolumeRefNum vRefNumA, UInt32 dirIDA, const FSRef* refB,
                                     FSVolumeRefNum vRefNumB, UInt32 dirIDB,
                                     DocWinInfo* docWinInfo);

// The records a scan's arrays are made for: the document's count from the
// last scan when it is above the default, but at most the ceiling, so that a
// damaged count costs no more than that; the arrays grow past it as the walk
// needs.
inline constexpr SInt32 kMaxPresizedFileRecords = 2000000;   // 152 MB of file records
inline constexpr SInt32 kMaxPresizedFolderRecords = 200000;  // 30 MB of folder records
[[nodiscard]] SInt32 ScanFileArraySize(const DocWinInfo* docWinInfo);
[[nodiscard]] SInt32 ScanFolderArraySize(const DocWinInfo* docWinInfo);

// Recounts files to copy and to delete from the marks (after the edit-conflict
// check withdrew some) and sums totalItems without the renames.
void RecountScanResults(FolderScanContext* context);

// Frees what the context still holds after a successful scan besides the
// arrays: the filter sets, the parent-only lists and the skip array.
void DisposeScanContextLists(FolderScanContext* context);
