// Windows: creation, order, visibility, geometry and the standard handler.
#include <algorithm>

#include "CFString.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "ToolboxInternals.h"

namespace {

// Keeps the toolkit's windows in one front-to-back list that is also the register of live windows:
// calls look their argument up in it before following the pointer, so a null or disposed reference
// is turned away. CreateNewWindow adds a record at the front, BringToFront moves it, and
// DisposeWindow takes it out and frees it. Changes are reported through ToolboxNoteWindowChanged,
// and some also go as events to the window's own target, where a standard handler stands behind
// the program's. Areas to redraw gather in one rectangle per window, which FindWindowNeedingUpdate
// looks for and BeginUpdate empties.
std::vector<WindowRef> gWindows;  // front to back; main thread only

// Decides whether the structure region is taller than the content. Floating and movable modal
// windows count as having a bar.
bool HasTitleBar(WindowRef w) {
  return w->windowClass != kPlainWindowClass && w->windowClass != kAlertWindowClass &&
         w->windowClass != kModalWindowClass;
}

SInt16 Height(const Rect& r) { return SInt16(r.bottom - r.top); }
SInt16 Width(const Rect& r) { return SInt16(r.right - r.left); }

// The standard window handler: a close the program left unhandled disposes the window.
OSStatus StandardWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  // CreateNewWindow registered the window itself as the handler's data.
  auto* w = static_cast<WindowRef>(data);
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    // Frees the record, so w must not be touched after this.
    DisposeWindow(w);
    return noErr;
  }
  return eventNotHandledErr;
}

void SendWindowEvent(WindowRef w, UInt32 kind) {
  EventRef e;
  // Without an event there is nothing to send, and the caller is not told.
  if (CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &e) != noErr) return;
  (void)SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  (void)SendEventToEventTarget(e, w->target);
  // A handler may have disposed the window, as the standard one does on a close, so only the event
  // is used after the send.
  ReleaseEvent(e);
}

}  // namespace

bool ToolboxWindowExists(WindowRef window) {
  // Compares addresses only and never reads through `window`, which is why it can be asked about a
  // reference already disposed.
  return window != nullptr && std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end();
}

Boolean IsValidWindowPtr(WindowRef window) { return ToolboxWindowExists(window); }

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow) {
  if (contentBounds == nullptr || outWindow == nullptr) return paramErr;
  auto* w = new OpaqueWindowPtr;
  w->windowClass = windowClass;
  w->attributes = attributes;
  w->content = *contentBounds;
  w->target = NewEventTarget(GetApplicationEventTarget());
  SetEventTargetFallback(w->target, StandardWindowHandler, w);
  // New windows start in front of all others, hidden ones included. GetNewCWindow relies on this.
  gWindows.insert(gWindows.begin(), w);
  *outWindow = w;
  ToolboxNoteWindowChanged(w);
  return noErr;
}

void DisposeWindow(WindowRef window) {
  // Disposing a null or already disposed window does nothing.
  if (!ToolboxWindowExists(window)) return;
  // Sent while the window is still listed, so handlers can still read its title, bounds and
  // refCon.
  SendWindowEvent(window, kEventWindowClosed);
  // A window that goes away ends the modal loop that runs for it.
  (void)QuitAppModalLoopForWindow(window);
  ToolboxNoteWindowDisposed(window);
  // From here on the checked calls refuse the window, though its record lives until the delete
  // below.
  gWindows.erase(std::find(gWindows.begin(), gWindows.end(), window));
  ToolboxDisposeDialogRecord(window);
  // The targets must go before clear() drops the controls that hold them.
  for (auto& c : window->controls) DisposeEventTarget(c->target);
  window->controls.clear();
  DisposeEventTarget(window->target);
  delete window;
}

void ShowWindow(WindowRef window) {
  // Showing a visible window again neither redraws it nor sends a second event.
  if (!ToolboxWindowExists(window) || window->visible) return;
  window->visible = true;
  // Emptied before DrawControls, so nothing from an earlier showing stays in it.
  window->display.clear();
  DrawControls(window);
  // The owner draws the rest in its update; a dialog's items are all drawn already.
  if (window->dialog == nullptr) InvalWindowRect(window, nullptr);
  ToolboxNoteWindowChanged(window);
  // Sent last, when the window is visible and its controls are drawn.
  SendWindowEvent(window, kEventWindowShown);
}

