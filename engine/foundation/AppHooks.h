// What the engine and the document code ask of the application: its alerts,
// its dialogs, the volume search's questions and the work of its windows.
// A lower layer never calls the application directly; it calls through this
// one table, which the application installs at start-up. Every function has a
// default for a process without the application's windows (the root helper,
// the tools, the tests of the lower layers): it shows, opens and queues
// nothing, and answers 0, false or none.
//
// Install the table on the main thread before any other thread starts; the
// hooks themselves are main-thread calls.
#pragma once

#include "CarbonEvents.h"
#include "MacTypes.h"

struct ConflictState;
struct FileArray;
struct FolderArray;
struct DocWinInfo;
class VolumeAskUI;

enum AppDocWindowChange : UInt32 {
  kDocWindowRetitle = 1,
  kDocWindowModifiedMark = 2,
  kDocWindowDates = 3,
  kDocWindowClose = 4,
  kDocWindowMenuRebuild = 5,
};
struct AppHooks {
  // ParamText: sets the parameter texts ^0..^3 of the next alert or dialog
  // (NULL leaves one as it is).
  void (*paramText)(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2,
                    ConstStr255Param p3) = nullptr;
  // GetParamText: parameter text ^index (0..3) into `text`; empty by default.
  void (*getParamText)(int index, Str255 text) = nullptr;
  // ErrorDlog: the stop alert with the text of item `index` of string list
  // `strListID`, parameter texts substituted. The item hit.
  SInt16 (*errorDlog)(SInt16 strListID, SInt16 index) = nullptr;
  // ModalDlog: shows dialog `dlogID` centred on the main screen and runs it
  // with the standard modal filter, which answers item 1 at
  // gModalDefaultDeadline. The item hit.
  SInt16 (*modalDlog)(SInt16 dlogID) = nullptr;
  // The file-error dialog `dialogID`, centred on the main screen; it answers
  // its default button by itself after `autoAnswerTicks` ticks. The item hit.
  SInt16 (*fileErrorDialog)(SInt16 dialogID, UInt32 autoAnswerTicks) = nullptr;
  // The stop alert of the localized text `key` with ^0 the document's name.
  void (*cantSaveDocumentAlert)(const char* key, const HFSUniStr255* docName) = nullptr;
  // Refreshes the scheduling companion's record of a document saved in place.
  void (*keepWendralDocInfo)(DocWinInfo* doc) = nullptr;
  // Tells the scheduling companion that the document's start settings changed.
  void (*noteWendralDocChanged)(DocWinInfo* doc) = nullptr;
  // Puts the document `name` of folder (vRefNum, dirID) on the recent
  // documents' list (or refreshes its entry) after it was opened or saved.
  void (*addRecentDocument)(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) = nullptr;
  // Writes the window's Quick Look preview into the package's "QuickLook" folder.
  void (*writeQuickLookPreview)(WindowRef window, const FSRef* packageRef) = nullptr;
  // What the upkeep of the open documents asks of a document's window
  // (one of AppDocWindowChange): retitle it and its proxy icon after its file
  // was renamed or moved, set its modified mark (to docModified), redraw its
  // dates, close it (asking to save changes), or rebuild the Window menu
  // (`doc` NULL). By default nothing happens.
  void (*documentWindowChange)(DocWinInfo* doc, UInt32 change) = nullptr;
  // Opens the document `name` in folder (vRefNum, dirID) without starting
  // it; noErr when opened (by default unimpErr: nothing is opened).
  OSErr (*openListedDocument)(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) = nullptr;
  // Tells the user that the listed document `name` cannot be found and, when
  // asked to, lets them choose it again: true with the chosen document's name
  // and folder filled, false when the user declined or cancelled.
  Boolean (*locateListedDocument)(const HFSUniStr255* name, HFSUniStr255* chosenName,
                                  FSVolumeRefNum* vRefNum, UInt32* dirID) = nullptr;
  // A copy of the registry of open documents: a new handle of DocWinInfo
  // pointers in the registry's order (the caller disposes of it); NULL when
  // none are open.
  Handle (*copyDocumentList)() = nullptr;
  // Puts the document on the waiting list with the two start options, unless
  // it is there already.
  void (*queueDocument)(DocWinInfo* doc, UInt8 option1, UInt8 option2) = nullptr;
  // The conflict dialog the edit-conflict check shows when the document asks
  // about its conflicts: it may change the state's handling for this run;
  // true for OK, false for Cancel (the run stops). By default nobody is
  // asked and the document's handling applies (true).
  Boolean (*conflictDialog)(ConflictState* state) = nullptr;
  // The answerer of the volume search (AskVolume); null: none, and the search
  // gives up instead of asking. Not owned; it outlives its installation.
  VolumeAskUI* volumeAskUI = nullptr;
  // Lends the application's sync log to another writer (a run in the root
  // helper): closes it and returns a new handle holding its POSIX path and
  // NUL, which the caller disposes of. By default nothing is lent (NULL).
  Handle (*borrowLogWrite)() = nullptr;
  // Takes the sync log back after the other writer has finished: reopens it
  // for appending. By default nothing happens.
  void (*restoreLogWrite)() = nullptr;
  // The copy-error dialog of the running job about an item (error, message
  // number, path text or NULL, is-a-file): 4 stop, 5 skip, 6 retry. By
  // default nobody is asked and the item is skipped (5).
  UInt8 (*copyErrorDialog)(SInt32 error, SInt32 message, Handle path, Boolean isFile) = nullptr;
  // The edit-conflict check of a scan's arrays against the document's sync
  // database, guarding the two top folders; false stops the run. By default
  // no check is made (true).
  Boolean (*checkConflicts)(FolderArray* folders, FileArray* files, DocWinInfo* doc, UInt32 topDirIDA,
                            UInt32 topDirIDB) = nullptr;
  // Enables or disables the document window's Start button (a document
  // waiting to run has it off). By default nothing changes.
  void (*enableDocStartButton)(DocWinInfo* doc, Boolean enabled) = nullptr;
  // Draws the window of an update event that arrived inside a modal loop
  // (the event becomes the application's current event). By default the
  // event is left alone.
  void (*updateWindow)(const EventRecord* event) = nullptr;
};

// Makes `hooks` the process's table; a null function takes its default.
void InstallAppHooks(const AppHooks& hooks);
// The installed table, every function set.
const AppHooks& GetAppHooks();

// Tick (60 a second) at which the next modal dialog run with the standard
// modal filter answers item 1; 0 = none. Code that may show a dialog while
// nobody watches sets it just before and clears it after.
extern UInt32 gModalDefaultDeadline;
