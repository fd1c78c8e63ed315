// Finding what lies under a point, dragging windows, tracking controls and menus.
#include <algorithm>

#include "Controls.h"
#include "MacWindows.h"
#include "Menus.h"
#include "QuickDraw.h"
#include "ToolboxInternals.h"

namespace {

// The next menu choice and the last pop-up shown (main thread only).
struct MenuTracking {
  MenuID menu = 0;           // menu of the pending choice, 0 none
  MenuItemIndex item = 0;    // its item
  Point popUpTopLeft{0, 0};  // where the last pop-up was shown
  SInt16 popUpItem = 0;      // its item under the point
};
MenuTracking gMenuTracking;

bool In(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// Follows the driver's mouse samples to the release; the last point seen.
template <typename Each>
Point FollowMouse(Point start, Each each) {
  Point at = start;
  while (WaitMouseMoved(at)) {
    Point now;
    GetMouse(&now);  // local to the current port
    at = now;
    each(at);
    if (!Button()) break;
  }
  return at;
}

// A scroll bar laid out along its length: the arrows at each end as long as
// the bar is thick, the thumb as long as an arrow, placed along the track
// between them by the value; no thumb when nothing can scroll.
struct BarLayout {
  bool vertical = true;
  SInt16 start = 0, end = 0, arrow = 0;  // along the bar
  SInt16 thumbStart = 0, thumbLength = 0;
  SInt32 travel = 0;  // pixels the thumb can move
  SInt32 range = 0;   // maximum less minimum
};

BarLayout LayOutBar(ControlRef bar) {
  Rect r;
  (void)GetControlBounds(bar, &r);
  BarLayout b;
  b.vertical = r.bottom - r.top >= r.right - r.left;
  b.start = b.vertical ? r.top : r.left;
  b.end = b.vertical ? r.bottom : r.right;
  const SInt16 thickness = SInt16(b.vertical ? r.right - r.left : r.bottom - r.top);
  b.arrow = std::min<SInt16>(thickness, SInt16((b.end - b.start) / 2));
  const SInt32 track = b.end - b.start - 2 * b.arrow;
  b.range = GetControl32BitMaximum(bar) - GetControl32BitMinimum(bar);
  if (b.range > 0 && track > b.arrow) {
    b.thumbLength = b.arrow;
    b.travel = track - b.thumbLength;
    const SInt64 offset = SInt64(GetControl32BitValue(bar) - GetControl32BitMinimum(bar)) * b.travel / b.range;
    b.thumbStart = SInt16(b.start + b.arrow + offset);
  }
  return b;
}

ControlPartCode ScrollBarPart(ControlRef bar, Point where) {
  const BarLayout b = LayOutBar(bar);
  const SInt16 at = b.vertical ? where.v : where.h;
  if (at < b.start + b.arrow) return kControlUpButtonPart;
  if (at >= b.end - b.arrow) return kControlDownButtonPart;
  if (b.thumbLength == 0) return kControlIndicatorPart;  // nothing to scroll: the track as a whole
  if (at < b.thumbStart) return kControlPageUpPart;
  if (at >= b.thumbStart + b.thumbLength) return kControlPageDownPart;
  return kControlIndicatorPart;
}

}  // namespace

ControlPartCode TestControl(ControlRef control, Point where) {
  if (control == nullptr || !IsControlVisible(control) || !IsControlEnabled(control) || !IsControlActive(control))
    return kControlNoPart;
  Rect r;
  if (!In(where, *GetControlBounds(control, &r))) return kControlNoPart;
  switch (GetControlModelKind(control)) {
    case kControlKindCheckBox:
    case kControlKindRadioButton: return kControlCheckBoxPart;
    case kControlKindEditText: return kControlEditTextPart;
    case kControlKindScrollBar: return ScrollBarPart(control, where);
    default: return kControlButtonPart;
  }
}

WindowPartCode FindWindow(Point where, WindowRef* window) {
  if (window) *window = nullptr;
  Rect screen = GetMainScreenRect();
  if (In(where, Rect{screen.top, screen.left, SInt16(screen.top + GetMBarHeight()), screen.right})) return inMenuBar;
  for (WindowRef w : GetWindowList()) {
    if (!IsWindowVisible(w)) continue;
    Rect content, structure;
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    (void)GetWindowBounds(w, kWindowStructureRgn, &structure);
    if (!In(where, structure)) continue;
    if (window) *window = w;
    WindowAttributes attributes = 0;
    (void)GetWindowAttributes(w, &attributes);
    if (where.v < content.top) {
      bool inBox = where.h >= structure.left + kCloseBoxLeft && where.h < structure.left + kCloseBoxLeft + kCloseBoxWidth;
      return inBox && (attributes & kWindowCloseBoxAttribute) != 0 ? inGoAway : inDrag;
    }
    if ((attributes & kWindowResizableAttribute) != 0 && where.v >= content.bottom - kGrowBoxSize &&
        where.h >= content.right - kGrowBoxSize)
      return inGrow;
    return inContent;
  }
  return inDesk;
}

void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
  if (!IsValidWindowPtr(window)) return;
  SelectWindow(window);
  Rect limit;
  if (boundsRect != nullptr) limit = *boundsRect;
  else (void)GetRegionBounds(GetGrayRgn(), &limit);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(nullptr);  // the mouse in global coordinates
  Point end = FollowMouse(startPt, [](Point) {});
  SetPort(saved);
  if (limit.bottom > limit.top && limit.right > limit.left) {
    end.v = std::clamp(end.v, limit.top, SInt16(limit.bottom - 1));
    end.h = std::clamp(end.h, limit.left, SInt16(limit.right - 1));
  }
  Rect content;
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  MoveWindow(window, SInt16(content.left + end.h - startPt.h), SInt16(content.top + end.v - startPt.v), false);
}

