// Small window and control utilities every window of the application uses,
// and closing the open documents' files at quit.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "Lists.h"
#include "MacWindows.h"

// The bounds of the window's port (its content, from 0,0).
void GetWindowPortRect(WindowRef window, Rect* rect);
// True when the mouse, pressed at `where`, is released inside the control.
Boolean TrackControlClick(ControlRef control, Point where);
// Shows the push button pressed for a moment: the keyboard's click.
void FlashButton(ControlRef control);
// Tracks a click in a check box; released inside, the flag byte is inverted
// and the box shows it.
void TrackCheckBox(ControlRef control, Point where, UInt8* flag);
// The box shows the flag: 1 when it is non-zero, else 0.
void SetCheckBox(ControlRef control, UInt8 flag);
// The row of the first selected cell (true), or -1 (false).
Boolean GetFirstSelectedCell(SInt16* row, ListHandle list);
// Selects the cell of column 0 in `row`.
void SelectListRow(SInt16 row, ListHandle list);
// The 'TEXT' resource as a Str255, cut to 255 bytes; empty when missing.
void GetTextResourceString(Str255 text, SInt16 resourceID);
// Closes each open document's data file (the last listed first, each made
// current), then the main log window, then saves and closes the preferences.
void CloseAllDocumentFiles();
