// Dispatch by window kind, the document registry and the Window menu.
#include "WindowsM.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CFString.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "HFSUniUtils.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "KPPrefsCore.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TalvaneMain.h"
#include "TextUtils.h"

// Routes window events to the handlers registered for a window's kind, keeps the lists of open
// document and log windows, and builds the Window menu from those lists. Most dispatchers act on
// the current window and record, so whoever calls them must make the right document current first,
// as DoCloseWindow does. Registering or unregistering a window changes a list, which is then
// sorted by title and written out again as menu items, so list position and item number stay in
// step. InitWindowMenu has to run before any registration. A close that must not go ahead is
// reported through the global flag here, which DoCloseWindow clears beforehand and reads
// afterwards.
Boolean gCloseCancelled = false;

namespace {

constexpr MenuID kWindowMenuID = 4;
constexpr SInt16 kDialogKind = 2;          // the Window Manager's kind of a dialog window
constexpr SInt16 kLogItemStrings = 1120;  // item 1: the application log's Window-menu text

// The kind's handlers of the record of `window` (or of gCurrentDoc).
const WindowKindHandlers* KindHandlersOf(const DocWinInfo* doc) {
  return doc == nullptr ? nullptr : HandlersForKind(doc->windowKind);
}
const WindowKindHandlers* CurrentKindHandlers() { return KindHandlersOf(gCurrentDoc); }
// The window's reference constant is taken as a DocWinInfo pointer without any check, so the
// caller must know that the window carries one or null.
DocWinInfo* RecordOf(WindowRef window) {
  return window == nullptr ? nullptr : static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
}

// The lists hold DocWinInfo pointers, no header; an entry is null only
// between an unregistration and the rebuild that follows it.
struct WindowMenuState {
  // While this is null the lists still work; only the menu is left alone.
  MenuRef menu = nullptr;
  SInt16 fixedCount = 0;   // the menu's own items (plus the log-file item)
  SInt16 logFileItem = 0;  // the inserted log-file item, 0 for none
  SInt16 logBase = 0;      // the item just before the first log window's
  SInt16 markedItem = 0;   // the item with the check mark, 0 for none
  Handle documents = nullptr;
  Handle logWindows = nullptr;
};
WindowMenuState gMenuState;

// A null list counts as empty, so loops bounded by Count never reach Entry with a null handle.
// With 8-byte pointers, a block of 24 bytes holds 3 records.
SInt16 Count(Handle list) { return list == nullptr ? 0 : SInt16(GetHandleSize(list) / Size(sizeof(DocWinInfo*))); }
DocWinInfo* Entry(Handle list, SInt16 i) {  // i from 0
  // The master pointer is read afresh on each access because resizing a handle can move its block;
  // don't keep an address into the list across Append or SortList. The index is not checked here.
  DocWinInfo* doc;
  std::memcpy(&doc, *list + size_t(i) * sizeof doc, sizeof doc);
  return doc;
}
void SetEntry(Handle list, SInt16 i, DocWinInfo* doc) { std::memcpy(*list + size_t(i) * sizeof doc, &doc, sizeof doc); }

// Does nothing before InitWindowMenu has made the lists. There is no test for duplicates: a record
// appended twice is listed twice, and Remove takes out one entry per call.
void Append(Handle list, DocWinInfo* doc) {
  if (list == nullptr) return;
  const Size old = GetHandleSize(list);
  SetHandleSize(list, old + Size(sizeof doc));
  // The size is read back to see whether the handle really grew; if it didn't, writing the new
  // entry would overrun the block.
  if (GetHandleSize(list) != old + Size(sizeof doc)) return;  // it stays unlisted
  SetEntry(list, Count(list) - 1, doc);
  RebuildWindowMenu();
}

void Remove(Handle list, DocWinInfo* doc) {
  for (SInt16 i = 0; i < Count(list); ++i) {
    if (Entry(list, i) == doc) {
      // The slot is emptied first and the rebuild squeezes it out, so the departing record's title
      // is no longer read during the sort. A record that isn't listed leaves both list and menu
      // untouched.
      SetEntry(list, i, nullptr);
      RebuildWindowMenu();
      return;
    }
  }
}

std::string TitleOf(const DocWinInfo* doc) {
  return doc == nullptr || doc->docWindow == nullptr ? std::string()
                                                     : GetWindowTitleUTF8(static_cast<WindowRef>(doc->docWindow));
}

// True when `a`'s title sorts after `b`'s, as the system's string comparison
// orders them (case folded).
bool SortsAfter(const DocWinInfo* a, const DocWinInfo* b) {
  // When either string can't be made the answer is false, so the pair keeps its order and the sort
  // still comes to an end.
  CFStringRef ta = CFStringCreateWithCString(nullptr, TitleOf(a).c_str(), kCFStringEncodingUTF8);
  CFStringRef tb = CFStringCreateWithCString(nullptr, TitleOf(b).c_str(), kCFStringEncodingUTF8);
  const bool after = ta != nullptr && tb != nullptr &&
                     CFStringCompare(ta, tb, kCFCompareCaseInsensitive | kCFCompareLocalized) == kCFCompareGreaterThan;
  if (ta) CFRelease(ta);
  if (tb) CFRelease(tb);
  return after;
}

// Exchange passes until none exchanges: empty slots go to the end, two
// records exchange only on a strict difference of their titles.
void SortList(Handle list, bool emptyToZero) {
  if (list == nullptr) return;
  const SInt16 n = Count(list);
  // Equal titles never exchange, which keeps their order and lets the passes end. For example,
  // [null, B, A] becomes [B, A, null] after the first pass and [A, B, null] after the second; the
  // third exchanges nothing. A list of fewer than two entries skips the passes.
  for (bool exchanged = n >= 2; exchanged;) {
    exchanged = false;
    for (SInt16 i = 0; i + 1 < n; ++i) {
      DocWinInfo* first = Entry(list, i);
      DocWinInfo* second = Entry(list, SInt16(i + 1));
      if (second == nullptr) continue;
      if (first == nullptr || SortsAfter(first, second)) {
        SetEntry(list, i, second);
        SetEntry(list, SInt16(i + 1), first);
        exchanged = true;
      }
    }
  }
  // The sort moved at most one empty slot (one unregistration) to the end.
  const SInt16 count = Count(list);
  // Only the last slot needs testing, since the passes have pushed an empty one there. Cutting it
  // off restores the rule that Count gives the number of real records, which the menu code relies
  // on when it dereferences entries.
  if (count > 0 && Entry(list, SInt16(count - 1)) == nullptr)
    SetHandleSize(list, GetHandleSize(list) - Size(sizeof(DocWinInfo*)));
  if (emptyToZero && Count(list) == 0) SetHandleSize(list, 0);
}

void SetItemTitle(MenuRef menu, MenuItemIndex item, const DocWinInfo* doc) {
  if (doc == nullptr || doc->docWindow == nullptr) return;
  // On any early return the item keeps its placeholder text but still exists, so the items after
  // it keep the numbers that match their list positions.
  CFStringRef title = nullptr;
  if (CopyWindowTitleAsCFString(static_cast<WindowRef>(doc->docWindow), &title) != noErr || title == nullptr) return;
  (void)SetMenuItemTextWithCFString(menu, item, title);
  CFRelease(title);
}

void FillWindowMenu() {
  MenuRef menu = gMenuState.menu;
  if (menu == nullptr) return;
  // Deleting from the end keeps the numbers of the items still to be deleted valid. The first
  // fixedCount items are never touched.
  for (SInt16 item = SInt16(CountMenuItems(menu)); item > gMenuState.fixedCount; --item) DeleteMenuItem(menu, MenuItemIndex(item));
  const SInt16 documents = Count(gMenuState.documents);
  for (SInt16 i = 0; i < documents; ++i) {
    (void)AppendMenuItemTextUTF8(menu, "temp", 0);
    SetItemTitle(menu, MenuItemIndex(gMenuState.fixedCount + i + 1), Entry(gMenuState.documents, i));
  }
  // This is the separator's item number. With 6 fixed items and 2 documents, the documents are
  // items 7 and 8, the separator is 9 and the first log window is 10. The value is set even
  // without log windows, when no separator is added.
  gMenuState.logBase = SInt16(gMenuState.fixedCount + documents + 1);
  const SInt16 logs = Count(gMenuState.logWindows);
  if (logs > 0) {
    (void)AppendMenuItemTextUTF8(menu, "(-", 0);
    DisableMenuItem(menu, CountMenuItems(menu));
    for (SInt16 j = 0; j < logs; ++j) {
      (void)AppendMenuItemTextUTF8(menu, "temp", 0);
      SetItemTitle(menu, MenuItemIndex(gMenuState.logBase + j + 1), Entry(gMenuState.logWindows, j));
    }
  }
  // The mark belonged to an item that may have moved.
  gMenuState.markedItem = 0;
  DrawMenuBar();
}

void SelectAndShow(WindowRef window) {
  if (window == nullptr) return;
  // A listed window may be hidden, so it is shown before it is brought to the front.
  ShowWindow(window);
  SelectWindow(window);
}

// Takes the item number less fixedCount: negative values lie among the menu's own items and go to
// the log file, 1 and up are documents, and log windows follow after the separator. Zero and the
// separator select nothing.
void SelectWindowMenuEntry(SInt16 relative) {
  if (relative < 0) {
    if (gMenuState.logFileItem != 0 && DocumentWindows().selectLogWindowByKey)
      DocumentWindows().selectLogWindowByKey(gMenuState.logFileItem);
    return;
  }
  const SInt16 documents = Count(gMenuState.documents);
  if (relative >= 1 && relative <= documents) {
    SelectAndShow(static_cast<WindowRef>(Entry(gMenuState.documents, SInt16(relative - 1))->docWindow));
    return;
  }
  // With 6 fixed items and 2 documents logBase is 9, so item 10 arrives as 4 and gives 4 - (9 - 6)
  // = 1, the first log window. The separator, item 9, gives 0 and is ignored.
  const SInt16 log = SInt16(relative - (gMenuState.logBase - gMenuState.fixedCount));
  if (log >= 1 && log <= Count(gMenuState.logWindows))
    SelectAndShow(static_cast<WindowRef>(Entry(gMenuState.logWindows, SInt16(log - 1))->docWindow));
}

}  // namespace