void HideWindow(WindowRef window) {
  if (!ToolboxWindowExists(window) || !window->visible) return;
  // The window keeps its place in the list and its pending update area. The front window and
  // update searches skip it while it is hidden.
  window->visible = false;
  ToolboxNoteWindowChanged(window);
  SendWindowEvent(window, kEventWindowHidden);
}

Boolean IsWindowVisible(WindowRef window) { return ToolboxWindowExists(window) && window->visible; }

// Changes the order only: it sends no activation events and does not show a hidden window.
// SelectWindow adds the events.
void BringToFront(WindowRef window) {
  auto it = std::find(gWindows.begin(), gWindows.end(), window);
  if (it == gWindows.end()) return;
  gWindows.erase(it);
  gWindows.insert(gWindows.begin(), window);
  ToolboxNoteWindowChanged(window);
}

void SelectWindow(WindowRef window) {
  // Taken before the reorder, since afterwards the window that lost the front could not be told.
  WindowRef before = FrontWindow();
  BringToFront(window);
  // `before` is null when no window was visible. Selecting the window that is already in front
  // sends no deactivation, but it is still activated again.
  if (before != window && ToolboxWindowExists(before)) SendWindowEvent(before, kEventWindowDeactivated);
  // Looked up again because the deactivation handler may have disposed the window.
  if (ToolboxWindowExists(window) && window->visible) SendWindowEvent(window, kEventWindowActivated);
}

WindowRef FrontWindow() {
  for (WindowRef w : gWindows)
    if (w->visible) return w;
  return nullptr;
}

WindowRef FrontNonFloatingWindow() {
  // Floating and utility windows stay out of the choice even when they lie in front of the
  // document or dialog.
  for (WindowRef w : gWindows)
    if (w->visible && w->windowClass != kFloatingWindowClass && w->windowClass != kUtilityWindowClass)
      return w;
  return nullptr;
}

WindowRef GetNextWindow(WindowRef window) {
  auto it = std::find(gWindows.begin(), gWindows.end(), window);
  // The window just behind, visible or not. The end test comes first, because the iterator may
  // only be advanced when the window was found.
  if (it == gWindows.end() || ++it == gWindows.end()) return nullptr;
  return *it;
}

// Returns a copy, so a caller can reorder or dispose windows while walking it.
std::vector<WindowRef> GetWindowList() { return gWindows; }

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* bounds) {
  if (!ToolboxWindowExists(window) || bounds == nullptr) return paramErr;
  *bounds = window->content;
  // Only the content rectangle is stored; the other regions are worked out from it. With content
  // top 100 and a bar 20 high, the structure starts at 80 and the title bar runs from 80 to 100.
  // Without a bar the title bar region is an empty rectangle, not an error.
  SInt16 bar = HasTitleBar(window) ? kTitleBarHeight : 0;
  switch (region) {
    case kWindowContentRgn:
    case kWindowGlobalPortRgn:
      return noErr;
    case kWindowStructureRgn:
      bounds->top = SInt16(bounds->top - bar);
      return noErr;
    case kWindowTitleBarRgn:
      bounds->bottom = bounds->top;
      bounds->top = SInt16(bounds->top - bar);
      return noErr;
    default:
      return paramErr;
  }
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode region, const Rect* bounds) {
  if (!ToolboxWindowExists(window) || bounds == nullptr) return paramErr;
  Rect r = *bounds;
  // The reverse of GetWindowBounds: a structure top of 80 with a bar 20 high is stored as content
  // top 100.
  if (region == kWindowStructureRgn && HasTitleBar(window)) r.top = SInt16(r.top + kTitleBarHeight);
  else if (region != kWindowContentRgn && region != kWindowGlobalPortRgn) return paramErr;
  window->content = r;
  ToolboxNoteWindowChanged(window);
  // Only this call sends the bounds event; MoveWindow and SizeWindow change the content without
  // it.
  SendWindowEvent(window, kEventWindowBoundsChanged);
  return noErr;
}

