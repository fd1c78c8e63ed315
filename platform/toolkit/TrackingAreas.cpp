// Tracking areas and control help content: side tables keyed by control,
// checked against the live controls before every use, so an area or a tip of
// a disposed control is forgotten rather than followed.
#include "TrackingAreas.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MacErrors.h"
#include "MacWindows.h"
#include "ToolboxInternals.h"

struct OpaqueHIViewTrackingAreaRef {
  ControlRef control = nullptr;  // the view it belongs to
  WindowRef window = nullptr;    // that view's window when made
  ControlID controlID{0, 0};     // and its ID, to tell a reused address apart
  bool wholeView = true;         // follows the control's bounds
  Rect area{};                   // local coordinates when not wholeView
  HIViewTrackingAreaID id = 0;   // the caller's ID
  bool inside = false;           // the mouse was inside at the last move
};

namespace {

struct HelpEntry {
  ControlRef control;   // the control
  WindowRef window;     // its window
  ControlID controlID;  // its ID
  std::string text;     // its tool tip (UTF-8)
};

std::vector<std::unique_ptr<OpaqueHIViewTrackingAreaRef>> gAreas;  // oldest first
std::vector<HelpEntry> gHelp;
ControlRef gTipControl = nullptr;  // control whose tag is shown

bool SameControl(ControlRef control, WindowRef window, const ControlID& id) {
  if (!ToolboxControlExists(control) || GetControlOwner(control) != window) return false;
  ControlID now{0, 0};
  (void)GetControlID(control, &now);
  return now.signature == id.signature && now.id == id.id;
}

void Prune() {
  gAreas.erase(std::remove_if(gAreas.begin(), gAreas.end(),
                              [](const auto& a) { return !SameControl(a->control, a->window, a->controlID); }),
               gAreas.end());
  gHelp.erase(std::remove_if(gHelp.begin(), gHelp.end(),
                             [](const HelpEntry& h) { return !SameControl(h.control, h.window, h.controlID); }),
              gHelp.end());
  if (gTipControl != nullptr && !ToolboxControlExists(gTipControl)) gTipControl = nullptr;
}

// The rectangle, global coordinates, that the mouse must be in.
bool GlobalRect(ControlRef control, const Rect& local, Rect* out) {
  WindowRef window = GetControlOwner(control);
  if (window == nullptr || !IsWindowVisible(window) || !IsControlVisible(control)) return false;
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  *out = Rect{SInt16(local.top + content.top), SInt16(local.left + content.left), SInt16(local.bottom + content.top),
              SInt16(local.right + content.left)};
  return true;
}

bool Inside(const Rect& r, Point p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The front visible window whose content holds the point: only its controls
// are under the mouse.
WindowRef WindowUnder(Point where) {
  for (WindowRef w : GetWindowList()) {
    if (!IsWindowVisible(w)) continue;
    Rect content{};
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    if (Inside(content, where)) return w;
  }
  return nullptr;
}

void SendAreaEvent(OpaqueHIViewTrackingAreaRef* area, UInt32 kind) {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &event) != noErr) return;
  HIViewTrackingAreaRef ref = area;
  ControlRef control = area->control;
  (void)SetEventParameter(event, kEventParamHIViewTrackingArea, typeHIViewTrackingAreaRef, sizeof ref, &ref);
  (void)SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof control, &control);
  (void)SendEventToEventTarget(event, GetControlEventTarget(control));
  ReleaseEvent(event);
}

}  // namespace

OSStatus HIViewNewTrackingArea(HIViewRef view, const Rect* area, HIViewTrackingAreaID id,
                               HIViewTrackingAreaRef* outRef) {
  if (outRef) *outRef = nullptr;
  if (!ToolboxControlExists(view)) return paramErr;
  Prune();
  auto made = std::make_unique<OpaqueHIViewTrackingAreaRef>();
  made->control = view;
  made->window = GetControlOwner(view);
  (void)GetControlID(view, &made->controlID);
  made->wholeView = area == nullptr;
  if (area != nullptr) made->area = *area;
  made->id = id;
  if (outRef) *outRef = made.get();
  gAreas.push_back(std::move(made));
  return noErr;
}

