// The storage side of the document commands: Save As into a new package and
// Revert to the saved file. The dialogs, the window titles and the prompts
// belong to the application, which calls these.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "Files.h"
#include "MacTypes.h"

// Saves the document as the package `name` (".talvane" appended when
// missing) in the folder (vRefNum, dirID), replacing an item of that name
// there. The new package is written completely under a temporary name in
// that folder first; only then is the replaced item removed and the new
// package given its name. Any failure before that leaves the folder and the
// document's old file as they were, the document still on its old file
// (or untitled) and marked modified. On success the document is on the new
// data file (docName, docVRefNum, docDirID, dataForkRef), its old fork
// closed. Failures are logged and reported (ReportFileError).
[[nodiscard]] OSErr SaveNewFile(DocWinInfo* doc, const HFSUniStr255* name, FSVolumeRefNum vRefNum,
                                SInt32 dirID);

// Reads the document's data file into its record again: every list and
// handle of the record is freed and cleared first, so that what the file
// does not hold is empty afterwards. Nothing for a document never saved
// (fnfErr). Clears docModified; the read's result.
[[nodiscard]] OSErr RevertDocumentFile(DocWinInfo* doc);

// The name a Save As proposes for a window title: the title with ".talvane"
// appended unless it already ends with it, the title cut so that both fit.
void MakeSaveAsName(const HFSUniStr255* title, HFSUniStr255* name);

// Lists the document among the documents the application opens by itself
// (flags 0x100 when openAtLaunch is set, else 0), by its package's folder
// (or a flat document's) and its name; replaces its entry when listed.
void AddCurrentDocToList(const DocWinInfo* doc);
// Frees the document's entry, whatever it was listed for.
void RemoveCurrentDocFromList(const DocWinInfo* doc);