void MoveWindow(WindowRef window, SInt16 h, SInt16 v, Boolean front) {
  if (!ToolboxWindowExists(window)) return;
  Rect& c = window->content;
  // Measured first, because c refers to the stored rectangle that the next line overwrites.
  SInt16 height = Height(c), width = Width(c);
  // h and v place the content's top left corner, not the title bar's. A Rect starts with top, so v
  // comes first: h 50, v 80 for a window 300 wide and 200 high gives {80, 50, 280, 350}.
  c = Rect{v, h, SInt16(v + height), SInt16(h + width)};
  ToolboxNoteWindowChanged(window);
  if (front) SelectWindow(window);
}

void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean update) {
  if (!ToolboxWindowExists(window)) return;
  window->content.right = SInt16(window->content.left + width);
  window->content.bottom = SInt16(window->content.top + height);
  // Must follow the new size, since the area is clipped to the current content.
  if (update) InvalWindowRect(window, nullptr);
  ToolboxNoteWindowChanged(window);
}

OSStatus RepositionWindow(WindowRef window, WindowRef parent, WindowPositionMethod method) {
  if (!ToolboxWindowExists(window)) return paramErr;
  Rect area = GetMainScreenRect();
  area.top = SInt16(area.top + GetMBarHeight());
  bool onParent = method == kWindowCenterOnParentWindow || method == kWindowAlertPositionOnParentWindow;
  // A missing parent is no error: the area stays the screen below the menu bar.
  if (onParent && ToolboxWindowExists(parent)) (void)GetWindowBounds(parent, kWindowStructureRgn, &area);
  Rect s{};
  (void)GetWindowBounds(window, kWindowStructureRgn, &s);
  SInt16 w = Width(s), h = Height(s);
  // Half of the spare room goes on each side: an area 1000 wide and a window 400 wide give a left
  // offset of 300. A window larger than the area sticks out on both sides.
  SInt16 left = SInt16(area.left + (Width(area) - w) / 2);
  SInt16 top = SInt16(area.top + (Height(area) - h) / 2);
  // Alert positions leave a third of the spare height above instead of half: with 300 to spare,
  // 100 and not 150.
  if (method == kWindowAlertPositionOnMainScreen || method == kWindowAlertPositionOnParentWindow)
    top = SInt16(area.top + (Height(area) - h) / 3);
  SInt16 bar = HasTitleBar(window) ? kTitleBarHeight : 0;
  // The sums above place the whole structure, but MoveWindow takes the content's corner, so the
  // bar is added back. The window order is not changed.
  MoveWindow(window, left, SInt16(top + bar), false);
  return noErr;
}

OSStatus GetAvailableWindowPositioningBounds(void*, Rect* bounds) {
  if (bounds == nullptr) return paramErr;
  *bounds = GetMainScreenRect();
  // The screen less the menu bar, the same area RepositionWindow centres in by default.
  bounds->top = SInt16(bounds->top + GetMBarHeight());
  return noErr;
}

// Zero also stands for an unknown window. This number and the pointer of SetWindowRefConPtr are
// separate fields; setting one leaves the other alone.
SInt32 GetWRefCon(WindowRef window) { return ToolboxWindowExists(window) ? window->refCon : 0; }
void SetWRefCon(WindowRef window, SInt32 refCon) {
  if (ToolboxWindowExists(window)) window->refCon = refCon;
}
void* GetWindowRefConPtr(WindowRef window) {
  return ToolboxWindowExists(window) ? window->refConPtr : nullptr;
}
// Only the pointer is kept. What it points to stays the caller's to free.
void SetWindowRefConPtr(WindowRef window, void* data) {
  if (ToolboxWindowExists(window)) window->refConPtr = data;
}
SInt16 GetWindowKind(WindowRef window) { return ToolboxWindowExists(window) ? window->kind : 0; }
void SetWindowKind(WindowRef window, SInt16 kind) {
  if (ToolboxWindowExists(window)) window->kind = kind;
}
WindowClass GetWindowClassOf(WindowRef window) {
  return ToolboxWindowExists(window) ? window->windowClass : 0;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* attributes) {
  if (!ToolboxWindowExists(window) || attributes == nullptr) return paramErr;
  *attributes = window->attributes;
  return noErr;
}

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title) {
  if (!ToolboxWindowExists(window)) return paramErr;
  // The one stored title is UTF-8. The CFString and Pascal calls convert to and from it, so either
  // kind can read what the other has set.
  window->title = ToolboxCFToUTF8(title);
  ToolboxNoteWindowChanged(window);
  return noErr;
}

