// The archive options of a document (nib window "ArchiveDialog" of
// "SyncRsrc"): the archive folders of sides A and B, the limits the archive
// engine keeps, and the four filter sets that choose what is archived.
// Application-modal; main thread only.
#pragma once

#include "DocWinInfo.h"

// Runs the dialog on working copies of the document's archive fields; OK
// writes them into the document (old handles and lists disposed of), clears
// the master side's archive bit, sets archiveOn and docModified. Cancel
// leaves the document untouched.
void GetArchiveOptions(DocWinInfo* doc);
