// The parts of the application that plug into its start-up, heartbeat, event
// dispatch and menus: the document windows and run views, the settings
// dialogs, the run controller with its waiting list, the scheduling
// companion and the root-helper link. Each is one declared table of
// functions, installed once at start-up by the program; a table or a
// function left unset means that part is not in this program, and the
// callers then do nothing (and answer 0, false or none).
//
// Main thread only; install before the main loop starts.
#pragma once

#include <string>

#include "AppHooks.h"
#include "Controls.h"
#include "DocWinInfo.h"
#include "Files.h"
#include "MacTypes.h"
#include "MacWindows.h"
#include "Menus.h"

using EventModifiers = UInt16;

// What the owner of a window kind does with its windows' events. Each call
// gets the window it is for; gCurrentDoc is that window's record.
struct WindowKindHandlers {
  void (*close)(WindowRef window);  // the close is confirmed
  void (*controlClick)(WindowRef window, ControlRef control, ControlPartCode part, Point where);
  void (*contentClick)(WindowRef window, Point where, EventModifiers modifiers);
  // A click while the window is not in front; unset: the window is selected.
  void (*backgroundClick)(WindowRef window, Point where, EventModifiers modifiers);
  void (*keyDown)(WindowRef window, char charCode, EventModifiers modifiers);
  void (*update)(WindowRef window);  // draw the contents inside an update
  void (*moved)(WindowRef window, DocWinInfo* doc);
  void (*activate)(WindowRef window, Boolean active);
  void (*resized)(WindowRef window);
};

// The document windows and the run views (the document, scan-progress and
// log windows, the status window and the main log).
struct DocumentWindowsUI {
  WindowKindHandlers documentWindow;  // kind 1
  WindowKindHandlers scanWindow;      // kind 5
  WindowKindHandlers logWindow;       // kind 8
  // Makes the window of a document file whose data fork is open as
  // `forkRef`: its record filled as a new document's of that file
  // (recordSignature 'Main', windowKind 1, name, location, fork, unique ID),
  // registered (RegisterDocumentWindow) and current, the window hidden.
  // Null when it cannot be made.
  WindowRef (*openMainWindow)(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID,
                              FSIORefNum forkRef);
  // Makes a new untitled document window of the sync kind.
  void (*newDocument)(UInt16 syncKind);
  // Presses the document's Start button: checks, scans and queues its run.
  void (*doStartButton)(DocWinInfo* doc);
  // True while a scan runs in the scan window (clicks elsewhere beep).
  Boolean (*scanInProgress)();
  // A start is being prepared (the deferred events wait).
  Boolean (*startInProgress)();
  void (*showStatusWindow)();     // 'stat': the status window with no status record
  void (*selectLogWindow)();      // 'log ': the main log window, when there is one
  void (*showLogWindow)();        // Shift-Command-L
  WindowRef (*mainLogWindow)();   // the main log window, or none
  void (*copyLogSelection)();     // 'copy' with the main log window in front
  void (*openMainLogWindow)();    // start-up
  void (*closeMainLogWindow)();   // shut-down
  // Opens the log file `fileName` of the preferences folder as a log viewer
  // listed under Window-menu item `key`.
  void (*openLog)(const HFSUniStr255* title, const char* fileName, SInt16 key);
  void (*selectLogWindowByKey)(SInt16 key);
  void (*initStatus)();            // the status window, made hidden at start-up
  void (*openScanWindow)();        // the scan window, made hidden at start-up
  void (*checkOpenDocuments)();    // once a second: the open documents' upkeep
  void (*doFileMenu)(MenuItemIndex item);  // the File menu's commands
  // The drag handlers of the document windows (with the Drag Manager only).
  void (*installDragHandlers)();
  void (*removeDragHandlers)();
  // A document file's settings were read over the new window's record.
  void (*documentRead)(DocWinInfo* doc);
};

