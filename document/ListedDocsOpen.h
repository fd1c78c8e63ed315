// Filling listed-document entries from a location, opening the listed
// documents at launch and at quit time, and queueing the open documents
// marked for a start at quit time. Opening a document, asking the user for a
// moved one, the registry of open documents and the waiting list are the
// application's, reached through its hook table (AppHooks.h); without them a
// listed document is neither opened nor located and nothing is queued. Main
// thread only.
#pragma once

#include "DocWinInfo.h"
#include "Files.h"
#include "KPPrefsCore.h"

// Fills the location of `entry` from the folder (vRefNum, dirID): the folder
// ID, the volume's creation date, its volume ID (the volume's ID file is made
// when missing) and a new stored path of the folder, which the caller owns
// (any path the entry held is not disposed). The caller sets the name.
// The error of the stored path when it cannot be made (pathH is then null).
[[nodiscard]] OSErr FillListedDocEntry(ListedDocEntry& entry, FSVolumeRefNum vRefNum, UInt32 dirID);

// True when the folder holds the document `name`, or, when the name lacks
// the package extension, the package of that name.
Boolean DocumentExistsInFolder(const HFSUniStr255* name, const FSRef* folderRef);
// The reference of the document `name` in (vRefNum, dirID), tried as stored
// then with the package extension; the error of the last try otherwise.
[[nodiscard]] OSErr GetListedDocFSRef(FSVolumeRefNum vRefNum, UInt32 dirID, const HFSUniStr255* name,
                                      FSRef* refOut);

// Opens every listed document whose flags share a bit with `mask`; a document
// that cannot be found is offered to the user to locate and its entry is
// freed afterwards. The number of documents opened.
SInt16 OpenListedDocuments(UInt32 mask);
// The documents listed for launch (mask 0x101).
SInt16 OpenDocumentsAtLaunch();
// The documents listed for quit time (mask 0x2); always true.
Boolean OpenQuitTimeListedDocuments();

// Puts every open document whose startOptionListed1 is set on the waiting
// list, in the registry's order, with no start time and no options. Works on
// a copy of the registry, so queueing may change it.
void QueueQuitTimeDocuments();
