/*
 * Draws icons, pictures and button faces in the current port, tracks the mouse over buttons and
 * animates the busy cursor. The Track wrappers all end in TrackIconButton, which draws through
 * DrawButtonFace; a face travels as an integer whose meaning (resource ID, picture handle or icon
 * reference) depends on `kind`. The busy cursor keeps its frame and next change time in two file
 * variables, which ResetBusyCursor primes and SpinBusyCursor advances, so a long task should call
 * the latter repeatedly.
 */
#include "DrawingUtils.h"

#include "DateTimeUtils.h"
#include "Icons.h"
#include "MacMemory.h"
#include "Resources.h"

namespace {

constexpr SInt16 kFirstBusyCursor = 1028;
SInt16 gBusyFrame = 0;        // frame index 0..3
UInt32 gBusyNextChange = 0;   // tick of the next change

// Scales a byte to QuickDraw's 16-bit range: level 128 gives 32768, and 255 gives 65280, a little
// under the full 65535.
RGBColor Gray(UInt8 level) { return RGBColor{UInt16(level * 256), UInt16(level * 256), UInt16(level * 256)}; }

// The frame of a picture from its big-endian header (size, then top, left, bottom, right).
bool PictureFrame(Handle pict, Rect* frame) {
  // Ten bytes are the 2-byte size and four 2-byte coordinates. The inner null check covers a
  // handle whose data has been purged.
  if (pict == nullptr || *pict == nullptr || GetHandleSize(pict) < 10) return false;
  const auto* p = reinterpret_cast<const UInt8*>(*pict);
  // Joined as unsigned and then made signed, so the bytes FF F6 read as -10.
  auto be = [&](int at) { return SInt16(UInt16((p[at] << 8) | p[at + 1])); };
  *frame = Rect{be(2), be(4), be(6), be(8)};
  return true;
}

void DrawPictureHandleAt(Handle pict, SInt16 id, SInt16 left, SInt16 top) {
  Rect frame;
  if (!PictureFrame(pict, &frame)) return;
  // Just the frame's size is used: one from (20, 10) to (52, 42), drawn at left 100 and top 50,
  // fills 100 to 132 across and 50 to 82 down.
  Rect r{top, left, SInt16(top + frame.bottom - frame.top), SInt16(left + frame.right - frame.left)};
  DrawPictureID(id, &r);
}

// The right and bottom edges lie outside, as in QuickDraw rectangles.
bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

}  // namespace

void SetForeColorBlack() {
  RGBColor c{0, 0, 0};
  RGBForeColor(&c);
}
void SetForeColorRed() {
  RGBColor c{65535, 0, 0};
  RGBForeColor(&c);
}
void SetForeColorGray(UInt8 level) {
  RGBColor c = Gray(level);
  RGBForeColor(&c);
}
void SetBackColorGray(UInt8 level) {
  RGBColor c = Gray(level);
  RGBBackColor(&c);
}
void SetBackColorWhite() {
  RGBColor c{65535, 65535, 65535};
  RGBBackColor(&c);
}
void SetBackColorRGB(const RGBColor* color) { RGBBackColor(color); }

void DrawSmallIconID(SInt16 iconID, Point point) {
  Rect r{point.v, point.h, SInt16(point.v + 16), SInt16(point.h + 16)};
  PlotIconID(&r, 0, 0, iconID);
}

void DrawPictureAt(SInt16 pictID, SInt16 left, SInt16 top) {
  // A missing picture gives a null handle, which PictureFrame rejects, so nothing is drawn.
  DrawPictureHandleAt(GetResource(FourCC("PICT"), pictID), pictID, left, top);
}

