// Filling listed-document entries from a location, opening the listed
// documents at launch and at quit time, and queueing the open documents
// marked for a start at quit time. Opening a document, asking the user for a
// moved one, the registry of open documents and the waiting list are the
// application's: it installs them with SetListedDocOpeners and
// SetQuitTimeQueueProcs before the first call. Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "Files.h"
#include "KPPrefsCore.h"

// Opens the document `name` in folder (vRefNum, dirID) without starting it.
using ListedDocOpenProc = OSErr (*)(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID);
// Tells the user that the listed document `name` cannot be found and, when
// asked to, lets them choose it again: true with the chosen document's name
// and folder filled, false when the user declined or cancelled.
using ListedDocLocateProc = Boolean (*)(const HFSUniStr255* name, HFSUniStr255* chosenName,
                                        FSVolumeRefNum* vRefNum, UInt32* dirID);

// Installs both (null: none; a listed document is then neither opened nor located).
void SetListedDocOpeners(ListedDocOpenProc open, ListedDocLocateProc locate);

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

// A copy of the registry of open documents: a new handle of DocWinInfo
// pointers in the registry's order (the caller disposes of it); NULL when
// none are open.
using CopyDocumentListProc = Handle (*)();
// Puts the document on the waiting list with the two start options, unless
// it is there already.
using QueueDocumentProc = void (*)(DocWinInfo* doc, UInt8 option1, UInt8 option2);
// Installs both (null: none; nothing is then queued).
void SetQuitTimeQueueProcs(CopyDocumentListProc copyList, QueueDocumentProc queue);

// Puts every open document whose startOptionListed1 is set on the waiting
// list, in the registry's order, with no start time and no options. Works on
// a copy of the registry, so queueing may change it.
void QueueQuitTimeDocuments();