// A window's proxy is either a creator and type or a file. Setting one form clears the other.
OSStatus SetWindowProxyCreatorAndType(WindowRef window, OSType fileCreator, OSType fileType, SInt16) {
  if (!ToolboxWindowExists(window)) return paramErr;
  window->proxyCreator = fileCreator;
  window->proxyType = fileType;
  window->hasProxyFile = false;
  window->proxyFile = FSSpec{};
  return noErr;
}

OSStatus SetWindowProxyFSSpec(WindowRef window, const FSSpec* file) {
  if (!ToolboxWindowExists(window) || file == nullptr) return paramErr;
  window->proxyCreator = window->proxyType = 0;
  window->hasProxyFile = true;
  window->proxyFile = *file;
  return noErr;
}

OSStatus GetWindowProxyFSSpec(WindowRef window, FSSpec* file) {
  if (!ToolboxWindowExists(window) || file == nullptr) return paramErr;
  // A proxy set by creator and type alone has no file and gives this error as well.
  if (!window->hasProxyFile) return errWindowDoesNotHaveProxy;
  *file = window->proxyFile;
  return noErr;
}

// Succeeds with zeros when the proxy is a file or has been removed.
OSStatus GetWindowProxyCreatorAndType(WindowRef window, OSType* fileCreator, OSType* fileType) {
  if (!ToolboxWindowExists(window) || fileCreator == nullptr || fileType == nullptr) return paramErr;
  *fileCreator = window->proxyCreator;
  *fileType = window->proxyType;
  return noErr;
}

OSStatus RemoveWindowProxy(WindowRef window) {
  if (!ToolboxWindowExists(window)) return paramErr;
  window->proxyCreator = window->proxyType = 0;
  window->hasProxyFile = false;
  window->proxyFile = FSSpec{};
  return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* title) {
  if (!ToolboxWindowExists(window) || title == nullptr) return paramErr;
  *title = ToolboxUTF8ToCF(window->title);
  return noErr;
}

void SetWTitle(WindowRef window, ConstStr255Param title) {
  if (!ToolboxWindowExists(window) || title == nullptr) return;
  window->title = ToolboxPToUTF8(title);
  ToolboxNoteWindowChanged(window);
}

void GetWTitle(WindowRef window, Str255 title) {
  if (title == nullptr) return;
  // An unknown window gives an empty string rather than leaving the buffer unset.
  title[0] = 0;
  if (ToolboxWindowExists(window)) ToolboxUTF8ToP(window->title, title);
}

std::string GetWindowTitleUTF8(WindowRef window) {
  return ToolboxWindowExists(window) ? window->title : "";
}
// The name is separate from the title, so changing the title does not affect it. Empty for an
// unknown window.
std::string GetWindowNibName(WindowRef window) {
  return ToolboxWindowExists(window) ? window->nibName : "";
}
void SetWindowNibName(WindowRef window, const std::string& name) {
  if (ToolboxWindowExists(window)) window->nibName = name;
}
// The target belongs to the window and is disposed with it, so callers must not keep it longer.
EventTargetRef GetWindowEventTarget(WindowRef window) {
  return ToolboxWindowExists(window) ? window->target : nullptr;
}
namespace {

// Inverted rectangles count as empty, which lets ClipToContent recognise areas that do not meet.
bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

Rect LocalBounds(WindowRef w) {
  // The content with its corner moved to 0, 0: {100, 50, 300, 450} on the screen becomes {0, 0,
  // 200, 400}.
  return Rect{0, 0, Height(w->content), Width(w->content)};
}

// `r` within the window's content (null: all of it).
Rect ClipToContent(WindowRef w, const Rect* r) {
  Rect all = LocalBounds(w);
  if (r == nullptr) return all;
  Rect c{std::max(r->top, all.top), std::max(r->left, all.left), std::min(r->bottom, all.bottom),
         std::min(r->right, all.right)};
  // Areas that do not overlap give an inverted result, returned as the zero rectangle.
  return EmptyRect(c) ? Rect{} : c;
}

}  // namespace

