/*
 * Keeps drags as plain in-memory objects and plays a drop as a fixed run of callbacks, with no
 * live mouse tracking. A drag made by NewDrag is filled flavor by flavor; TrackDrag then takes the
 * destination stored beforehand by SetNextDragDestination and passes it to DropOnWindow, which
 * calls the matching handlers. Those handlers read the drag back through the item and flavor
 * getters. The handler lists, the live drags and the pending destination are file-level state, and
 * a DragRef counts as valid only while it is in the live list.
 */
#include "Drag.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ToolboxInternals.h"

struct DragFlavor {
  FlavorType type;           // flavor type
  FlavorFlags flags;         // flavor flags
  std::vector<UInt8> data;   // its data
};

// Items are created by their first flavor, so none has an empty flavor list. Lookups are linear.
struct OpaqueDragRef {
  std::vector<std::pair<DragItemRef, std::vector<DragFlavor>>> items;  // in the order added
  Point mouse{0, 0};         // where the drag is (global)
  bool hilite = false;       // ShowDragHilite state
};

namespace {

struct Tracker {
  DragTrackingHandlerProcPtr proc;  // the handler
  WindowRef window;                 // its window, or null for all
  void* refCon;                     // its data
};
struct Receiver {
  DragReceiveHandlerProcPtr proc;   // the handler
  WindowRef window;                 // its window, or null for all
  void* refCon;                     // its data
};
std::vector<Tracker> gTrackers;    // main thread only
std::vector<Receiver> gReceivers;
std::vector<DragRef> gDrags;
// The destination for the next TrackDrag, used up by that call; null when none is set.
WindowRef gNextDropWindow = nullptr;
Point gNextDropPoint{0, 0};

// Compares addresses without following the pointer, so a null or already disposed ref can be
// tested.
bool Valid(DragRef d) { return d && std::find(gDrags.begin(), gDrags.end(), d) != gDrags.end(); }

// The result points into the drag's vectors, so adding an item or flavor can invalidate it. Null
// means a dead drag, an unknown item or a missing type alike.
DragFlavor* Find(DragRef d, DragItemRef item, FlavorType type) {
  if (!Valid(d)) return nullptr;
  for (auto& [ref, flavors] : d->items)
    if (ref == item)
      for (auto& f : flavors)
        if (f.type == type) return &f;
  return nullptr;
}

}  // namespace

OSErr InstallTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window, void* refCon) {
  if (handler == nullptr) return paramErr;
  gTrackers.push_back({handler, window, refCon});
  return noErr;
}
OSErr RemoveTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window) {
  // Handler and window together identify an entry; refCon is not compared. Of two equal entries
  // only the earlier one goes.
  auto it = std::find_if(gTrackers.begin(), gTrackers.end(),
                         [&](const Tracker& t) { return t.proc == handler && t.window == window; });
  if (it == gTrackers.end()) return paramErr;
  gTrackers.erase(it);
  return noErr;
}
OSErr InstallReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window, void* refCon) {
  if (handler == nullptr) return paramErr;
  gReceivers.push_back({handler, window, refCon});
  return noErr;
}
OSErr RemoveReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window) {
  auto it = std::find_if(gReceivers.begin(), gReceivers.end(),
                         [&](const Receiver& r) { return r.proc == handler && r.window == window; });
  if (it == gReceivers.end()) return paramErr;
  gReceivers.erase(it);
  return noErr;
}

OSErr NewDrag(DragRef* drag) {
  if (drag == nullptr) return paramErr;
  *drag = new OpaqueDragRef;
  gDrags.push_back(*drag);
  return noErr;
}

OSErr DisposeDrag(DragRef drag) {
  if (!Valid(drag)) return badDragRefErr;
  // Leaves the live list before the delete, so that Valid refuses the ref from here on.
  gDrags.erase(std::find(gDrags.begin(), gDrags.end(), drag));
  delete drag;
  return noErr;
}

OSErr AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                        FlavorFlags flags) {
  if (!Valid(drag)) return badDragRefErr;
  if (size < 0 || (data == nullptr && size > 0)) return paramErr;
  // A type occurs once per item; changing its data is the work of SetDragItemFlavorData.
  if (Find(drag, item, type) != nullptr) return badDragFlavorErr;
  auto it = std::find_if(drag->items.begin(), drag->items.end(), [&](auto& p) { return p.first == item; });
  if (it == drag->items.end()) {
    drag->items.push_back({item, {}});
    // push_back may have moved the items, so the iterator is taken again.
    it = drag->items.end() - 1;
  }
  const auto* p = static_cast<const UInt8*>(data);
  it->second.push_back({type, flags, std::vector<UInt8>(p, p + size)});
  return noErr;
}

OSErr SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                            UInt32 offset) {
  DragFlavor* f = Find(drag, item, type);
  // Find returns null for both failures, so Valid is asked again to pick the error.
  if (f == nullptr) return Valid(drag) ? badDragFlavorErr : badDragRefErr;
  if (size < 0 || (data == nullptr && size > 0)) return paramErr;
  // Writing past the end grows the data and zero-fills any gap: with 4 bytes held, 2 bytes at
  // offset 6 give 8, with bytes 4 and 5 zero. Data is never shortened here.
  if (f->data.size() < offset + size_t(size)) f->data.resize(offset + size_t(size));
  if (size > 0) std::memcpy(f->data.data() + offset, data, size_t(size));
  return noErr;
}