// The settings dialogs, the About window and the recent documents.
struct SettingsDialogsUI {
  void (*showAboutWindow)(SInt16 page);
  void (*hideAboutWindow)();
  void (*showPrefsWindow)();
  void (*doOptionsMenu)(MenuItemIndex item);
  void (*doRecentMenu)(MenuItemIndex item);
  void (*setUpRecentMenu)(MenuRef menu);  // the recent menu, once it is loaded
  // The three option dialogs of the Options menu: true for OK.
  Boolean (*getAutoConnectInfo)(DocWinInfo* doc);
  Boolean (*showStartOptions)(DocWinInfo* doc);
  Boolean (*getCompletionOptions)(DocWinInfo* doc);
  // True when the document's settings of the option groups in `groupMask`
  // differ from the defaults.
  Boolean (*optionGroupsInUse)(const DocWinInfo* doc, UInt32 groupMask);
  // The file-allocation options of the document (Control-A).
  void (*showFileAllocOptions)(DocWinInfo* doc);
  // Adds the document to the recent documents.
  void (*addRecentDocument)(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID);
};

// The run controller, its copy jobs and the waiting list.
struct RunControllerUI {
  WindowKindHandlers waitingListWindow;  // kind 3
  void (*initRunControl)();
  void (*createWaitingListWindow)();
  void (*showWaitingListWindow)();
  // Every heartbeat tick: takes the next job, polls the running copy,
  // finishes a run.
  void (*checkFileCopy)();
  // Runs the quit-while-running dialog for a pending quit: sets
  // quittingTime when the application may quit now.
  void (*quitWhileRunningDialog)();
  // Forgets the after-run action waiting to be carried out.
  void (*clearPendingAfterRunAction)();
  // True when no run is under way.
  Boolean (*isCopyIdle)();
  // Runs the document: the minimal start path of a document window's Start.
  void (*startRun)(DocWinInfo* doc);
  // Puts the document on the waiting list with the two start options.
  void (*queueDocument)(DocWinInfo* doc, UInt8 option1, UInt8 option2);
};

// The scheduling companion's link and the scheduled-documents window.
struct CompanionUI {
  WindowKindHandlers scheduleListWindow;  // kind 4
  void (*initWendralLink)();
  void (*wendralPeriodicTask)();          // once a second, unless a dialog is busy
  void (*readWendralConfig)(SInt16 how);  // 'Rcfg'
  void (*updateNextStartTimes)();         // after 'Rcfg'
  void (*noteWendralDocOpened)(DocWinInfo* doc);
  void (*noteWendralDocClosed)(DocWinInfo* doc);  // before a document window closes
  void (*getNextStartTime)(DocWinInfo* doc);      // an opened document takes a later start time
  void (*createScheduleListWindow)();
  void (*showScheduleListWindow)();
  void (*showSystemDiskWindow)();         // Window menu item 5
  Boolean (*uninstallAll)();              // File menu item 13
};

// The link to the root helper.
struct RootHelperLinkUI {
  void (*quitRootHelper)();  // asks a running root helper to quit
};

// Installs a table (a copy is kept; unset functions stay unset).
void InstallDocumentWindowsUI(const DocumentWindowsUI& ui);
void InstallSettingsDialogsUI(const SettingsDialogsUI& ui);
void InstallRunControllerUI(const RunControllerUI& ui);
void InstallCompanionUI(const CompanionUI& ui);
void InstallRootHelperLinkUI(const RootHelperLinkUI& ui);

// The tables in force (all unset until installed).
const DocumentWindowsUI& DocumentWindows();
const SettingsDialogsUI& SettingsDialogs();
const RunControllerUI& RunController();
const CompanionUI& Companion();
const RootHelperLinkUI& RootHelperLink();

// The handlers of a window kind: kinds 1, 5 and 8 from the document
// windows, 3 from the run controller, 4 from the companion; null for every
// other kind (their windows take their events through handlers of their own).
const WindowKindHandlers* HandlersForKind(SInt32 windowKind);

// Empties every table (tests).
void ResetAppInterfaces();

// The run views the run controller shows: the status window while a run goes
// on, the run-complete window after it.
struct RunViewsUI {
  // A run of the document starts (its two folders' host paths).
  void (*runStarted)(DocWinInfo* doc, const std::string& folderA, const std::string& folderB);
  // It ended: the files done, the bytes written and whether it stopped early.
  void (*runFinished)(DocWinInfo* doc, SInt32 itemsDone, UInt64 bytesWritten, Boolean stopped);
};
void InstallRunViewsUI(const RunViewsUI& ui);
const RunViewsUI& RunViews();

// The parts above the program add their entries (the run views', the
// dialogs') to the hook table the start-up installs.
void SetProgramHookAdder(void (*add)(AppHooks* hooks));
void AddProgramHooks(AppHooks* hooks);