// ---- dispatch ------------------------------------------------------------------

void CloseWindowByKind() {
  // A kind without handlers, or a handler left unset, makes the call a no-op; the other
  // dispatchers follow the same pattern.
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->close) h->close(gCurrentWindow);
}

void ControlClickByKind(WindowRef window, ControlRef control, ControlPartCode part, Point where) {
  // The handler is chosen by the current record, not by `window`, which is merely passed on.
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->controlClick) h->controlClick(window, control, part, where);
}

void ContentClickByKind(Point where, EventModifiers modifiers) {
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->contentClick) h->contentClick(gCurrentWindow, where, modifiers);
}

void BackgroundClickByKind(WindowRef window, Point where, EventModifiers modifiers) {
  DocWinInfo* doc = RecordOf(window);
  // Only a document or a log window starts something from the background.
  if (doc == nullptr || (doc->windowKind != kDocumentWindowKind && doc->windowKind != kLogWindowKind)) return;
  // The clicked window is not the current one here, so the handlers come from its own record.
  const WindowKindHandlers* h = KindHandlersOf(doc);
  if (h != nullptr && h->backgroundClick) h->backgroundClick(window, where, modifiers);
}

void KeyDownByKind(char charCode, EventModifiers modifiers) {
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->keyDown) h->keyDown(gCurrentWindow, charCode, modifiers);
}