ControlPartCode FindControl(Point where, WindowRef window, ControlRef* control) {
  if (control) *control = nullptr;
  std::vector<ControlRef> controls = GetWindowControls(window);
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    ControlRef c = *it;
    Rect r;
    if (!IsControlVisible(c) || !In(where, *GetControlBounds(c, &r))) continue;
    if (control) *control = c;
    return TestControl(c, where);
  }
  return kControlNoPart;
}

ControlPartCode TrackControl(ControlRef control, Point startPoint, ControlActionUPP actionProc) {
  if (control == nullptr || !IsControlVisible(control) || !IsControlEnabled(control) || !IsControlActive(control))
    return kControlNoPart;
  ControlRef hit = nullptr;
  ControlPartCode part = FindControl(startPoint, GetControlOwner(control), &hit);
  if (hit != control || part == kControlNoPart) return kControlNoPart;
  GrafPtr saved;
  GetPort(&saved);
  SetPort(GetControlOwner(control));
  HiliteControl(control, part);
  if (GetControlModelKind(control) == kControlKindScrollBar) {
    const BarLayout b = LayOutBar(control);
    if (part == kControlIndicatorPart && b.travel > 0) {
      // The thumb follows the mouse along the bar, the value with it.
      const SInt32 from = GetControl32BitValue(control);
      const SInt16 grab = b.vertical ? startPoint.v : startPoint.h;
      (void)FollowMouse(startPoint, [&](Point at) {
        const SInt32 moved = (b.vertical ? at.v : at.h) - grab;
        const SInt64 scaled = SInt64(moved) * b.range;
        const SInt32 steps = SInt32((scaled + (scaled >= 0 ? b.travel / 2 : -(b.travel / 2))) / b.travel);
        const SInt32 before = GetControl32BitValue(control);
        SetControl32BitValue(control, from + steps);  // the control keeps it in range
        if (actionProc && GetControl32BitValue(control) != before) actionProc(control, part);
      });
      HiliteControl(control, kControlNoPart);
      SetPort(saved);
      return part;
    }
    // An arrow or the track: acts at once and again for each position over
    // that part while the button is still held.
    if (actionProc) actionProc(control, part);
    Point end = FollowMouse(startPoint, [&](Point at) {
      const bool over = TestControl(control, at) == part;
      HiliteControl(control, over ? part : kControlNoPart);
      if (over && Button() && actionProc) actionProc(control, part);
    });
    HiliteControl(control, kControlNoPart);
    SetPort(saved);
    Rect r;
    return In(end, *GetControlBounds(control, &r)) ? part : kControlNoPart;
  }
  if (actionProc) actionProc(control, part);
  Point end = FollowMouse(startPoint, [&](Point at) {
    Rect r;
    bool inside = In(at, *GetControlBounds(control, &r));
    HiliteControl(control, inside ? part : kControlNoPart);
    if (inside && actionProc) actionProc(control, part);
  });
  HiliteControl(control, kControlNoPart);
  SetPort(saved);
  Rect r;
  return In(end, *GetControlBounds(control, &r)) ? part : kControlNoPart;
}

void SetNextMenuChoice(MenuID menu, MenuItemIndex item) {
  gMenuTracking.menu = menu;
  gMenuTracking.item = item;
}

namespace {

SInt32 TakeChoice(MenuRef menu) {
  MenuTracking& t = gMenuTracking;
  if (t.menu == 0 || (menu != nullptr && GetMenuID(menu) != t.menu)) return 0;
  MenuRef m = menu != nullptr ? menu : GetMenuHandle(t.menu);
  MenuID id = t.menu;
  MenuItemIndex item = t.item;
  t.menu = 0;
  t.item = 0;
  if (m == nullptr || item < 1 || item > CountMenuItems(m) || !IsMenuItemEnabled(m, 0) || !IsMenuItemEnabled(m, item))
    return 0;
  return SInt32(UInt32(UInt16(id)) << 16 | UInt16(item));
}

}  // namespace

SInt32 MenuSelect(Point) { return TakeChoice(nullptr); }

SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, SInt16 popUpItem) {
  if (menu == nullptr) return 0;
  gMenuTracking.popUpTopLeft = Point{top, left};
  gMenuTracking.popUpItem = popUpItem;
  return TakeChoice(menu);
}

void GetLastPopUpMenuPlace(Point* topLeft, SInt16* popUpItem) {
  if (topLeft) *topLeft = gMenuTracking.popUpTopLeft;
  if (popUpItem) *popUpItem = gMenuTracking.popUpItem;
}