void InvalWindowRect(WindowRef window, const Rect* bounds) {
  if (!ToolboxWindowExists(window)) return;
  // The standard handler draws its window's controls at once; nothing is
  // left for the program's update handling.
  if (window->attributes & kWindowStandardHandlerAttribute) return;
  Rect add = ClipToContent(window, bounds);
  if (EmptyRect(add)) return;
  Rect& u = window->updateRect;
  // An empty area is replaced, not joined: joining with a zero rectangle would stretch every
  // update to the top left corner.
  if (EmptyRect(u)) {
    u = add;
  } else {
    // The smallest rectangle around both, which may take in parts nobody asked for: {0, 0, 10, 10}
    // and {50, 50, 60, 60} make {0, 0, 60, 60}.
    u = Rect{std::min(u.top, add.top), std::min(u.left, add.left), std::max(u.bottom, add.bottom),
             std::max(u.right, add.right)};
  }
  // The classic event calls ask the toolkit for windows to draw.
  SetEventLoopUpdateSource(FindWindowNeedingUpdate);
}

void InvalWindowRgn(WindowRef window, RgnHandle region) {
  if (region == nullptr) return;
  Rect r;
  (void)GetRegionBounds(region, &r);
  // The region counts as its bounding rectangle. A null region does nothing, while a null
  // rectangle here would mean the whole content.
  InvalWindowRect(window, &r);
}

void ValidWindowRect(WindowRef window, const Rect* bounds) {
  if (!ToolboxWindowExists(window) || bounds == nullptr) return;
  // With {0, 0, 100, 100} pending, validating {0, 0, 100, 50} changes nothing.
  const Rect& u = window->updateRect;
  // The model keeps one rectangle: only a rectangle that covers it all makes it valid.
  if (bounds->top <= u.top && bounds->left <= u.left && bounds->bottom >= u.bottom && bounds->right >= u.right)
    window->updateRect = Rect{};
}

void ValidWindowRgn(WindowRef window, RgnHandle region) {
  if (region == nullptr) return;
  Rect r;
  (void)GetRegionBounds(region, &r);
  ValidWindowRect(window, &r);
}

Boolean IsWindowUpdatePending(WindowRef window) {
  return ToolboxWindowExists(window) && !EmptyRect(window->updateRect);
}

OSStatus GetWindowUpdateBounds(WindowRef window, Rect* bounds) {
  if (!ToolboxWindowExists(window) || bounds == nullptr) return paramErr;
  *bounds = EmptyRect(window->updateRect) ? Rect{} : window->updateRect;
  return noErr;
}

void BeginUpdate(WindowRef window) {
  // Emptied at the start, so whatever is invalidated during the drawing stays pending for another
  // update. If it were not emptied, FindWindowNeedingUpdate would keep returning this window.
  if (ToolboxWindowExists(window)) window->updateRect = Rect{};
}

// The model does not clip drawing to the update region, so there is nothing to restore.
void EndUpdate(WindowRef) {}

WindowRef FindWindowNeedingUpdate() {
  // Front to back, so the frontmost window is drawn first. A hidden window keeps its area until it
  // is shown.
  for (WindowRef w : gWindows)
    if (w->visible && !EmptyRect(w->updateRect)) return w;
  return nullptr;
}

void CloseWindowFromUser(WindowRef window) {
  // Only a window with a close box can be closed by the user.
  if (!ToolboxWindowExists(window) || !(window->attributes & kWindowCloseBoxAttribute)) return;
  // Only asks for the close: the program's handler may deal with it, otherwise
  // StandardWindowHandler disposes the window. Callers must expect the reference to be dead on
  // return.
  SendWindowEvent(window, kEventWindowClose);
}