void UpdateByKind() {
  if (gCurrentDoc == nullptr) return;
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->update) h->update(gCurrentWindow);
}

void WindowMovedByKind(WindowRef window) {
  // A dialog (the Window Manager's dialog kind) has no record of ours.
  if (window == nullptr || GetWindowKind(window) == kDialogKind || GetDialogFromWindow(window) != nullptr) return;
  // The record may be read only after the dialog test above, because a dialog's reference constant
  // is not a DocWinInfo.
  DocWinInfo* doc = RecordOf(window);
  const WindowKindHandlers* h = KindHandlersOf(doc);
  if (h != nullptr && h->moved) h->moved(window, doc);
}

void ActivateByKind(Boolean active) {
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->activate) h->activate(gCurrentWindow, active);
}

void WindowResizedByKind() {
  const WindowKindHandlers* h = CurrentKindHandlers();
  if (h != nullptr && h->resized) h->resized(gCurrentWindow);
}

void DoContentClick(WindowRef window, const EventRecord& event) {
  if (window == nullptr) return;
  if (window == FrontWindow()) {
    // GlobalToLocal converts through the current port, so the port has to be set before the point
    // is converted.
    SetPort(window);
    Point local = event.where;
    GlobalToLocal(&local);
    ControlRef control = nullptr;
    const ControlPartCode part = FindControl(local, window, &control);
    if (control != nullptr && part != kControlNoPart)
      ControlClickByKind(window, control, part, local);
    else
      ContentClickByKind(local, event.modifiers);
    return;
  }
  const DocWinInfo* doc = RecordOf(window);
  // With the Drag Manager present, a click on a background document goes to its handler, which
  // gets the point in global coordinates, unlike the local point of a front-window click. The
  // window is not brought forward here in that case.
  if (gFeatures.dragMgr && doc != nullptr && doc->windowKind == kDocumentWindowKind)
    BackgroundClickByKind(window, event.where, event.modifiers);
  else
    SelectWindow(window);
}

