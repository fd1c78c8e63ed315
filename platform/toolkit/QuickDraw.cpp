// Ports, pen and text state, the display list, regions, screens, cursor, beep.
#include <algorithm>
#include <cstring>

#include "MacWindows.h"
#include "QuickDraw.h"
#include "ToolboxInternals.h"
#include "ToolkitDisplay.h"

// The rectangles may overlap and are never merged: a point is inside if any of them holds it, and
// the bounds span them all.
struct MacRegion {
  std::vector<Rect> rects;  // union of rectangles
};

namespace {

// The current port's drawing state (main thread only).
struct PenState {
  GrafPtr port = nullptr;       // current port
  Point pen{0, 0};              // pen location, local
  SInt16 font = 0;              // font number
  SInt16 size = 12;             // size
  Style face = normal;          // face
  RGBColor fore{0, 0, 0};       // pen colour
  RGBColor back{65535, 65535, 65535};  // background colour
};
PenState gPen;
std::vector<Rect> gScreens = {Rect{0, 0, 900, 1440}};
MacRegion gGray;
SInt16 gCursor = 0;
int gCursorChanges = 0;
int gBeeps = 0;
const std::vector<DrawOp> kEmpty;

// Half the text size, but at least 1: size 12 gives 6, and size 1 would otherwise give 0.
SInt16 CharWidth() { return SInt16(std::max(1, gPen.size / 2)); }

// Characters, not bytes: every character of the model is the same width.
SInt16 CharacterCount(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (0xC3 0xA9) counts as
  // one character.
  SInt16 n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Copies the font, size, face and colours into the operation, so changing them later does not
// alter what is already recorded. Drawing is dropped when the current port is not an existing
// window.
void RecordOp(DrawOp::Kind kind, const Rect& r, const std::string& text, SInt32 resID) {
  if (!ToolboxWindowExists(gPen.port)) return;
  ToolboxRecord(gPen.port, DrawOp{kind, r, text, gPen.font, gPen.size, gPen.face, gPen.fore,
                                  gPen.back, resID});
}

// Top and left are inside, bottom and right are not, so adjoining rectangles share no point: 0 to
// 10 holds 9 but not 10.
bool InRect(Point p, const Rect& r) {
  return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

}  // namespace

void ToolboxRecord(WindowRef window, DrawOp op) {
  // An open picture takes the operation instead of the window, whose list then stays unchanged and
  // no change is noted. op may be moved from only after this test has failed.
  if (ToolboxRecordIntoOpenPicture(window, op)) return;
  window->display.push_back(std::move(op));
  ToolboxNoteWindowChanged(window);
}

// Asks the current display for the width when there is one; otherwise characters have a fixed
// width, so "abc" at size 12 measures 3 * 6 = 18.
SInt16 ToolboxTextWidthUTF8(const std::string& text) {
  if (ToolkitDisplay* d = ToolkitCurrentDisplay()) return d->MeasureText(gPen.font, gPen.size, gPen.face, text);
  return SInt16(CharWidth() * CharacterCount(text));
}

void ToolboxRecordInPort(DrawOp::Kind kind, const Rect& r, const std::string& text, SInt32 resID) {
  RecordOp(kind, r, text, resID);
}

// Switches only the port. Pen position, font and colours are one shared state and carry over to
// the new port.
void SetPort(GrafPtr port) { gPen.port = port; }
void GetPort(GrafPtr* port) {
  if (port) *port = gPen.port;
}

// Gives the window's content size moved to a (0, 0) origin: content from (100, 50) to (300, 510)
// becomes 0, 0, 200, 460. Without a window the result is an empty rectangle.
Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  if (rect == nullptr) return rect;
  *rect = Rect{0, 0, 0, 0};
  Rect c;
  if (GetWindowBounds(port, kWindowContentRgn, &c) == noErr)
    *rect = Rect{0, 0, SInt16(c.bottom - c.top), SInt16(c.right - c.left)};
  return rect;
}

// Subtracts the content area's top-left corner: with the corner at (100, 50), global (120, 80)
// becomes local (20, 30). The point is left as it is when the port has no bounds.
void GlobalToLocal(Point* pt) {
  Rect c;
  if (pt && GetWindowBounds(gPen.port, kWindowContentRgn, &c) == noErr) {
    pt->v = SInt16(pt->v - c.top);
    pt->h = SInt16(pt->h - c.left);
  }
}

void LocalToGlobal(Point* pt) {
  Rect c;
  if (pt && GetWindowBounds(gPen.port, kWindowContentRgn, &c) == noErr) {
    pt->v = SInt16(pt->v + c.top);
    pt->h = SInt16(pt->h + c.left);
  }
}

void TextFont(SInt16 font) { gPen.font = font; }
// Size 0 selects the default of 12.
void TextSize(SInt16 size) { gPen.size = size == 0 ? 12 : size; }
void TextFace(Style face) { gPen.face = face; }
void RGBForeColor(const RGBColor* color) {
  if (color) gPen.fore = *color;
}
void RGBBackColor(const RGBColor* color) {
  if (color) gPen.back = *color;
}
void GetForeColor(RGBColor* color) {
  if (color) *color = gPen.fore;
}
void GetBackColor(RGBColor* color) {
  if (color) *color = gPen.back;
}
void MoveTo(SInt16 h, SInt16 v) { gPen.pen = Point{v, h}; }

void LineTo(SInt16 h, SInt16 v) {
  // The rectangle holds the start point in top and left and the end point in bottom and right. It
  // is not sorted, so a line drawn upwards has bottom less than top.
  Rect r{gPen.pen.v, gPen.pen.h, v, h};
  RecordOp(DrawOp::kLine, r, "", 0);
  gPen.pen = Point{v, h};
}

// The pen marks the left end of the baseline. With no display, "abc" at size 12 from v 50, h 20
// records the box 38, 20, 54, 38 and moves the pen to h 38, so the next text follows on.
void DrawUTF8Text(const std::string& text) {
  SInt16 width = ToolboxTextWidthUTF8(text);
  Rect r{SInt16(gPen.pen.v - gPen.size), gPen.pen.h, SInt16(gPen.pen.v + 4),
         SInt16(gPen.pen.h + width)};
  RecordOp(DrawOp::kText, r, text, 0);
  gPen.pen.h = SInt16(gPen.pen.h + width);
}

void GetPen(Point* pt) {
  if (pt) *pt = gPen.pen;
}

void DrawString(ConstStr255Param s) {
  if (s != nullptr) DrawUTF8Text(ToolboxPToUTF8(s));
}

void DrawText(const void* text, SInt16 first, SInt16 count) {
  if (text == nullptr || count <= 0) return;
  Str255 p;
  // A Pascal string has one length byte, so at most 255 bytes are drawn: a count of 300 is cut to
  // 255.
  p[0] = UInt8(std::min<int>(count, 255));
  std::memcpy(p + 1, static_cast<const char*>(text) + first, p[0]);
  DrawString(p);
}

SInt16 StringWidth(ConstStr255Param s) {
  if (s == nullptr) return 0;
  if (ToolkitCurrentDisplay() != nullptr) return ToolboxTextWidthUTF8(ToolboxPToUTF8(s));
  return SInt16(s[0] * CharWidth());
}

SInt16 TextWidth(const void* text, SInt16 first, SInt16 count) {
  if (text != nullptr && count > 0 && ToolkitCurrentDisplay() != nullptr) {
    Str255 p;
    p[0] = UInt8(std::min<int>(count, 255));
    std::memcpy(p + 1, static_cast<const char*>(text) + first, p[0]);
    return ToolboxTextWidthUTF8(ToolboxPToUTF8(p));
  }
  return SInt16(std::max<int>(0, count) * CharWidth());
}

// Without a display the metrics come from the size: 12 gives ascent 10, descent 3, widest
// character 6 and leading 1.
void GetFontInfo(FontInfo* info) {
  if (info == nullptr) return;
  if (ToolkitDisplay* d = ToolkitCurrentDisplay()) {
    *info = d->MeasureFont(gPen.font, gPen.size, gPen.face);
    return;
  }
  *info = FontInfo{SInt16(gPen.size - 2), 3, CharWidth(), 1};
}

void EraseRect(const Rect* r) {
  if (r == nullptr) return;
  // Erasing the whole port hides everything drawn before: the display list
  // starts again, empty, as a fresh window's (its controls' frames and the
  // background are the display's), so a window redrawn again and again keeps
  // the same list.
  Rect port;
  // While a picture is open for the port, the erase must be recorded in it, so the window's list
  // is not cleared then.
  if (ToolboxWindowExists(gPen.port) && !ToolboxPictureOpenFor(gPen.port) &&
      GetPortBounds(gPen.port, &port) != nullptr && r->top <= port.top && r->left <= port.left &&
      r->bottom >= port.bottom && r->right >= port.right) {
    ClearWindowDisplayList(gPen.port);
    return;
  }
  RecordOp(DrawOp::kEraseRect, *r, "", 0);
}
void FrameRect(const Rect* r) {
  if (r) RecordOp(DrawOp::kFrameRect, *r, "", 0);
}
void PaintRect(const Rect* r) {
  if (r) RecordOp(DrawOp::kPaintRect, *r, "", 0);
}
void PlotIconID(const Rect* r, SInt16, SInt16 transform, SInt16 resID) {
  // The operation's text field carries the icon state: a nonzero transform is recorded as
  // "selected".
  if (r) RecordOp(DrawOp::kIcon, *r, transform ? "selected" : "", resID);
}
void DrawPictureID(SInt16 pictID, const Rect* r) {
  if (r) RecordOp(DrawOp::kPicture, *r, "", pictID);
}
void QDFlushPortBuffer(CGrafPtr, void*) {}

// Returns a reference to the live list, which changes as the window is drawn in and ends with the
// window. Unknown windows share kEmpty, so there is still something to refer to.
const std::vector<DrawOp>& GetWindowDisplayList(WindowRef window) {
  return ToolboxWindowExists(window) ? window->display : kEmpty;
}
void ClearWindowDisplayList(WindowRef window) {
  if (!ToolboxWindowExists(window)) return;
  window->display.clear();
  ToolboxNoteWindowChanged(window);
}

RgnHandle NewRgn() { return new MacRegion; }
void DisposeRgn(RgnHandle rgn) {
  // gGray is a static object handed out by GetGrayRgn and must not be deleted.
  if (rgn != &gGray) delete rgn;
}
void RectRgn(RgnHandle rgn, const Rect* r) {
  if (rgn && r) rgn->rects = {*r};
}
Boolean PtInRgn(Point pt, RgnHandle rgn) {
  if (rgn == nullptr) return false;
  return std::any_of(rgn->rects.begin(), rgn->rects.end(), [&](const Rect& r) { return InRect(pt, r); });
}
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
  if (bounds == nullptr) return bounds;
  *bounds = Rect{0, 0, 0, 0};
  if (rgn == nullptr || rgn->rects.empty()) return bounds;
  *bounds = rgn->rects[0];
  // The bounds start from the first rectangle, not from zeros, which would pull (0, 0) into the
  // result.
  for (const Rect& r : rgn->rects) {
    bounds->top = std::min(bounds->top, r.top);
    bounds->left = std::min(bounds->left, r.left);
    bounds->bottom = std::max(bounds->bottom, r.bottom);
    bounds->right = std::max(bounds->right, r.right);
  }
  return bounds;
}

