// The debug settings window, in which the user switches the diagnostic
// log's sinks and categories while the program runs, and the dialogs that
// ask how many debug-log entries to copy out. Their windows are the
// foundation's resources (engine/foundation/resources). Main thread only.
#pragma once

#include "CarbonEvents.h"
#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

inline constexpr int kDebugDialogControlCount = 12;  // ControlIDs 'dbug' 4..15

// The state of one open debug settings window.
struct DebugDialogState {
  WindowRef window;                                // the window from the nib
  UInt32* callerFlags;                             // the caller's LoggingFlags word
  UInt32 workingFlags;                             // the word being edited
  ControlRef controls[kDebugDialogControlCount];   // 'dbug' 4..15, in ID order
  Boolean result;                                  // true only after OK
};

// Edits GetLoggingFlags() and puts the result in force after OK.
void DoDebugSettingsDialog();
// Shows the window for *flags; OK writes the edited word back and returns true.
Boolean GetDebugLoggingSettings(UInt32* flags);
// The window's command handler.
OSStatus DebugDialogCommandHandler(EventHandlerCallRef next, EventRef event, void* userData);

// The entry-count dialog (DLOG 1231 for the file, 1230 for the sync log,
// default 1023 and 120); 0 when cancelled.
SInt32 AskDebugEntryCount(Boolean toFile);
// Asks for a count and copies that many debug-log entries into the sync log.
void PrintDebugLogToSyncLog();
// Asks for a count and writes that many entries to "Sync Debug Log".
void SaveDebugLogEntries();