WindowRef OpenDocWindow(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum forkRef) {
  return DocumentWindows().openMainWindow ? DocumentWindows().openMainWindow(name, vRefNum, dirID, forkRef) : nullptr;
}

// ---- closing -------------------------------------------------------------------

Boolean DoCloseWindow(WindowRef window) {
  if (window == nullptr) return true;
  // Cleared before the handler runs, so that a cancel left from an earlier close can't stop this
  // one.
  gCloseCancelled = false;
  (void)SetCurrentDocument(window);
  // Dispatch goes through the current document, which is why the window is made current just
  // before. The handler may dispose of the window, so afterwards the pointer is only compared with
  // the window list until it is found there.
  CloseWindowByKind();
  if (gCloseCancelled) return false;
  // The owner closed it, or nobody owns its close: it never stays in front.
  for (WindowRef w : GetWindowList())
    if (w == window && IsWindowVisible(window)) HideWindow(window);
  return true;
}

Boolean CloseAllWindows() {
  if (SettingsDialogs().hideAboutWindow) SettingsDialogs().hideAboutWindow();
  for (WindowRef w : GetWindowList()) {
    const DocWinInfo* doc = RecordOf(w);
    // Status windows are hidden directly, without their close handler, so the loop below doesn't
    // meet them as the front window.
    if (doc != nullptr && doc->windowKind == kStatusWindowKind) HideWindow(w);
  }
  // The loop ends because DoCloseWindow either gets rid of the front window or hides it, so each
  // round finds another one in front. The first cancelled close stops it, and windows already
  // closed stay closed.
  for (WindowRef front = FrontWindow(); front != nullptr; front = FrontWindow())
    if (!DoCloseWindow(front)) return false;
  return true;
}

// ---- registry ------------------------------------------------------------------

void RegisterDocumentWindow(DocWinInfo* doc) { Append(gMenuState.documents, doc); }
void UnregisterDocumentWindow(DocWinInfo* doc) { Remove(gMenuState.documents, doc); }
SInt16 CountDocumentWindows() { return Count(gMenuState.documents); }