void DrawButtonFace(const Rect* rect, intptr_t face, SInt16 kind, Boolean pressed) {
  if (rect == nullptr) return;
  // Just kinds 3 and 6 use this; the other kinds look the same pressed or not, so their caller
  // must pass a different face.
  SInt16 transform = pressed ? 0x4000 : 0;
  Rect icon32{rect->top, rect->left, SInt16(rect->top + 32), SInt16(rect->left + 32)};
  switch (kind) {
    case 1:
      DrawPictureAt(SInt16(face), rect->left, rect->top);
      break;
    case 3:
      PlotIconID(&icon32, 0, transform, SInt16(face));
      break;
    case 4:
      // Values of 256 and less are not handles.
      if (face > 256) DrawPictureHandleAt(reinterpret_cast<Handle>(face), 0, rect->left, rect->top);
      break;
    case 6:
      if (face != 0)
        (void)PlotIconRef(rect, kAlignAbsoluteCenter, IconTransformType(transform), kIconServicesNormalUsageFlag,
                          reinterpret_cast<IconRef>(face));
      break;
    // The small-icon kind is for direct calls, since TrackIconButton draws nothing for kinds of 0
    // and below.
    case -1: {
      Rect icon16{rect->top, rect->left, SInt16(rect->top + 16), SInt16(rect->left + 16)};
      PlotIconID(&icon16, 0, 0, SInt16(face));
      break;
    }
    default:
      PlotIconID(&icon32, 0, 0, SInt16(face));
  }
}

// Call with the mouse button already down. Returns true when tracking ends inside hitRect, which
// may differ from the drawn rect.
Boolean TrackIconButton(intptr_t normalFace, intptr_t pressedFace, const Rect* rect, const Rect* hitRect,
                        SInt16 kind) {
  if (rect == nullptr || hitRect == nullptr) return false;
  GrafPtr saved;
  GetPort(&saved);
  auto draw = [&](intptr_t face, bool pressed) {
    if (kind <= 0) return;
    // Erased first, so no part of the previous face shows around the new one.
    EraseRect(rect);
    DrawButtonFace(rect, face, kind, pressed);
  };
  draw(pressedFace, true);
  bool inside = true;
  while (Button()) {
    Point where;
    GetMouse(&where);
    // False means the button came up while waiting; the last known `inside` is then the answer.
    if (!WaitMouseMoved(where)) break;
    GetMouse(&where);
    bool now = InRect(where, *hitRect);
    // Redraws just when the mouse crosses the edge, which avoids flicker.
    if (now && !inside) {
      draw(pressedFace, true);
      inside = true;
    } else if (!now && inside) {
      draw(normalFace, false);
      inside = false;
    }
  }
  // If the mouse ended outside, the normal face is already showing.
  if (inside) draw(normalFace, false);
  SetPort(saved);
  return inside;
}

Boolean TrackLargeIconButton(SInt16 iconID, const Rect* rect) {
  // One icon serves both states, as kind 3 shows the pressed look by a transform.
  return TrackIconButton(iconID, iconID, rect, rect, 3);
}

Boolean TrackPictureButton(Handle normalPicture, Handle pressedPicture, const Rect* rect) {
  return TrackIconButton(reinterpret_cast<intptr_t>(normalPicture), reinterpret_cast<intptr_t>(pressedPicture),
                         rect, rect, 4);
}

Boolean TrackIconRefButton(IconRef iconRef, const Rect* rect) {
  intptr_t face = reinterpret_cast<intptr_t>(iconRef);
  return TrackIconButton(face, face, rect, rect, 6);
}

void LoadBusyCursors() {
  // Brings the four cursors, 1028 to 1031, into memory ahead of the first spin.
  for (SInt16 id = kFirstBusyCursor; id < kFirstBusyCursor + 4; ++id) (void)GetResource(FourCC("crsr"), id);
}

void ResetBusyCursor() {
  // Makes the next SpinBusyCursor change the cursor at once; from frame 1 it goes to frame 2,
  // cursor 1030.
  gBusyNextChange = TickCount();
  gBusyFrame = 1;
}

void SpinBusyCursor() {
  UInt32 now = TickCount();
  // Can be called as often as the task likes: the cursor changes at most once every 4 ticks, a
  // fifteenth of a second.
  if (now < gBusyNextChange) return;
  gBusyNextChange = now + 4;
  gBusyFrame = SInt16((gBusyFrame + 1) % 4);
  SetCursorID(SInt16(kFirstBusyCursor + gBusyFrame));
}

SInt16 GetBusyCursorFrame() { return gBusyFrame; }