OSErr CountDragItems(DragRef drag, UInt16* count) {
  if (!Valid(drag) || count == nullptr) return badDragRefErr;
  *count = UInt16(drag->items.size());
  return noErr;
}

OSErr GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* item) {
  if (!Valid(drag) || item == nullptr) return badDragRefErr;
  // Index 1 is the first item added, items[0].
  if (index < 1 || index > drag->items.size()) return badDragItemErr;
  *item = drag->items[index - 1].first;
  return noErr;
}

OSErr CountDragItemFlavors(DragRef drag, DragItemRef item, UInt16* count) {
  if (!Valid(drag) || count == nullptr) return badDragRefErr;
  for (auto& [ref, flavors] : drag->items)
    if (ref == item) {
      *count = UInt16(flavors.size());
      return noErr;
    }
  return badDragItemErr;
}

OSErr GetFlavorFlags(DragRef drag, DragItemRef item, FlavorType type, FlavorFlags* flags) {
  DragFlavor* f = Find(drag, item, type);
  if (f == nullptr || flags == nullptr) return badDragFlavorErr;
  *flags = f->flags;
  return noErr;
}

OSErr GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, Size* size) {
  DragFlavor* f = Find(drag, item, type);
  if (f == nullptr || size == nullptr) return badDragFlavorErr;
  *size = Size(f->data.size());
  return noErr;
}

// On entry size is the room in the buffer, on return the number of bytes copied. With 10 bytes
// held, offset 6 and room for 8, it copies 4.
OSErr GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* data, Size* size, UInt32 offset) {
  DragFlavor* f = Find(drag, item, type);
  if (f == nullptr || size == nullptr || data == nullptr) return badDragFlavorErr;
  // Keeps the unsigned subtraction below from wrapping. An offset past the end is no error, just
  // zero bytes.
  if (offset > f->data.size()) {
    *size = 0;
    return noErr;
  }
  *size = std::min<Size>(*size, Size(f->data.size() - offset));
  if (*size > 0) std::memcpy(data, f->data.data() + offset, size_t(*size));
  return noErr;
}

OSErr GetDragMouse(DragRef drag, Point* mouse, Point* globalPinnedMouse) {
  if (!Valid(drag)) return badDragRefErr;
  if (mouse) *mouse = drag->mouse;
  if (globalPinnedMouse) *globalPinnedMouse = drag->mouse;
  return noErr;
}

// Only sets a flag for IsDragHiliteShown; the region and the inside argument are ignored.
OSErr ShowDragHilite(DragRef drag, void*, Boolean) {
  if (!Valid(drag)) return badDragRefErr;
  drag->hilite = true;
  return noErr;
}
OSErr HideDragHilite(DragRef drag) {
  if (!Valid(drag)) return badDragRefErr;
  drag->hilite = false;
  return noErr;
}
Boolean IsDragHiliteShown(DragRef drag) { return Valid(drag) && drag->hilite; }

OSErr DropOnWindow(DragRef drag, WindowRef window, Point where) {
  if (!Valid(drag)) return badDragRefErr;
  if (!ToolboxWindowExists(window)) return paramErr;
  // Set before any handler runs, so that GetDragMouse gives them the drop point.
  drag->mouse = where;
  // Works on a copy, because a handler may install or remove handlers while the loop runs. Such
  // changes take effect from the next drop.
  auto trackers = gTrackers;
  auto applies = [&](WindowRef w) { return w == nullptr || w == window; };
  // Each message reaches all matching trackers before the next one is sent. Their results are
  // ignored, so a tracker can't stop the drop.
  for (DragTrackingMessage m : {kDragTrackingEnterHandler, kDragTrackingEnterWindow, kDragTrackingInWindow,
                                kDragTrackingLeaveWindow, kDragTrackingLeaveHandler})
    for (auto& t : trackers)
      if (applies(t.window)) (void)t.proc(m, window, t.refCon, drag);
  auto receivers = gReceivers;
  // Receivers are asked in order of installation, and the first to return noErr ends the search.
  for (auto& r : receivers)
    if (applies(r.window) && r.proc(window, r.refCon, drag) == noErr) return noErr;
  return dragNotAcceptedErr;
}

void SetNextDragDestination(WindowRef window, Point where) {
  gNextDropWindow = window;
  gNextDropPoint = where;
}

OSErr TrackDrag(DragRef drag, const void*, void*) {
  if (!Valid(drag)) return badDragRefErr;
  WindowRef target = gNextDropWindow;
  // Cleared before the drop, so the destination serves one call and a handler can already set the
  // next.
  gNextDropWindow = nullptr;
  // The window may have been closed since the destination was set.
  if (!ToolboxWindowExists(target)) return userCanceledErr;
  return DropOnWindow(drag, target, gNextDropPoint);
}