DocWinInfo* FindDocumentByUniqueID(UInt32 uniqueID) {
  for (SInt16 i = 0; i < Count(gMenuState.documents); ++i) {
    DocWinInfo* doc = Entry(gMenuState.documents, i);
    if (doc != nullptr && doc->uniqueID == uniqueID) return doc;
  }
  return nullptr;
}

Boolean IsDocumentWindow(WindowRef window) {
  for (SInt16 i = 0; i < Count(gMenuState.documents); ++i) {
    const DocWinInfo* doc = Entry(gMenuState.documents, i);
    // Only pointers are compared and `window` itself is never read, so any window pointer may be
    // passed.
    if (doc != nullptr && doc->docWindow == window) return true;
  }
  return false;
}

// Numbers run from 1 in title order, so registering or removing a document can renumber the
// others; don't keep a number across such a change.
WindowRef GetDocumentWindow(SInt16 n) {
  if (n < 1 || n > Count(gMenuState.documents)) return nullptr;
  const DocWinInfo* doc = Entry(gMenuState.documents, SInt16(n - 1));
  return doc == nullptr ? nullptr : static_cast<WindowRef>(doc->docWindow);
}

Handle CopyDocumentList() {
  if (Count(gMenuState.documents) == 0) return nullptr;
  // HandToHand replaces the handle in this variable with a duplicate, leaving the registry's own
  // list as it was. The caller owns the result and must dispose of it; the records it points to
  // are shared, not copied.
  Handle copy = gMenuState.documents;
  return HandToHand(&copy) == noErr ? copy : nullptr;
}

void ListDocumentUniqueIDs() {
  LogMessage(kLogClassProgress, "WindowsM:ListDocumentUniqueIDs: List of open documents follows. ");
  for (SInt16 i = 0; i < Count(gMenuState.documents); ++i) {
    const DocWinInfo* doc = Entry(gMenuState.documents, i);
    if (doc == nullptr) continue;
    // The name has to be handed over first, since the message below picks it up as ^v1. The
    // numbers are passed as volume, directory and unique ID, and the text prints them in reverse.
    LogUniStrings(&doc->docName, nullptr, nullptr);
    LogMessage(kLogClassProgress, "   document '^v1', unique ID = ^3, dir ID = ^2, vRef = ^1", doc->docVRefNum,
               doc->docDirID, doc->uniqueID);
  }
}

void AddLogWindowMenuEntry(DocWinInfo* doc) { Append(gMenuState.logWindows, doc); }
void RemoveLogWindowMenuEntry(DocWinInfo* doc) { Remove(gMenuState.logWindows, doc); }
SInt16 CountLogWindows() { return Count(gMenuState.logWindows); }

// ---- the Window menu ------------------------------------------------------------

void InitWindowMenu(MenuRef windowMenu) {
  // Clears the whole state, including the menu, so it must come before the assignments. Windows
  // registered earlier are forgotten.
  ResetWindowRegistry();
  gMenuState.menu = windowMenu;
  // Counted before any window is appended, so it covers just the menu's own items.
  gMenuState.fixedCount = windowMenu == nullptr ? 0 : SInt16(CountMenuItems(windowMenu));
  gMenuState.documents = NewHandle(0);
  gMenuState.logWindows = NewHandle(0);
  gMenuState.markedItem = 0;
  gMenuState.logBase = SInt16(gMenuState.fixedCount + 1);
}