OSStatus HIViewDisposeTrackingArea(HIViewTrackingAreaRef area) {
  const auto it = std::find_if(gAreas.begin(), gAreas.end(), [&](const auto& a) { return a.get() == area; });
  if (it == gAreas.end()) return paramErr;
  gAreas.erase(it);
  return noErr;
}

OSStatus HIViewGetTrackingAreaID(HIViewTrackingAreaRef area, HIViewTrackingAreaID* outID) {
  const auto it = std::find_if(gAreas.begin(), gAreas.end(), [&](const auto& a) { return a.get() == area; });
  if (it == gAreas.end() || outID == nullptr) return paramErr;
  *outID = area->id;
  return noErr;
}

std::vector<HIViewTrackingAreaRef> GetControlTrackingAreas(ControlRef control) {
  Prune();
  std::vector<HIViewTrackingAreaRef> out;
  for (const auto& a : gAreas)
    if (a->control == control) out.push_back(a.get());
  return out;
}

OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* content) {
  if (!ToolboxControlExists(control)) return paramErr;
  Prune();
  gHelp.erase(std::remove_if(gHelp.begin(), gHelp.end(), [&](const HelpEntry& h) { return h.control == control; }),
              gHelp.end());
  if (content == nullptr) return noErr;
  const HMHelpContent& c = content->content[kHMMinimumContentIndex];
  if (c.contentType == kHMNoContent) return noErr;
  if (c.contentType != kHMCFStringContent || c.tagCFString == nullptr) return paramErr;
  HelpEntry entry{control, GetControlOwner(control), {0, 0}, ToolboxCFToUTF8(c.tagCFString)};
  (void)GetControlID(control, &entry.controlID);
  gHelp.push_back(std::move(entry));
  return noErr;
}

std::string GetControlHelpTextUTF8(ControlRef control) {
  Prune();
  for (const HelpEntry& h : gHelp)
    if (h.control == control) return h.text;
  return "";
}

void MoveMouseTo(Point where) {
  SetMouseAt(where);
  Prune();
  WindowRef under = WindowUnder(where);
  // Work on a copy of the list: a handler may add or dispose of areas.
  std::vector<OpaqueHIViewTrackingAreaRef*> areas;
  for (const auto& a : gAreas) areas.push_back(a.get());
  std::vector<OpaqueHIViewTrackingAreaRef*> exited, entered;
  for (OpaqueHIViewTrackingAreaRef* a : areas) {
    Rect r{};
    Rect local{};
    if (a->wholeView) (void)GetControlBounds(a->control, &local);
    else local = a->area;
    const bool now = a->window == under && GlobalRect(a->control, local, &r) && Inside(r, where);
    if (now == a->inside) continue;
    a->inside = now;
    (now ? entered : exited).push_back(a);
  }
  const auto alive = [](OpaqueHIViewTrackingAreaRef* a) {
    return std::any_of(gAreas.begin(), gAreas.end(), [&](const auto& x) { return x.get() == a; });
  };
  for (OpaqueHIViewTrackingAreaRef* a : exited)
    if (alive(a)) SendAreaEvent(a, kEventControlTrackingAreaExited);
  for (OpaqueHIViewTrackingAreaRef* a : entered)
    if (alive(a)) SendAreaEvent(a, kEventControlTrackingAreaEntered);
  // The tool tip of the control under the mouse.
  Prune();
  ControlRef tip = nullptr;
  Rect hot{};
  for (const HelpEntry& h : gHelp) {
    Rect local{}, r{};
    (void)GetControlBounds(h.control, &local);
    if (h.window == under && GlobalRect(h.control, local, &r) && Inside(r, where)) {
      tip = h.control;
      hot = r;
      break;
    }
  }
  if (tip == gTipControl) return;
  gTipControl = tip;
  if (tip == nullptr) {
    (void)HMHideTag();
    return;
  }
  CFStringRef text = ToolboxUTF8ToCF(GetControlHelpTextUTF8(tip));
  HMHelpContentRec rec{};
  rec.absHotRect = hot;
  rec.content[kHMMinimumContentIndex] = HMHelpContent{kHMCFStringContent, text};
  (void)HMDisplayTag(&rec);
  CFRelease(text);
}
