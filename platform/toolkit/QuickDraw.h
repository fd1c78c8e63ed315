// QuickDraw in the headless toolkit: ports, pen and text state, and the
// display list every window keeps of what was drawn into it (texts with
// their font, size, face and colour, rectangles, icons, pictures), which
// tests read instead of pixels. Text metrics are fixed so layouts are
// deterministic: a character is size / 2 pixels wide (6 at size 12), a line
// is size + 4 pixels high. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "MacTypes.h"

using GrafPtr = WindowRef;   // a window's port is the window
using CGrafPtr = WindowRef;
using Style = UInt8;
constexpr Style normal = 0;
constexpr Style bold = 1;
constexpr Style italic = 2;
constexpr Style underline = 4;

// One drawing operation recorded in a window's display list.
struct DrawOp {
  enum Kind { kText, kFrameRect, kPaintRect, kEraseRect, kLine, kIcon, kPicture,
              kCopyBits, kThemeButton, kBackground } kind;  // what was drawn
  Rect rect;          // where (for text: the text's box from the pen position)
  std::string text;   // the text (UTF-8), or "" for shapes
  SInt16 font;        // font number at the time
  SInt16 size;        // font size
  Style face;         // face bits
  RGBColor fore;      // pen colour
  RGBColor back;      // background colour
  SInt32 resourceID;  // icon or picture resource, 0 for others
};

void SetPort(GrafPtr port);
void GetPort(GrafPtr* port);
// The port rectangle of a window: its content in local coordinates.
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
void GlobalToLocal(Point* pt);
void LocalToGlobal(Point* pt);

void TextFont(SInt16 font);
void TextSize(SInt16 size);
void TextFace(Style face);
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void MoveTo(SInt16 h, SInt16 v);
void LineTo(SInt16 h, SInt16 v);
void GetPen(Point* pt);
void DrawString(ConstStr255Param s);
void DrawText(const void* text, SInt16 first, SInt16 count);
// Draws UTF-8 text at the pen position (the Unicode drawing calls come here).
void DrawUTF8Text(const std::string& text);
SInt16 StringWidth(ConstStr255Param s);
SInt16 TextWidth(const void* text, SInt16 first, SInt16 count);
struct FontInfo {
  SInt16 ascent;   // above the baseline
  SInt16 descent;  // below it
  SInt16 widMax;   // widest character
  SInt16 leading;  // between lines
};
void GetFontInfo(FontInfo* info);
void EraseRect(const Rect* r);
void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void PlotIconID(const Rect* r, SInt16 align, SInt16 transform, SInt16 resID);
void DrawPictureID(SInt16 pictID, const Rect* r);  // records a picture resource drawn in r
void QDFlushPortBuffer(CGrafPtr port, void* region);

// The display list of a window (what was drawn since it was last cleared).
const std::vector<DrawOp>& GetWindowDisplayList(WindowRef window);
void ClearWindowDisplayList(WindowRef window);

// ---- Regions (the desktop region and simple rectangle unions) ----
struct MacRegion;
using RgnHandle = MacRegion*;
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void RectRgn(RgnHandle rgn, const Rect* r);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
// Moves every edge dh/dv inwards (outwards when negative); a rectangle inset past its middle goes.
void InsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv);
// The desktop: every screen without the menu bar. The caller must not dispose it.
RgnHandle GetGrayRgn();
SInt16 GetMBarHeight();  // 22
// The screens (the first is the main screen with the menu bar); tests
// change them to model a display that was removed. Default: one 1440 x 900 screen.
void SetScreenRects(const std::vector<Rect>& screens);
Rect GetMainScreenRect();

// ---- Cursor ----
void InitCursor();
void SetCursorID(SInt16 id);   // a 'CURS'/'crsr' resource ID; 0 = the arrow
SInt16 GetCursorID();          // the cursor shown now (0 = arrow)
int GetCursorChangeCount();    // how often the cursor was set
void SysBeep(SInt16 duration);
int GetBeepCount();

// ---- Mouse ----
// The mouse as the driver moves it: a queue of samples (global location,
// button down). Button/StillDown read the current sample; WaitMouseMoved
// moves to the next one (and returns false when none is left). Each push
// starts a new gesture.
struct MouseSample {
  Point where;  // global location
  bool down;    // button held
};
void PushMouseSamples(const std::vector<MouseSample>& samples);
Boolean Button();
Boolean StillDown();
void GetMouse(Point* where);  // local to the current port
// Where the mouse rests, button up (global), while no samples are queued:
// the pointer's place on the screen.
void SetMouseAt(Point where);
Boolean WaitMouseMoved(Point initial);
