/*
 * Remembers where windows were and how large, in one table searched by key. The save functions
 * measure a window and store through SetSavedWindowPosition, which changes or appends an entry and
 * marks the preferences as changed; the place and restore functions read the value back and check
 * it before they touch the window. A value of 0 stands for nothing saved. The table stays in host
 * order, and bytes are swapped only on the way from or to the preferences.
 */
#include "WindowPositions.h"

#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "WindowPositionRecords.h"

Handle WindowPositionTable = nullptr;

namespace {

// The casts through UInt16 keep a negative first from spreading its sign into the upper half:
// Pack(-1, 2) is 0x0002FFFF.
UInt32 Pack(SInt16 first, SInt16 second) { return UInt32(UInt16(first)) | (UInt32(UInt16(second)) << 16); }
SInt16 First(UInt32 v) { return SInt16(UInt16(v & 0xFFFF)); }
SInt16 Second(UInt32 v) { return SInt16(UInt16(v >> 16)); }

size_t EntryCount(Handle h) { return h == nullptr ? 0 : size_t(GetHandleSize(h)) / 8; }
WindowPositionEntry* Entries(Handle h) { return reinterpret_cast<WindowPositionEntry*>(*h); }

// Both title-bar ends are tested against the desktop region.
bool TitleBarReachable(SInt16 top, SInt16 left, SInt16 right, SInt16 above, SInt16 below) {
  RgnHandle gray = GetGrayRgn();
  bool leftEnd = PtInRgn(Point{SInt16(top - above), left}, gray) &&
                 PtInRgn(Point{SInt16(top + below), SInt16(left + 16)}, gray);
  bool rightEnd = PtInRgn(Point{SInt16(top - above), SInt16(right - 16)}, gray) &&
                  PtInRgn(Point{SInt16(top + below), right}, gray);
  return leftEnd || rightEnd;
}

}  // namespace

// The result points into the handle's block, so it must not be kept across a store, which may
// resize and move the block.
WindowPositionEntry* FindWindowPosition(OSType key) {
  for (size_t i = 0; i < EntryCount(WindowPositionTable); ++i)
    if (Entries(WindowPositionTable)[i].key == key) return &Entries(WindowPositionTable)[i];
  return nullptr;
}

void SwapWindowPositionTable(Handle h) {
  for (size_t i = 0; i < EntryCount(h); ++i) {
    WindowPositionEntry& e = Entries(h)[i];
    e.key = __builtin_bswap32(e.key);
    e.first = SInt16(__builtin_bswap16(UInt16(e.first)));
    e.second = SInt16(__builtin_bswap16(UInt16(e.second)));
  }
}

Handle GetWindowPositionsForPrefs() {
  if (WindowPositionTable == nullptr) return nullptr;
  Handle copy = WindowPositionTable;
  if (HandToHand(&copy) != noErr) return nullptr;
  SwapWindowPositionTable(copy);
  return copy;
}

// Takes ownership of h and disposes of the old table first, so h must not be the current table
// itself.
void SetWindowPositionsFromPrefs(Handle h) {
  if (WindowPositionTable != nullptr) DisposeHandle(WindowPositionTable);
  WindowPositionTable = h;
  if (h == nullptr) return;
  // A partial entry would be overwritten in part by the next store.
  if (Size extra = GetHandleSize(h) % 8; extra != 0) SetHandleSize(h, GetHandleSize(h) - extra);
  SwapWindowPositionTable(h);
}

void KeepWindowPositionsInPrefs() { SetWindowPositionKeeper(SetWindowPositionsFromPrefs, GetWindowPositionsForPrefs); }

UInt32 GetSavedWindowPosition(OSType key) {
  WindowPositionEntry* e = FindWindowPosition(key);
  UInt32 v = e ? Pack(e->first, e->second) : 0;
  if (v == 0 && key == kNewsWindowKey) v = Pack(160, 120);
  return v;
}

// Sizes and positions share one table, so a window that keeps both needs two different keys.
UInt32 GetSavedWindowSize(OSType key) { return GetSavedWindowPosition(key); }

OSErr SetSavedWindowPosition(UInt32 value, OSType key) {
  if (key == kCenterWindowKey) return noErr;
  if (WindowPositionEntry* e = FindWindowPosition(key)) {
    // An unchanged value returns early, so the preferences are not marked as changed for nothing.
    if (e->first == First(value) && e->second == Second(value)) return noErr;
    e->first = First(value);
    e->second = Second(value);
    gPrefsChanged = true;
    return noErr;
  }
  if (WindowPositionTable == nullptr) {
    WindowPositionTable = NewHandle(0);
    if (WindowPositionTable == nullptr) return MemError();
  }
  Size old = GetHandleSize(WindowPositionTable);
  SetHandleSize(WindowPositionTable, old + 8);
  OSErr err = MemError();
  if (err != noErr) return err;
  // The block is looked up again after the resize, which may have moved it. With 16 bytes before,
  // the new entry gets index 2.
  Entries(WindowPositionTable)[size_t(old) / 8] = WindowPositionEntry{key, First(value), Second(value)};
  gPrefsChanged = true;
  return noErr;
}

void SaveWindowPosition(WindowRef window, OSType key) {
  if (window == nullptr || key == kCenterWindowKey) return;
  Rect r;
  if (GetWindowBounds(window, kWindowGlobalPortRgn, &r) != noErr) return;
  (void)SetSavedWindowPosition(Pack(r.top, r.left), key);
}

void SaveWindowSize(WindowRef window, OSType key) {
  if (window == nullptr || key == kCenterWindowKey) return;
  Rect r;
  if (GetWindowBounds(window, kWindowContentRgn, &r) != noErr) return;
  (void)SetSavedWindowPosition(Pack(SInt16(r.bottom - r.top), SInt16(r.right - r.left)), key);
}

void RestoreWindowSize(WindowRef window, OSType key) {
  UInt32 v = GetSavedWindowSize(key);
  SInt16 height = First(v), width = Second(v);
  // Nothing saved reads as height 0 and fails here, so the window keeps its size; the smallest
  // size accepted is 31 wide and 21 high.
  if (width >= 31 && height > 20) SizeWindow(window, width, height, true);
}

void PlaceWindowAtSavedPosition(WindowRef window, OSType key) {
  if (window == nullptr || WindowPositionTable == nullptr) return;
  if (key == kCenterWindowKey) {
    WindowRef front = FrontWindow();
    if (front != nullptr && front != window) (void)RepositionWindow(window, front, kWindowCenterOnParentWindow);
    else (void)RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    return;
  }
  UInt32 v = GetSavedWindowPosition(key);
  if (v == 0) {
    (void)RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    return;
  }
  Rect port;
  (void)GetWindowBounds(window, kWindowGlobalPortRgn, &port);
  SInt16 top = First(v), left = Second(v);
  // Uses the window's present width, so a saved size should be restored before the position.
  SInt16 right = SInt16(left + (port.right - port.left));
  // With top 100 the points tested lie at 82 and 106. If neither end can be reached, the window
  // stays where it is.
  if (TitleBarReachable(top, left, right, 18, 6)) MoveWindow(window, left, top, false);
}

void ShowDialogAtSavedPosition(DialogRef dialog, OSType key) {
  if (dialog == nullptr) return;
  WindowRef w = GetDialogWindow(dialog);
  PlaceWindowAtSavedPosition(w, key);
  ShowWindow(w);
  SelectWindow(w);
}

void SaveDialogPosition(DialogRef dialog, OSType key) {
  if (dialog != nullptr) SaveWindowPosition(GetDialogWindow(dialog), key);
}
