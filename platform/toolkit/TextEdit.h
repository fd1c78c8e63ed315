// TextEdit of the headless toolkit: an editable text with a selection and
// style runs in a window (the current port when it is made), cut, copy and
// paste through the scrap ('TEXT'), and drawing into the window's display
// list (one text entry a line, in each run's font, size, face and colour).
// Text is bytes in the application's encoding. Main thread only.
#pragma once

#include <vector>

#include "MacTypes.h"
#include "QuickDraw.h"

struct OpaqueTERecord;
using TEHandle = OpaqueTERecord*;

// One style run of a 'styl' resource (20 bytes, big-endian when stored).
struct ScrpSTElement {
  SInt32 scrpStartChar;  // first byte of the run
  SInt16 scrpHeight;     // line height
  SInt16 scrpAscent;     // ascent
  SInt16 scrpFont;       // font number
  Style scrpFace;        // face bits
  UInt8 filler;          // unused
  SInt16 scrpSize;       // point size
  RGBColor scrpColor;    // colour
};

TEHandle TENew(const Rect* destRect, const Rect* viewRect);
TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect);
void TEDispose(TEHandle te);
void TESetText(const void* text, SInt32 length, TEHandle te);
// The text (owned by the record; valid until the next change).
Handle TEGetText(TEHandle te);
SInt32 TEGetTextLength(TEHandle te);
void TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle te);
void TEGetSelection(SInt32* selStart, SInt32* selEnd, TEHandle te);
// The selection to the scrap (cleared first) and, for cut, out of the text.
void TECut(TEHandle te);
void TECopy(TEHandle te);
// The scrap's 'TEXT' in place of the selection.
void TEPaste(TEHandle te);
void TEDelete(TEHandle te);
void TEInsert(const void* text, SInt32 length, TEHandle te);
// Replaces the style runs from a 'styl' resource's bytes (a 16-bit count
// then 20-byte runs, big-endian); paramErr when they are short.
[[nodiscard]] OSErr TESetStyleRuns(const void* styl, Size size, TEHandle te);
// The runs now in force (the port's font when none were set).
std::vector<ScrpSTElement> TEGetStyleRuns(TEHandle te);
// Draws the lines (split at returns) that fall in the view rectangle.
void TEUpdate(const Rect* rUpdate, TEHandle te);
// The active record of a window is the one its Edit menu acts on.
void TEActivate(TEHandle te);
void TEDeactivate(TEHandle te);
TEHandle TEGetActive(WindowRef window);
WindowRef TEGetWindow(TEHandle te);
Rect TEGetViewRect(TEHandle te);
