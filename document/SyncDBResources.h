// The sync database of an older flat document: form A (resources 'LFDR',
// 'FLDN', 'LFIL', 'POOL' of its resource fork) or a separate file named in
// 'UNI ' 128 or after the document. Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacErrors.h"
#include "MacTypes.h"

// Loads the flat document's database into its held arrays. True when the
// read did not fail (also with nothing found); false for a damaged or
// obsolete database, which counts as none, and for a resource fork or
// database file that is there but could not be read (its error into
// *fileErr when given).
Boolean ReadFlatSyncDatabase(DocWinInfo* doc, OSErr* fileErr = nullptr);

struct FolderArray;
struct SyncInfoArray;

// Stores the database as resources of the flat document's resource fork
// (replacing any stored before); the resource file is written whole.
[[nodiscard]] OSErr WriteFlatSyncResources(DocWinInfo* doc, FolderArray* folders,
                                           SyncInfoArray* sync);

// Removes the separate database file and, for a flat document, the form A
// resources and 'UNI ' 128 of its resource fork.
void RemoveLArrayResources(DocWinInfo* doc);