void AddMainLogMenuItem() {
  if (gMenuState.menu == nullptr || GetPrefsFolderPath().empty()) return;
  const std::string logPath = GetPrefsFolderPath() + "/talvane.log";
  if (access(logPath.c_str(), F_OK) != 0) return;
  Str255 text;
  GetIndString(text, kLogItemStrings, 1);
  // The new item goes in before the last of the menu's own items. With 7 of them it is inserted
  // after item 6 and becomes item 7, the old last item moves to 8, and fixedCount becomes 8.
  // Choosing it then gives 7 - 8 = -1, which SelectWindowMenuEntry takes as the log file.
  const MenuItemIndex after = MenuItemIndex(gMenuState.fixedCount - 1);
  InsertMenuItemText(gMenuState.menu, text, after);
  gMenuState.logFileItem = SInt16(after + 1);
  ++gMenuState.fixedCount;
  // Documents already in the menu have moved down by one, so the separator's position is worked
  // out again.
  gMenuState.logBase = SInt16(gMenuState.fixedCount + Count(gMenuState.documents) + 1);
  if (DocumentWindows().openLog) {
    HFSUniStr255 title;
    PStringToUniStr(text, &title);
    // The item number also serves as the log window's key; SelectWindowMenuEntry passes the same
    // number to find it.
    DocumentWindows().openLog(&title, "talvane.log", gMenuState.logFileItem);
  }
}

// Sorting must come first, as it removes emptied slots and fixes the order that the menu items
// follow. A changed window title reaches the menu only when this runs.
void RebuildWindowMenu() {
  SortList(gMenuState.documents, false);
  SortList(gMenuState.logWindows, true);
  FillWindowMenu();
}

void CheckWindowMenuItem(WindowRef window) {
  MenuRef menu = gMenuState.menu;
  if (menu == nullptr) return;
  // Zero means no item, so a null window or one without a record just takes the old mark away.
  SInt16 item = 0;
  const DocWinInfo* doc = RecordOf(window);
  if (window != nullptr && doc != nullptr) {
    // These numbers must agree with the cases in DoWindowMenu, which opens the same windows.
    switch (doc->windowKind) {
      case kStatusWindowKind: item = 2; break;
      case kWaitingListWindowKind: item = 1; break;
      case kScheduleListWindowKind: item = 3; break;
      case kSystemDiskWindowKind: item = 5; break;
      default: break;
    }
    // The main log window is recognised by its pointer and overrides what the kind gave; the list
    // searches below run only while no item has been found.
    if (DocumentWindows().mainLogWindow && window == DocumentWindows().mainLogWindow()) item = 4;
    for (SInt16 i = 0; item == 0 && i < Count(gMenuState.documents); ++i)
      if (Entry(gMenuState.documents, i) == doc) item = SInt16(gMenuState.fixedCount + i + 1);
    for (SInt16 j = 0; item == 0 && j < Count(gMenuState.logWindows); ++j)
      if (Entry(gMenuState.logWindows, j) == doc) item = SInt16(gMenuState.logBase + j + 1);
  }
  if (item == gMenuState.markedItem) return;
  if (gMenuState.markedItem > 0) CheckMenuItem(menu, MenuItemIndex(gMenuState.markedItem), false);
  if (item > 0) CheckMenuItem(menu, MenuItemIndex(item), true);
  gMenuState.markedItem = item;
}

void DoWindowMenu(MenuItemIndex item) {
  switch (item) {
    case 0: return;
    case 1:
      if (RunController().showWaitingListWindow) RunController().showWaitingListWindow();
      return;
    case 2:
      if (DocumentWindows().showStatusWindow) DocumentWindows().showStatusWindow();
      return;
    case 3:
      if (Companion().showScheduleListWindow) Companion().showScheduleListWindow();
      return;
    case 4:
      if (DocumentWindows().selectLogWindow) DocumentWindows().selectLogWindow();
      return;
    case 5:
      if (Companion().showSystemDiskWindow) Companion().showSystemDiskWindow();
      return;
    default:
      // Items past the five fixed commands are resolved by their distance from fixedCount, so this
      // keeps working after the log-file item has been inserted.
      SelectWindowMenuEntry(SInt16(SInt16(item) - gMenuState.fixedCount));
  }
}

SInt16 WindowMenuFixedCount() { return gMenuState.fixedCount; }

void ResetWindowRegistry() {
  // Frees the lists only; the records and their windows belong to others and stay as they are.
  if (gMenuState.documents) DisposeHandle(gMenuState.documents);
  if (gMenuState.logWindows) DisposeHandle(gMenuState.logWindows);
  gMenuState = WindowMenuState{};
}
