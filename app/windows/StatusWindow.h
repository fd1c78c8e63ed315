// The status window and the run status it shows.
//
// One status window exists in the application (gStatusWindow), made hidden at
// start-up; every copy job points to its record. The copy engine fills the
// record's engine fields (the engine's own CopyStatus, through GetCopyStatus
// or the root helper's copy of it); everything else in the record (the title
// and action lines, the times, the estimate, the progress geometry) belongs
// to this model, which turns each poll's CopyStatusFlags into texts and
// redraws. The Pause, Continue and Stop buttons act on the running engine
// through the RunControl the run controller gives the record.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "DocWinInfo.h"
#include "MPCopy.h"
#include "MacTypes.h"
#include "MacWindows.h"

// What the status window and the copy-error dialog ask of the running engine:
// the local engine's calls, or the root-helper link's. Every call takes the
// record's engine reference.
struct RunControl {
  void (*pause)(void* engine);
  void (*resume)(void* engine);
  void (*stop)(void* engine);
  void (*skip)(void* engine);
  void (*retry)(void* engine);
  void (*cancel)(void* engine);
  // The posted error: code, message number, the item's path text (a new
  // handle or null; the caller disposes of it) and whether it is a file.
  void (*getErrors)(void* engine, SInt32* code, SInt32* message, Handle* path, Boolean* isFile);
};
// The copy engine of this process (an MPCopyContext).
const RunControl& LocalRunControl();

// Situations of the three buttons (SetStatusButtons).
enum : SInt16 {
  kStatusButtonsIdle = 0,
  kStatusButtonsRunning = 1,
  kStatusButtonsPaused = 2,
  kStatusButtonsResumed = 3,
};

// The status window's record: its DocWinInfo (tag 'Stat', kind 2) and the
// run status of the job it shows.
struct StatusRecord {
  DocWinInfo* info;              // the window's record
  WindowRef window;              // the status window
  // --- run status: the model's fields ---
  HFSUniStr255 titleLine;        // field 4
  HFSUniStr255 actionLine;       // field 5
  HFSUniStr255 savedActionLine;  // kept while an error or stop text replaces it
  CopyStatus engine;             // the engine's fields (item, action, counts, KB)
  UInt32 runStart;               // time the job's status was started
  UInt32 copyStart;              // time of the first change of the KB done; 0 until then
  UInt32 pauseStart;             // time of the last Pause
  SInt32 pausedSeconds;          // total seconds spent paused
  SInt32 estimatedSeconds;       // estimated length of the whole job; -1 not yet; field 17
  SInt32 elapsedSeconds;         // field 11
  SInt32 remainingSeconds;       // -1 not yet; field 14
  SInt32 aliasPhase;             // 1 while the alias-update line is shown
  Rect barRect;                  // the progress bar: left 0, right = bar width - 4
  Rect filledRect;               // the part of the bar shown as done
  // --- the job ---
  HFSUniStr255 docName;          // the running job's title
  UInt16 MasterFolder;           // 0 no master, 1 folder A, 2 folder B
  HFSUniStr255 folderAName;      // folder A's name
  HFSUniStr255 folderBName;      // folder B's name
  UInt16 syncKind;               // the job's sync kind
  void* engineRef;               // the running engine; null while none runs
  const RunControl* control;     // how to act on it (null: LocalRunControl)
  // --- copy-error state of the current job ---
  UInt8 skipAll;                 // every further error of this job is skipped
  UInt8 skipListSet;             // the skip list is not empty
  Handle skipList;               // 32-bit error codes skipped without asking
  // --- controls ---
  ControlRef pauseButton, continueButton, stopButton;
  UInt8 pauseEnabled, continueEnabled, stopEnabled;
  ControlRef progressBar;
  ControlRef titleText, actionText;
  ControlRef* tableControls;     // 16: frame, 3 row labels, 3 headers, 9 values by column
};

extern WindowRef gStatusWindow;

// ---- the window (status window) ----
// The status window, made hidden the first time; null when it can't be made.
WindowRef CreateStatusWindow();
StatusRecord* GetStatusRecord(WindowRef window);
// Creates the window when needed and returns its record (null when it can't be made).
StatusRecord* GetStatusWindowRecord();
void ShowStatusWindow(StatusRecord* record);
void HideStatusWindow(WindowRef window);
void CloseStatusWindow(WindowRef window);
void SetStatusWindowIdle();
void SetStatusIdle(StatusRecord* record);
void ClearStatusWindow(StatusRecord* record);
void SetStatusButtons(StatusRecord* record, SInt16 situation);
// Writes field n (4, 5, 10 to 18) into its control; other numbers do nothing.
void UpdateStatusField(StatusRecord* record, SInt16 field);
void UpdateAllStatusFields(StatusRecord* record);
void DoStatusPause(StatusRecord* record);
void DoStatusContinue(StatusRecord* record);
void DoStatusStop(StatusRecord* record);
// The field's text as shown, UTF-8 (tests and snapshots).
std::string GetStatusFieldText(StatusRecord* record, SInt16 field);

// ---- the run status (status model) ----
StatusRecord* PrepareRunStatus(StatusRecord* ignored);
void ClearRunStatus(StatusRecord* record);
void ResetStatusCounters(StatusRecord* record);
void StartRunStatus(StatusRecord* record, const HFSUniStr255* title, const HFSUniStr255* nameA,
                    const HFSUniStr255* nameB, UInt16 masterSide, UInt16 syncKind, UInt8 multipleItems);
void ResetStatusActionLine(StatusRecord* record, UInt16 syncKind);
void CheckStatusChanged(StatusRecord* record, UInt32 flags);
void EstimateRemainingTime(StatusRecord* record);
void SetStatusActionLine(StatusRecord* record, SInt16 item);
void RestoreStatusActionLine(StatusRecord* record);
void FinishRunStatus(StatusRecord* record, UInt16 syncKind);
void InitStatus();

// Test support: disposes of the status window and forgets it.
void DisposeStatusWindowForTesting();
