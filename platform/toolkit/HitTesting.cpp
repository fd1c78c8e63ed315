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

}  // namespace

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
    if (!IsControlEnabled(c) || !IsControlActive(c)) return kControlNoPart;
    switch (GetControlModelKind(c)) {
      case kControlKindCheckBox:
      case kControlKindRadioButton: return kControlCheckBoxPart;
      case kControlKindEditText: return kControlEditTextPart;
      case kControlKindScrollBar: return kControlIndicatorPart;
      default: return kControlButtonPart;
    }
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