// Rebuilds the shared region from the screens on each call, so changes a caller made to it are
// lost. Only the first screen loses the menu bar's height at its top.
RgnHandle GetGrayRgn() {
  gGray.rects = gScreens;
  if (!gGray.rects.empty()) gGray.rects[0].top = SInt16(gGray.rects[0].top + GetMBarHeight());
  return &gGray;
}
SInt16 GetMBarHeight() { return kMenuBarHeight; }
void SetScreenRects(const std::vector<Rect>& screens) { gScreens = screens; }
Rect GetMainScreenRect() { return gScreens.empty() ? Rect{0, 0, 900, 1440} : gScreens[0]; }

void InitCursor() { SetCursorID(0); }
void SetCursorID(SInt16 id) {
  // The change count goes up even when the same cursor is set again.
  gCursor = id;
  ++gCursorChanges;
}
SInt16 GetCursorID() { return gCursor; }
int GetCursorChangeCount() { return gCursorChanges; }
void SysBeep(SInt16) { ++gBeeps; }
int GetBeepCount() { return gBeeps; }

namespace {
std::vector<MouseSample> gMouse;  // pending samples, current first (main thread only)
MouseSample gLastMouse{{0, 0}, false};
}  // namespace

void PushMouseSamples(const std::vector<MouseSample>& samples) {
  // The front sample becomes current at once. gLastMouse remembers it, so position and button can
  // still be answered when the queue is empty.
  gMouse = samples;  // a new gesture replaces what is left of the last one
  if (!gMouse.empty()) gLastMouse = gMouse.front();
}

