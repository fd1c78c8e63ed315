// Small window and control utilities every window of the application uses,
// and closing the open documents' files at quit.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "Lists.h"
#include "MacWindows.h"

// Text justification of DrawTextResource.
constexpr SInt16 teFlushDefault = 0;
constexpr SInt16 teCenter = 1;
constexpr SInt16 teFlushRight = -1;
constexpr SInt16 teFlushLeft = -2;

// The bounds of the window's region `regionCode` in the current port's
// local coordinates.
void GetLocalWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* rect);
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
// Draws the 'TEXT' resource (Mac Roman, lines ended by CR or LF) in `rect`
// of the current port, wrapped at word breaks, line after line through the
// text box, as many lines as fit; nothing when the resource is missing.
void DrawTextResource(SInt16 resourceID, const Rect* rect, SInt16 justification);
// Draws the window's grow icon (the two lines bordering the grow box and the
// grip's three diagonals) clipped to the grow box whose top-left is moved by
// dh, dv; a negative offset counts from the box's right or bottom edge.
void DrawGrowIconClipped(WindowRef window, SInt16 dh, SInt16 dv);
// The 'TEXT' resource as a Str255, cut to 255 bytes; empty when missing.
void GetTextResourceString(Str255 text, SInt16 resourceID);
// Closes each open document's data file (the last listed first, each made
// current), then the main log window, then saves and closes the preferences.
void CloseAllDocumentFiles();
