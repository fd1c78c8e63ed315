// The document commands the application's events and menus reach: opening a
// document file (and starting it when asked), starting an open document by
// its unique ID, and the documents of quit time.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "Files.h"
#include "MacTypes.h"

// Opens the document `name` of (vRefNum, dirID) — a data file or a package —
// or brings its open window forward, and starts it when asked: with
// `startNow`, or, unless `noStart`, when the document says to start when
// opened. A start while another is being prepared or a run is under way
// puts the open document on the waiting list instead.
void OpenDocument(const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID, Boolean startNow, Boolean timedStart,
                  UInt32 startTime, Boolean noStart);
// Starts the open document with that unique ID through the waiting list.
void StartDoc(UInt32 uniqueID, UInt32 startTime);
// A new untitled document of the kind.
void NewDocument(UInt16 syncKind);
// Opens the documents listed for quit time and queues the open ones marked
// to start at quit time; true when the quit may go on.
Boolean OpenQuitTimeDocuments();
// The open document window of that data file or package, or none.
WindowRef FindOpenDocumentWindow(const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID);
// Selects the open document window of that data file or package and makes
// it current; false when none is open.
Boolean SelectOpenDocumentWindow(const HFSUniStr255* name, SInt16 vRefNum, SInt32 dirID);
