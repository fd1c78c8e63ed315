// The runner of the option windows: an app-modal nib window of "SyncRsrc"
// with its own event handler, ended by 'ok  ' (OK) and 'not!' (Cancel); a
// close request ends it as Cancel. Its other commands go to onCommand.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

// One run of an option window: its window, its controls' signature, and
// what its commands do.
struct OptionWindow {
  WindowRef window = nullptr;
  OSType signature = 0;
  bool ok = false;
  void (*onCommand)(OptionWindow* w, UInt32 command) = nullptr;
  void* state = nullptr;
};

// The log lines of a window that cannot be had (null: not logged); each
// takes the error as ^1.
struct OpenFailureLines {
  const char* nib;
  const char* window;
  const char* handler;
};

[[nodiscard]] ControlRef OptionControl(const OptionWindow* w, SInt32 id);
[[nodiscard]] SInt32 OptionValue(const OptionWindow* w, SInt32 id);
void SetOptionValue(const OptionWindow* w, SInt32 id, SInt32 value);
void SetOptionEnabled(const OptionWindow* w, SInt32 id, bool enabled);

// Makes window `name` of `nib` with its handler; false (logged) when
// the nib, the window or the handler cannot be had.
[[nodiscard]] bool OpenOptionWindow(OptionWindow* w, const char* name, const OpenFailureLines& lines,
                                    const char* nib = "SyncRsrc");
// Shows the window at its saved position, runs it to its end and stores
// the position; with a `parent`, centred on it and nothing stored.
void RunOptionWindow(OptionWindow* w, OSType key, WindowRef parent = nullptr);
