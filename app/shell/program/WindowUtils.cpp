// Window and control utilities.
#include "WindowUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AppInterfaces.h"
#include "CFString.h"
#include "DocWindows.h"
#include "FileIO.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "MacTextEditor.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "WindowsM.h"

namespace {

// Draws the line from (h1, v1) to (h2, v2) as far as it lies inside `clip`
// (right and bottom edges excluded); nothing when it misses the rectangle.
void ClippedLine(SInt32 h1, SInt32 v1, SInt32 h2, SInt32 v2, const Rect& clip) {
  // Parametric clip of the segment against the four edges.
  double t0 = 0.0;
  double t1 = 1.0;
  const double dh = h2 - h1;
  const double dv = v2 - v1;
  const double p[4] = {-dh, dh, -dv, dv};
  const double q[4] = {double(h1 - clip.left), double(clip.right - 1 - h1), double(v1 - clip.top),
                       double(clip.bottom - 1 - v1)};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return;
  }
  // The lines are straight or diagonal: the clipped ends stay on whole pixels.
  MoveTo(SInt16(h1 + std::lround(t0 * dh)), SInt16(v1 + std::lround(t0 * dv)));
  LineTo(SInt16(h1 + std::lround(t1 * dh)), SInt16(v1 + std::lround(t1 * dv)));
}

// The width of `count` units of `text` in the current port's font.
SInt32 UnitsWidth(const UniChar* text, size_t count) {
  Rect box{0, 0, 0, 0};
  TXNTextBoxOptionsData options{kTXNDontDrawTextMask, 0, 0, 0, nullptr};
  if (TXNDrawUnicodeTextBox(text, UniCharCount(count), &box, nullptr, &options) != noErr) return 0;
  return box.right - box.left;
}

}  // namespace

void GetLocalWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* rect) {
  if (GetWindowBounds(window, regionCode, rect) != noErr) return;
  Point topLeft{rect->top, rect->left};
  Point bottomRight{rect->bottom, rect->right};
  GlobalToLocal(&topLeft);
  GlobalToLocal(&bottomRight);
  *rect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

void GetWindowPortRect(WindowRef window, Rect* rect) { (void)GetPortBounds(window, rect); }

Boolean TrackControlClick(ControlRef control, Point where) {
  return TrackControl(control, where, nullptr) != kControlNoPart;
}

void FlashButton(ControlRef control) {
  WindowRef window = GetControlOwner(control);
  HiliteControl(control, kControlButtonPart);
  QDFlushPortBuffer(window, nullptr);
  // Eight ticks pressed; a virtual clock moves only with the loop, so there
  // the button is simply released again.
  const UInt32 until = EventTickCount() + 8;
  while (!IsVirtualClock() && EventTickCount() < until) usleep(2000);
  HiliteControl(control, kControlNoPart);
  QDFlushPortBuffer(window, nullptr);
}

void TrackCheckBox(ControlRef control, Point where, UInt8* flag) {
  if (!TrackControlClick(control, where)) return;
  *flag = *flag ? 0 : 1;
  SetControl32BitValue(control, *flag);
}

void SetCheckBox(ControlRef control, UInt8 flag) { SetControl32BitValue(control, flag != 0 ? 1 : 0); }

Boolean GetFirstSelectedCell(SInt16* row, ListHandle list) {
  Cell cell{0, 0};
  if (list != nullptr && LGetSelect(true, &cell, list)) {
    *row = cell.v;
    return true;
  }
  *row = -1;
  return false;
}

void SelectListRow(SInt16 row, ListHandle list) {
  if (list != nullptr) LSetSelect(true, Cell{row, 0}, list);
}

void DrawTextResource(SInt16 resourceID, const Rect* rect, SInt16 justification) {
  if (rect == nullptr) return;
  Handle h = GetResource(FourCC("TEXT"), resourceID);
  if (h == nullptr || *h == nullptr) return;
  HLock(h);
  std::vector<UniChar> text;
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*h), CFIndex(GetHandleSize(h)),
                                          kCFStringEncodingMacRoman, false);
  if (s != nullptr) {
    text.resize(size_t(CFStringGetLength(s)));
    if (!text.empty()) CFStringGetCharacters(s, CFRange{0, CFIndex(text.size())}, text.data());
    CFRelease(s);
  }
  HUnlock(h);
  ReleaseResource(h);

  FontInfo fi;
  GetFontInfo(&fi);
  const SInt16 lineHeight = SInt16(fi.ascent + fi.descent + fi.leading + 2);
  const SInt32 room = rect->right - rect->left;
  TXNTextBoxOptionsData options{kTXNSetFlushnessMask, 0, 0, 0, nullptr};
  if (justification == teCenter) options.flushness = Fract(1) << 29;
  else if (justification == teFlushRight) options.flushness = Fract(1) << 30;
  auto isBreak = [](UniChar c) { return c == '\r' || c == '\n'; };

  SInt32 top = rect->top;
  size_t at = 0;
  while (at < text.size()) {
    if (top + lineHeight > rect->bottom) break;
    // The longest run from `at` that fits, ended at a space or a line break;
    // a word wider than the box is cut by the box.
    size_t end = at;
    while (end < text.size() && !isBreak(text[end])) ++end;
    size_t shown = end;
    if (UnitsWidth(text.data() + at, end - at) > room) {
      shown = at;
      for (size_t i = at; i < end; ++i) {
        if (text[i] != ' ') continue;
        if (UnitsWidth(text.data() + at, i - at) > room) break;
        shown = i;
      }
      if (shown == at) {
        shown = at + 1;
        while (shown < end && UnitsWidth(text.data() + at, shown + 1 - at) <= room) ++shown;
      }
    }
    Rect box{SInt16(top), rect->left, SInt16(top + lineHeight), rect->right};
    if (shown > at) (void)TXNDrawUnicodeTextBox(text.data() + at, UniCharCount(shown - at), &box, nullptr, &options);
    top += lineHeight;
    at = shown;
    while (at < end && text[at] == ' ') ++at;  // the spaces at a wrap are not drawn
    if (at == end && at < text.size()) ++at;   // past the line break
  }
}

