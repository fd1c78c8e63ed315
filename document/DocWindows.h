// The window that is being worked on and its document record: every document
// window carries its DocWinInfo as its reference constant, and gCurrentDoc
// follows gCurrentWindow. Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacWindows.h"

// The window being worked on; none at start-up.
extern WindowRef gCurrentWindow;
// The About window while it exists (set by the application); it selects the
// default record.
extern WindowRef gAboutWindow;
// The international sorting resource ('itl2'), or NULL; read by the name
// sorting of the preview window.
extern Handle gIntl2Handle;

// A new zeroed record stored as `window`'s reference constant, made current;
// NULL (nothing changed) when memory is short. The caller fills the record.
[[nodiscard]] DocWinInfo* NewDocWinInfo(WindowRef window);

// Makes `window` current and returns gCurrentDoc: the window's record, or the
// default record for the About window and for no window.
DocWinInfo* SetCurrentDocument(WindowRef window);

// Frees the window's record (its handles must already be disposed of), then
// hides and disposes of the window; no window is current afterwards when it
// was the current one.
void DisposeDocWinInfoWindow(WindowRef window);

// Loads the international sorting resource into gIntl2Handle.
void LoadItl2Resource();