// Reading the button does not use up a sample; only WaitMouseMoved advances, so a tracking loop
// has to call it to see the release.
Boolean Button() { return gMouse.empty() ? gLastMouse.down : gMouse.front().down; }
Boolean StillDown() { return Button(); }

void GetMouse(Point* where) {
  if (where == nullptr) return;
  *where = gMouse.empty() ? gLastMouse.where : gMouse.front().where;
  // Samples are in global coordinates, so the result depends on the current port.
  GlobalToLocal(where);
}

void SetMouseAt(Point where) {
  // Ignored while a gesture is pending, so it cannot disturb the queued samples.
  if (gMouse.empty()) gLastMouse = MouseSample{where, false};
}

// Drops the current sample and makes the next one current. With samples A and B, the first call
// moves to B; the second empties the queue, keeps B's position, forces the button up and still
// returns true; the third returns false.
Boolean WaitMouseMoved(Point) {
  if (gMouse.empty()) return false;
  gLastMouse = gMouse.front();
  gMouse.erase(gMouse.begin());
  if (!gMouse.empty()) gLastMouse = gMouse.front();
  else gLastMouse.down = false;
  return true;
}

// Counts the samples after the current one: 3 pending give 2. The empty case is separate because
// the unsigned size minus 1 would wrap.
size_t ToolboxMouseSamplesAhead() { return gMouse.empty() ? 0 : gMouse.size() - 1; }

void InsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv) {
  if (rgn == nullptr) return;
  std::vector<Rect> kept;
  // Each rectangle is inset by itself, on a copy. From 0 to 20, dh 5 leaves 5 to 15, and dh 10
  // leaves 10 to 10, which is dropped. Negative values enlarge.
  for (Rect r : rgn->rects) {
    r.left = SInt16(r.left + dh);
    r.right = SInt16(r.right - dh);
    r.top = SInt16(r.top + dv);
    r.bottom = SInt16(r.bottom - dv);
    if (r.left < r.right && r.top < r.bottom) kept.push_back(r);  // an inset past the middle empties it
  }
  rgn->rects = std::move(kept);
}