void DrawGrowIconClipped(WindowRef window, SInt16 dh, SInt16 dv) {
  if (window == nullptr) return;
  Rect port;
  (void)GetPortBounds(window, &port);
  const Rect grow{SInt16(port.bottom - kGrowBoxSize), SInt16(port.right - kGrowBoxSize), port.bottom, port.right};
  Rect clip = grow;
  clip.left = SInt16(dh >= 0 ? grow.left + dh : grow.right + dh);
  clip.top = SInt16(dv >= 0 ? grow.top + dv : grow.bottom + dv);
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(window);
  Point pen;
  GetPen(&pen);
  // The borders the grow box shares with the scroll bars.
  ClippedLine(grow.left, grow.top, grow.left, grow.bottom - 1, clip);
  ClippedLine(grow.left, grow.top, grow.right - 1, grow.top, clip);
  // The grip: three diagonals towards the corner.
  for (SInt16 k = 4; k <= 12; k += 4)
    ClippedLine(grow.right - 1 - k, grow.bottom - 1, grow.right - 1, grow.bottom - 1 - k, clip);
  MoveTo(pen.h, pen.v);
  if (saved != nullptr) SetPort(saved);
}

void GetTextResourceString(Str255 text, SInt16 resourceID) {
  text[0] = 0;
  Handle h = GetResource(FourCC("TEXT"), resourceID);
  if (h == nullptr || *h == nullptr) return;
  const Size size = GetHandleSize(h) < 255 ? GetHandleSize(h) : 255;
  std::memcpy(text + 1, *h, size_t(size));
  text[0] = UInt8(size);
  ReleaseResource(h);
}

void CloseAllDocumentFiles() {
  for (SInt16 n = CountDocumentWindows(); n >= 1; --n) {
    WindowRef window = GetDocumentWindow(n);
    if (window == nullptr) continue;
    DocWinInfo* doc = SetCurrentDocument(window);
    if (doc->dataForkRef != 0) {
      CloseAppFile(doc->dataForkRef);
      doc->dataForkRef = 0;
    }
  }
  if (DocumentWindows().closeMainLogWindow) DocumentWindows().closeMainLogWindow();
  SaveAndClosePrefs();
}
