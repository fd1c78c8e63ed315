// The Edit menu, styled texts from resources and the scroll bars of a window.
#include "DialogHelpers.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "Resources.h"

namespace {

// Empty until start-up code fills it through SetEditMenuActions, so each use tests the hook for
// null first.
EditMenuActions gEditMenuActions{};  // set once at start-up; main thread only

}  // namespace

void SetEditMenuActions(const EditMenuActions& actions) { gEditMenuActions = actions; }

void DoEditMenu(SInt16 item) {
  WindowRef window = FrontWindow();
  TEHandle te = window != nullptr ? TEGetActive(window) : nullptr;
  switch (item) {
    case 3:
      if (te) TECut(te);
      break;
    case 4:
      // With the log window in front, Copy goes to the hook even when that window has an active
      // text record; without a hook nothing is copied.
      if (window != nullptr && GetWindowKind(window) == kLogWindowKind) {
        if (gEditMenuActions.copyLogSelection) gEditMenuActions.copyLogSelection();
      } else if (te) {
        TECopy(te);
      }
      break;
    case 5:
      if (te) TEPaste(te);
      break;
    case 6:
      if (te) TEDelete(te);
      break;
    case 8:
      if (gEditMenuActions.showPrefsWindow) gEditMenuActions.showPrefsWindow();
      break;
    default:
      break;  // 1 Undo, separators and anything else
  }
}

void NewStyledTextFromResources(SInt16 textID, const Rect* rect, TEHandle* record) {
  if (rect == nullptr || record == nullptr) return;
  Handle text = Get1Resource(FourCC("TEXT"), textID);
  Handle styl = Get1Resource(FourCC("styl"), textID);
  if (text == nullptr || styl == nullptr) return;
  TEHandle te = TEStyleNew(rect, rect);
  if (te == nullptr) return;
  TESetText(*text, SInt32(GetHandleSize(text)), te);
  // The styles follow the text they apply to. The caller's handle is written only once both are
  // in, so after a failure it keeps its old value; setting it to null beforehand lets the caller
  // tell the two apart.
  if (TESetStyleRuns(*styl, GetHandleSize(styl), te) != noErr) {
    TEDispose(te);
    return;
  }
  *record = te;
}

void AdjustScrollBars() {
  GrafPtr port;
  GetPort(&port);
  // The current port is taken as the window, and the check below is needed because a port need not
  // belong to one.
  WindowRef window = port != nullptr ? port : FrontWindow();
  if (!IsValidWindowPtr(window)) return;
  Rect portRect;
  GetPortBounds(window, &portRect);
  for (ControlRef c : GetWindowControls(window)) {
    if (GetControlModelKind(c) != kControlKindScrollBar) continue;
    Rect r;
    GetControlBounds(c, &r);
    bool vertical = r.bottom - r.top > r.right - r.left;
    HideControl(c);
    if (vertical) {
      // The bar is 16 pixels thick, overlaps the port edge by one pixel and leaves the bottom
      // right corner free. In a port 400 wide and 300 high it gets left 385, right 401 and bottom
      // 286, keeping its own top.
      r = Rect{r.top, SInt16(portRect.right - 15), SInt16(portRect.bottom - 14), SInt16(portRect.right + 1)};
    } else {
      r = Rect{SInt16(portRect.bottom - 15), r.left, SInt16(portRect.bottom + 1), SInt16(portRect.right - 14)};
    }
    SetControlBounds(c, &r);
    ValidWindowRect(window, &r);
  }
}
