// The run controller's windows: the disk-gone progress dialog shown while an
// ejected disk goes away, the waiting-list window and the queue-documents
// dialog, and the prompt shown when a waiting document is closed.
//
// What the windows need of the application (its dialog filter, the open
// documents, opening one) comes through RunWindowServices.
//
// Main thread only.
#pragma once

#include "Dialogs.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "Lists.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct DocWinInfo;
struct WakeupInfo;

inline constexpr SInt16 kWaitingListWindowID = 3;
inline constexpr SInt16 kQueueDocumentsDLOG = 134;
inline constexpr SInt16 kQuitWhileRunningDLOG = 138;
inline constexpr SInt16 kDiskGoneDLOG = 170;
inline constexpr SInt16 kDiskGoneStrings = 170;
inline constexpr SInt16 kDequeueAlertDLOG = 162;
inline constexpr SInt16 kWaitingListHeadingTEXT = 149;
inline constexpr SInt16 kDiskGoneWaitMessage = 9;
inline constexpr SInt16 kWakeupDLOG = 215;
inline constexpr SInt16 kWakeupAdvancedDLOG = 216;

struct RunWindowServices {
  // The application's dialog filter (null: the system's).
  Boolean (*modalFilter)(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit);
  Boolean (*inForeground)();  // null: true
  // The open documents in the order of the document list; n from 1, null past the last.
  DocWinInfo* (*documentAt)(SInt16 n);
  // Brings the open document forward (a double-click in the waiting list).
  void (*openDocument)(DocWinInfo* doc);
  // Shows a dialog at its position saved under `key` and saves it again.
  void (*showDialogAtSavedPosition)(DialogRef dialog, OSType key);
  void (*saveDialogPosition)(DialogRef dialog, OSType key);
  // Gives a dialog item the help icon, and shows help text `helpID`.
  void (*setHelpIcon)(DialogRef dialog, DialogItemIndex item);
  void (*showHelp)(SInt16 helpID);
  // The pop-up of the folders enclosing the document's file, at `where` (global).
  void (*popUpFolderPath)(DocWinInfo* doc, Point where);
};
void InstallRunWindowServices(const RunWindowServices& services);
RunWindowServices& RunWindowServicesRef();

// --- the disk-gone progress dialog ----------------------------------------------
void OpenDiskGoneDialog();
void SetDiskGoneMessage(SInt16 n);
// Handles at most one event when one is due; true once the user cancelled.
Boolean PollDiskGoneDialog();
// The same with the event check due at once.
Boolean PollDiskGoneDialogNow();
void CloseDiskGoneDialog();
void SetDiskGoneExpectations(UInt32 expectedSeconds, UInt32 expectedItems);
// The dialog's window while it is up (tests and snapshots).
[[nodiscard]] DialogRef DiskGoneDialogRef();
// The bar's state: maximum, value and whether it is indeterminate.
struct DiskGoneProgress {
  SInt32 maximum;
  SInt32 value;
  bool indeterminate;
};
[[nodiscard]] DiskGoneProgress DiskGoneDialogProgress();
// Sets the count the next progress update shows.
void SetDiskGoneCount(UInt32 count);

// --- the waiting-list window ----------------------------------------------------
// Makes the window (hidden) once; the list shows the run controller's waiting list.
void CreateWaitingListWindow();
[[nodiscard]] WindowRef WaitingListWindow();
[[nodiscard]] ListHandle WaitingListList();
// Shows the window without selecting it, or hides it.
void ShowWaitingListWindow(Boolean show);
// Makes the window's rows those of the waiting list, keeping the selection
// of the documents still listed, and updates its buttons.
void SyncWaitingListWindow();
// Clears the document's queued flag and start options and, when asked,
// enables its Start button.
void ClearQueuedState(UInt32 uniqueID, Boolean enableStart);
// Asked before a document window closes: true lets it close (a waiting
// document is taken off the list when the user agrees).
Boolean ConfirmDequeueOnClose(DocWinInfo* doc);
void RemoveSelectedDocuments();
void MoveSelectedUp();
void MoveSelectedDown();
void UpdateWaitingListButtons();
// The window's handlers (window kind 3).
void WaitingListControlClick(WindowRef window, ControlRef control, ControlPartCode part, Point where);
void WaitingListContentClick(WindowRef window, Point where, UInt16 modifiers);
void WaitingListKeyDown(WindowRef window, char charCode, UInt16 modifiers);
void WaitingListUpdate(WindowRef window);
void WaitingListActivate(WindowRef window, Boolean active);
void WaitingListMoved(WindowRef window);
// Disposes of the window (the end of the program).
void DisposeWaitingListWindow();

// --- the queue-documents dialog -------------------------------------------------
// Runs the dialog: the open documents neither running nor waiting; OK queues
// those left in its list.
void QueueDocumentsDialog();
// The dialog's list while it is up (tests), else null.
[[nodiscard]] ListHandle QueueDocumentsDialogList();
// The documents the dialog would list, by their place in the document list
// (from 0).
[[nodiscard]] SInt16 QueueDocumentsCandidates(SInt16* indexes, SInt16 room);

// --- Wake-on-LAN ----------------------------------------------------------------
// The document's Wake-on-LAN settings (both sides): true on OK, when both
// records were replaced. Its buttons Test send a packet at once; the
// advanced settings are offered while Option is held as it opens.
Boolean GetWakeupOptions(DocWinInfo* doc);
// One side's address and port: true on OK. Centred on `parent` when given.
Boolean RunAdvancedWakeupDialog(WakeupInfo* info, DialogRef parent);
