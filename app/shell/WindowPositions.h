// Saved window positions and sizes by four-character key.
//
// `WindowPositionTable`: a handle of 8-byte entries in host order (key, then
// first and second as a QuickDraw point: top and left, or height and width),
// none until the first store or until the preferences supply one. As one
// 32-bit value, first is the low half and second the high half. The
// preferences record 'DPOS' holds the same entries big-endian. Main thread only.
#pragma once

#include "Dialogs.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct WindowPositionEntry {
  OSType key;     // the window's key
  SInt16 first;   // top (position) or content height (size)
  SInt16 second;  // left (position) or content width (size)
};
static_assert(sizeof(WindowPositionEntry) == 8);

extern Handle WindowPositionTable;

constexpr OSType kCenterWindowKey = FourCC("cntr");
constexpr OSType kNewsWindowKey = FourCC("News");

// A new big-endian copy of the table for the preferences (the caller
// disposes of it); null when there is no table.
Handle GetWindowPositionsForPrefs();
// Adopts `h` (converted in place to host order) as the table; bytes after
// the last whole entry of a damaged record are dropped.
void SetWindowPositionsFromPrefs(Handle h);
// Makes this table the one the preferences file reads and writes as its
// 'DPOS' record (a record read before this call is adopted now). Called
// once at start-up, before the preferences are read.
void KeepWindowPositionsInPrefs();
UInt32 GetSavedWindowPosition(OSType key);
UInt32 GetSavedWindowSize(OSType key);
[[nodiscard]] OSErr SetSavedWindowPosition(UInt32 value, OSType key);
void SaveWindowPosition(WindowRef window, OSType key);
void SaveWindowSize(WindowRef window, OSType key);
void RestoreWindowSize(WindowRef window, OSType key);
void PlaceWindowAtSavedPosition(WindowRef window, OSType key);
void ShowDialogAtSavedPosition(DialogRef dialog, OSType key);
void SaveDialogPosition(DialogRef dialog, OSType key);
// Byte-reverses every entry's key and halves (both directions).
void SwapWindowPositionTable(Handle h);
// The entry for `key`, or null.
WindowPositionEntry* FindWindowPosition(OSType key);
