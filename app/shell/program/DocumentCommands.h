// The File menu's document commands: New, Open, Open without starting,
// Close, Save, Save As, Revert and Quit, the save prompt of a closing
// document, and the choosers these commands ask the user with. They work
// through whichever document windows are installed (AppInterfaces.h):
// InstallDocumentCommands wraps that table, so it runs after the document
// windows' table is installed.
//
// Main thread only.
#pragma once

#include <string>

#include "DocWinInfo.h"
#include "Files.h"
#include "MacTypes.h"
#include "MacWindows.h"
#include "Menus.h"

// File-menu items.
enum : MenuItemIndex {
  kFileNew = 1,
  kFileOpen = 2,
  kFileOpenNoStart = 3,
  kFileClose = 5,
  kFileSave = 7,
  kFileSaveAs = 8,
  kFileRevert = 9,
  kFileQueue = 11,
  kFileUninstall = 13,
  kFileQuit = 17,
};

// Puts the File menu's commands, the upkeep pass and the document closing
// with its save prompt into the installed document-windows table, and the
// upkeep's and the previews' hooks into the application's hook table; the
// Window menu's system disk window into the companion's table.
void InstallDocumentCommands();

void DoFileMenu(MenuItemIndex item);
// The kind of a new document: preselected and offered by the preferences'
// new-document flags, chosen in dialog 176 (keys S, B and Y choose too)
// unless only one kind is offered; false when cancelled.
Boolean ChooseNewDocumentKind(UInt16* kind);
void DoSave();
[[nodiscard]] OSErr DoSaveAs(DocWinInfo* doc);
// Asks where to save: the chooser proposes `title` with ".talvane"; the
// typed path names the new document. -1 when cancelled.
[[nodiscard]] OSErr DoSaveFileAs(FSVolumeRefNum* vRefNum, SInt32* dirID, const HFSUniStr255* title,
                                 HFSUniStr255* name, Boolean* replacing);
void RevertDocument();
// Closes a document window, asking to save a changed document first; false
// (and gCommandStopped set) when the user cancelled or the save failed.
Boolean CloseDocWindow(WindowRef window);
// The open chooser for documents: with `specOut`, the chosen document's
// location (true when one was chosen); without it, the chosen documents are
// opened, started only when `allowStart`.
Boolean UserChooseSyncDocument(FSSpec* specOut, Boolean allowStart);
