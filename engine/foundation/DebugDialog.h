// The debug settings window, in which the user switches the diagnostic
// log's sinks and categories while the program runs. Main thread only.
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

// Window placement under a key, provided by the application's window code; a
// process without it leaves windows where their definitions put them.
void PlaceWindowAtSavedPosition(WindowRef window, OSType key);
void SaveWindowPosition(WindowRef window, OSType key);
