// The run views and the settings dialogs in this program: the status window,
// the run-complete window and the log windows; the preferences window, the
// About window and the recent documents. Each part goes into the program's
// tables (AppInterfaces.h) and its hook table (AppHooks.h) beside the others.
//
// Main thread only.
#pragma once

#include "AppHooks.h"
#include "AppInterfaces.h"

// Sets the entries of the status and log windows in `ui` (the status window
// made hidden at start-up, the main log window, the Window menu's log items,
// the log windows' clicks); the other entries stay as they are.
void AddRunViewWindows(DocumentWindowsUI* ui);

// The status window during a run and the run-complete window after it.
RunViewsUI ProgramRunViewsUI();

// Sets the About window, the preferences window and the recent documents'
// entries in `ui`; the other entries stay as they are.
void AddSettingsDialogs(SettingsDialogsUI* ui);

// Sets the run views' hooks (the sync log lent to the root helper and the
// copy-error dialog) and the recent documents' hook in `hooks`.
void AddRunViewAndDialogHooks(AppHooks* hooks);

// What the dialogs need before the start-up reads the preferences: the recent
// list kept in them, the Edit menu's Copy and Preferences, the preferences
// window's services and the About window's title.
void InstallDialogServices();

// The program's start-up of these parts, in one step: the status and log
// windows added to `windows` (the document windows' table) and installed,
// the run views, the settings dialogs and the dialog services.
void InstallRunViewsAndDialogs(DocumentWindowsUI windows);

// At the end of the program: disposes of the run views' and the dialogs'
// windows with their records and the recent list, so that leak checking sees
// only real leaks.
void DisposeRunViewsAndDialogs();
