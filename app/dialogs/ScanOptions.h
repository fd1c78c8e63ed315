// The fast-scan options (nib and window "FastScan") and the file-allocation
// options (nib and window "FFAlloc"), both run by ShowGeneralWindow on a
// document's values.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// True after OK (bits 0x1, 0x2 and 0x4 of the fast-scan word stored; the
// caller marks the document). Where the fast scan is not possible, the
// check boxes and OK are disabled.
Boolean ShowFastScanOptions(DocWinInfo* doc);
// Only for a document window: the remembered file and folder counts of the
// last scan, and whether new scans use them (bit 0x100 of the preferences'
// new-document word, clear = used). After OK both counts are written to the
// document's resources ('Arry' 1000, removed when both are zero).
void ShowFileAllocOptions(DocWinInfo* doc);
