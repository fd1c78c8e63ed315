// The document's resource file: small records that change often without the
// document being saved (run times, next start, scan estimates, fast-scan
// state, array sizes). A package keeps them in "rsrc"/"syncRsrc" (a resource
// file in a data fork); a flat document in its own resource fork. Each access
// opens the file, reads or replaces one resource and closes it again; the
// Resource Manager replaces the file whole when it writes. All values are
// big-endian; resource names are empty. Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"
#include "Resources.h"

// The "rsrc" folder of the package, created when missing and `create` is true.
[[nodiscard]] OSErr GetPkgResourceFolderFSRef(DocWinInfo* doc, FSRef* ref, Boolean create);
// True when the resource file is open afterwards (resRefNum). False for a
// document never saved, or a missing file without `create`.
Boolean OpenDocResourceFork(DocWinInfo* doc, Boolean create);
void CloseDocResourceFile(DocWinInfo* doc);
// Replaces (type, id) by `handle` (NULL only removes) in the open file and
// writes the file; false when the file is not open.
Boolean PutDocResource(DocWinInfo* doc, ResType type, ResID id, Handle handle);

void ReadLastRunTime(DocWinInfo* doc);
void WriteLastRunTime(DocWinInfo* doc, Boolean create);
void ReadLastSyncTime(DocWinInfo* doc);
void WriteLastSyncTime(DocWinInfo* doc);
void ReadNextStartTime(DocWinInfo* doc);
void WriteNextStartTime(DocWinInfo* doc);
void ReadScanEstimates(DocWinInfo* doc);
void WriteScanEstimates(DocWinInfo* doc);
void ReadStartValue(DocWinInfo* doc);
void ReadFastScanState(DocWinInfo* doc);
// Makes `state` the held state (disposing the one held) and stores a copy,
// or removes the record when `state` is NULL.
void WriteFastScanState(DocWinInfo* doc, Handle state);
void ReadArrayAllocSizes(DocWinInfo* doc);
void WriteArrayAllocSizes(DocWinInfo* doc);
