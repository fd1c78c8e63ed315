// The window registry and the event dispatch by window kind: every window
// carries its DocWinInfo as reference constant, and the record's windowKind
// names the part that owns it (AppInterfaces.h). Also the registry of open
// document windows, in title order, and the Window menu built from it.
//
// Main thread only.
#pragma once

#include "AppInterfaces.h"
#include "DocWinInfo.h"
#include "MacMemory.h"
#include "Menus.h"

// ---- dispatch by kind (the window of gCurrentDoc unless one is passed) ----
void CloseWindowByKind();
void ControlClickByKind(WindowRef window, ControlRef control, ControlPartCode part, Point where);
void ContentClickByKind(Point where, EventModifiers modifiers);
// Reads the kind from the window's own record.
void BackgroundClickByKind(WindowRef window, Point where, EventModifiers modifiers);
void KeyDownByKind(char charCode, EventModifiers modifiers);
void UpdateByKind();
// Reads the kind from the window's own record; nothing for a dialog window.
void WindowMovedByKind(WindowRef window);
void ActivateByKind(Boolean active);
void WindowResizedByKind();

// A mouse-down in the content of `window`, made current by the caller; the
// mouse point (global) and modifiers are the event's. In the front window a
// control under the point takes the click, else the window's kind, both with
// the point in the window's local coordinates. A document window behind
// others starts its background click (a drag) when the Drag Manager is
// present; any other window behind is brought forward.
void DoContentClick(WindowRef window, const EventRecord& event);

// Makes the window of an opened document file (the document-window part's
// openMainWindow, arguments unchanged); null when there is none.
WindowRef OpenDocWindow(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum forkRef);

// ---- closing ----
// Makes the window current and has its kind close it. A window whose kind
// has no close handler, or whose owner leaves it showing, is hidden, so a
// close always takes the window out of the front. False when the close was
// cancelled (the owner kept the window showing and said so through
// gCloseCancelled).
Boolean DoCloseWindow(WindowRef window);
// Set by a close handler whose close the user cancelled; cleared before each close.
extern Boolean gCloseCancelled;
// Hides the About window and the status window, then closes the front
// window until none is left; false as soon as a close was cancelled.
Boolean CloseAllWindows();

// ---- the registry of document windows ----
void RegisterDocumentWindow(DocWinInfo* doc);
void UnregisterDocumentWindow(DocWinInfo* doc);
SInt16 CountDocumentWindows();
DocWinInfo* FindDocumentByUniqueID(UInt32 uniqueID);
Boolean IsDocumentWindow(WindowRef window);
// The window of the n-th entry (from 1) in title order; none out of range.
WindowRef GetDocumentWindow(SInt16 n);
// A new handle with the registry's DocWinInfo pointers in its order; NULL
// when no document is open. The caller disposes of it.
Handle CopyDocumentList();
// Writes the registry to the diagnostic log.
void ListDocumentUniqueIDs();

// The log windows listed in the Window menu after the documents.
void AddLogWindowMenuEntry(DocWinInfo* doc);
void RemoveLogWindowMenuEntry(DocWinInfo* doc);
SInt16 CountLogWindows();

// ---- the Window menu (menu 4) ----
// Counts the menu's own items and makes both lists empty.
void InitWindowMenu(MenuRef windowMenu);
// Inserts the application-log item when "talvane.log" is in the preferences folder.
void AddMainLogMenuItem();
// Sorts both lists by title and fills the menu again.
void RebuildWindowMenu();
// Puts the check mark on the item of `window`.
void CheckWindowMenuItem(WindowRef window);
void DoWindowMenu(MenuItemIndex item);
// The menu's own item count (its items before the documents').
SInt16 WindowMenuFixedCount();

// Frees both lists and forgets the menu (tests).
void ResetWindowRegistry();
