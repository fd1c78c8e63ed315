// The totals of a scanned file array per side: files and bytes present, to
// delete and to replace, and replacements that put an older file over a
// newer one. The ScanTotals record itself (60 bytes, host order when it
// travels) is declared with the scan context.
#pragma once

#include "FileArray.h"
#include "FolderScanContext.h"
#include "MacTypes.h"

// Zeroes totals, then sums the array; a NULL array leaves them zero.
void ComputeScanTotals(FileArray* files, ScanTotals* totals);
// Counts `file` in *count and logs it, unless it is one of the Finder's
// own files (".DS_Store", "Desktop DB", "Desktop DF").
void CheckForReplacement(FileArray* files, const FileRecord* file, SInt32* count);
