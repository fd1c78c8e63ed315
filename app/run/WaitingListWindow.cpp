/*
 * Shows the queue of documents waiting to run in a list window, and runs a modal dialog that adds
 * open documents to that queue. The window's rows hold only document IDs: user actions change the
 * queue itself, then SyncWaitingListWindow refills the list from WaitingList() and redraws. Window
 * state lives in gWL and dialog state in gQueueList and gQueueDialog; functions that need a list
 * return early or skip it when it is null. CreateWaitingListWindow has to run before the window's
 * event handlers, and DisposeWaitingListWindow resets the state so that the window can be created
 * again.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DocDefaults.h"
#include "DocWinInfo.h"
#include "HFSUniUtils.h"
#include "Icons.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "RunControl.h"
#include "RunWindows.h"
#include "ToolkitDefinitions.h"

// Entries of this table can be null, so they are tested before being called; a new use of an entry
// needs the same test.
RunWindowServices& RunWindowServicesRef();

namespace {

// These index gWL.buttons. The window's control IDs run one higher, so kMoveDown = 2 is the
// control with ID 3.
enum : SInt16 { kRemove = 0, kMoveUp = 1, kMoveDown = 2 };
constexpr Rect kListFrame{28, 12, 204, 340};
constexpr Rect kHeading{8, 12, 24, 276};
constexpr SInt16 kRowHeight = 20;
constexpr char kDeleteKey = 8;

// The list and window are owned here along with the record, which the window also refers to
// through its RefCon.
struct WaitingListWindowState {
  WindowRef window = nullptr;
  DocWinInfo* record = nullptr;
  ListHandle list = nullptr;
  ControlRef buttons[3] = {};
  Boolean active = false;
  // Cached by UpdateWaitingListButtons and read by WaitingListControlClick, so each change of
  // selection must be followed by that update.
  Boolean hasSelection = false;
};
WaitingListWindowState gWL;

// The queue-documents dialog's list while it is up.
ListHandle gQueueList = nullptr;

// Returns 0 for a cell that is empty or holds data of another size; LGetCell puts the number of
// bytes it delivered into length. FindListedDocument treats 0 as no document.
UInt32 CellID(ListHandle list, SInt16 row) {
  UInt32 id = 0;
  SInt16 length = sizeof id;
  LGetCell(&id, &length, Cell{row, 0}, list);
  return length == sizeof id ? id : 0;
}

// Dialog cells hold a zero-based document index instead of an ID. Since 0 is a valid index here,
// -1 marks an unusable cell.
SInt32 CellIndex(ListHandle list, SInt16 row) {
  SInt32 index = -1;
  SInt16 length = sizeof index;
  LGetCell(&index, &length, Cell{row, 0}, list);
  return length == sizeof index ? index : -1;
}

SInt16 RowCount(ListHandle list) {
  ListBounds bounds;
  GetListDataBounds(list, &bounds);
  return bounds.bottom;
}

// Looking the document up by ID at each use means a row can outlive its document: the lookup gives
// null where a stored pointer would dangle.
DocWinInfo* FindListedDocument(UInt32 id) { return id != 0 ? FindRunDocument(id) : nullptr; }

void DrawName(const HFSUniStr255& name, SInt16 left, SInt16 right, SInt16 baseline) {
  // A name has at most 255 UTF-16 units and a unit needs at most 3 bytes in UTF-8, so 765 bytes is
  // the longest result and the buffer holds it.
  char text[768];
  const ByteCount n = UniStrToUTF8Bytes(&name, text, sizeof text);
  MoveTo(left, baseline);
  (void)right;
  DrawText(text, 0, static_cast<SInt16>(n));
}

// Fills the cell, draws the icon 2 pixels from its left and 4 from its top,
// and the name after it.
void DrawDocumentCell(const DocWinInfo* doc, bool selected, const Rect& cell, OSType iconType) {
  if (selected) {
    const RGBColor highlight{0x3000, 0x6000, 0xC000};
    RGBForeColor(&highlight);
    PaintRect(&cell);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
  } else {
    EraseRect(&cell);
  }
  // An iconType of 0 asks for the icon of the document's file, another value for a registered icon
  // of that type. The first FSMakeFSSpec call, without a name, tests the folder before the name is
  // converted and the file itself is looked up.
  IconRef icon = nullptr;
  FSSpec file{};
  if (iconType == 0 && FSMakeFSSpec(doc->docVRefNum, doc->docDirID, nullptr, &file) == noErr) {
    // the document's own file
    SInt16 label = 0;
    Str255 name;
    UniStrToUTF8PString(&doc->docName, name);
    if (FSMakeFSSpec(doc->docVRefNum, doc->docDirID, name, &file) != noErr ||
        GetIconRefFromFile(&file, &icon, &label) != noErr)
      icon = nullptr;
  } else if (iconType != 0) {
    (void)GetIconRef(0, FourCC("Krev"), iconType, &icon);
  }
  // A missing file or an unregistered icon ends up here, so the row still gets a generic document
  // icon.
  if (icon == nullptr) (void)GetIconRef(0, kSystemIconsCreator, kGenericDocumentIcon, &icon);
  // A 16 by 16 box whose bottom edge meets that of a 20-pixel row: a cell with top 49 gives 53 to
  // 69. The name starts 4 pixels right of the box.
  const Rect iconBox{static_cast<SInt16>(cell.top + 4), static_cast<SInt16>(cell.left + 2),
                     static_cast<SInt16>(cell.top + 20), static_cast<SInt16>(cell.left + 18)};
  if (icon != nullptr) {
    (void)PlotIconRef(&iconBox, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, icon);
    (void)ReleaseIconRef(icon);
  }
  DrawName(doc->docName, static_cast<SInt16>(iconBox.right + 4), static_cast<SInt16>(cell.right - 2),
           static_cast<SInt16>(cell.top + 15));
  // The foreground colour belongs to the port, so without this reset whatever is drawn after a
  // selected row would come out white.
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

void WaitingCellProc(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16, SInt16,
                     ListHandle list) {
  if (message != lDrawMsg && message != lHiliteMsg) return;
  const DocWinInfo* doc = FindListedDocument(CellID(list, cell.v));
  if (doc == nullptr) return;  // closed: nothing drawn
  DrawDocumentCell(doc, selected, *cellRect, 0);
}

void QueueCellProc(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16, SInt16,
                   ListHandle list) {
  if (message != lDrawMsg && message != lHiliteMsg) return;
  const SInt32 index = CellIndex(list, cell.v);
  const DocWinInfo* doc = index >= 0 && RunWindowServicesRef().documentAt != nullptr
                              ? RunWindowServicesRef().documentAt(static_cast<SInt16>(index + 1))
                              : nullptr;
  // The document list can be shorter than when the row was filled, so a row without a document is
  // blanked.
  if (doc == nullptr) {
    EraseRect(cellRect);
    return;
  }
  DrawDocumentCell(doc, selected, *cellRect, FourCC("Tlvd"));
}

ListHandle MakeList(WindowRef window, Rect frame, ListDefProcPtr proc) {
  // The view sits inside the frame and leaves 15 pixels at the right for the vertical scroll bar.
  // For kListFrame (top 28, left 12, bottom 204, right 340) it is 29, 13, 202, 323. Click tests
  // add the 15 back.
  const Rect view{static_cast<SInt16>(frame.top + 1), static_cast<SInt16>(frame.left + 1),
                  static_cast<SInt16>(frame.bottom - 2), static_cast<SInt16>(frame.right - 2 - 15)};
  // One column and no rows; the callers add rows later. The cell width of 0 passed below lets the
  // List Manager fit the column to the view.
  const ListBounds bounds{0, 0, 0, 1};
  const ListDefSpec spec{kListDefUserProcType, proc};
  ListHandle list = nullptr;
  if (CreateCustomList(&view, &bounds, Point{kRowHeight, 0}, &spec, window, true, false, false, true, &list) !=
      noErr)
    return nullptr;
  return list;
}

// LGetSelect finds the next selected cell at or after the given one, so the row is stepped past
// each hit. The result is in ascending order, which MoveSelected and the dialog's row removal
// depend on.
std::vector<SInt16> SelectedRows(ListHandle list) {
  std::vector<SInt16> rows;
  Cell cell{0, 0};
  while (LGetSelect(true, &cell, list)) {
    rows.push_back(cell.v);
    ++cell.v;
  }
  return rows;
}

void DrawHeading() {
  Handle text = GetResource(FourCC("TEXT"), kWaitingListHeadingTEXT);
  if (text == nullptr) return;
  TextFont(0);
  TextSize(12);
  MoveTo(kHeading.left, static_cast<SInt16>(kHeading.bottom - 4));
  // DrawText gets the raw pointer inside the handle, so the block must not move while it is drawn.
  // The length is capped at 255 bytes.
  HLock(text);
  DrawText(*text, 0, static_cast<SInt16>(std::min<Size>(GetHandleSize(text), 255)));
  HUnlock(text);
}

}  // namespace

// --- the waiting-list window ------------------------------------------------------

void CreateWaitingListWindow() {
  if (gWL.window != nullptr) return;
  WindowDefinition def;
  if (!FindDialogDefinition(kWaitingListWindowID, &def) || CreateWindowFromDefinition(def, &gWL.window) != noErr) {
    gWL.window = nullptr;
    return;
  }
  gWL.record = NewDocWinInfoRecord();
  if (gWL.record != nullptr) {
    gWL.record->windowKind = kWaitingListWindowKind;
    gWL.record->docName.length = 0;
    SetWindowRefConPtr(gWL.window, gWL.record);
  }
  SetWindowKind(gWL.window, 11);
  for (SInt16 i = 0; i < 3; ++i) {
    const ControlID id{FourCC("WLst"), i + 1};
    (void)GetControlByID(gWL.window, &id, &gWL.buttons[i]);
  }
  gWL.list = MakeList(gWL.window, kListFrame, WaitingCellProc);
  SyncWaitingListWindow();
  // A stored top below 20 or a left of 0 does not count as a saved position, and the window then
  // stays where its definition put it.
  if (const PrefsRecord* prefs = GetPrefsRecord();
      prefs != nullptr && prefs->pWaitingListTop >= 20 && prefs->pWaitingListLeft != 0)
    MoveWindow(gWL.window, prefs->pWaitingListLeft, prefs->pWaitingListTop, false);
  ClearCopyJobQueue();
}

WindowRef WaitingListWindow() { return gWL.window; }
ListHandle WaitingListList() { return gWL.list; }

void ShowWaitingListWindow(Boolean show) {
  if (gWL.window == nullptr) return;
  if (show) ShowWindow(gWL.window);  // not selected
  else HideWindow(gWL.window);
}

// Rebuilds every row in queue order, so a row number is also a position in the queue. Selection is
// carried over by ID: with 7, 9, 12 listed and 9 selected, removing 7 leaves 9 selected, now in
// row 0.
void SyncWaitingListWindow() {
  if (gWL.list == nullptr) return;
  std::vector<UInt32> selected;
  for (SInt16 row : SelectedRows(gWL.list)) selected.push_back(CellID(gWL.list, row));
  // Drawing is off while rows are replaced, so the half-filled list never shows; WaitingListUpdate
  // at the end paints it once.
  LSetDrawingMode(false, gWL.list);
  // A count of 0 tells LDelRow to delete all rows.
  LDelRow(0, 0, gWL.list);
  const std::deque<WaitingDocument>& waiting = WaitingList();
  if (!waiting.empty()) (void)LAddRow(static_cast<SInt16>(waiting.size()), 0, gWL.list);
  for (size_t row = 0; row < waiting.size(); ++row) {
    const Cell cell{static_cast<SInt16>(row), 0};
    LSetCell(&waiting[row].uniqueID, sizeof(UInt32), cell, gWL.list);
    if (std::find(selected.begin(), selected.end(), waiting[row].uniqueID) != selected.end())
      LSetSelect(true, cell, gWL.list);
  }
  LSetDrawingMode(true, gWL.list);
  UpdateWaitingListButtons();
  WaitingListUpdate(gWL.window);
}

void UpdateWaitingListButtons() {
  if (gWL.list == nullptr) return;
  Cell cell{0, 0};
  gWL.hasSelection = LGetSelect(true, &cell, gWL.list);
  for (ControlRef button : gWL.buttons) {
    if (button == nullptr) continue;
    if (gWL.hasSelection) (void)EnableControl(button);
    else (void)DisableControl(button);
  }
}

void ClearQueuedState(UInt32 uniqueID, Boolean enableStart) { ClearDocumentQueuedState(uniqueID, enableStart); }

// True means the document may close. One that is not queued needs no question; otherwise only item
// 1 agrees and takes it off the queue. If the alert cannot be created the answer is false and the
// document stays queued.
Boolean ConfirmDequeueOnClose(DocWinInfo* doc) {
  if (doc == nullptr || DocumentIsQueued(doc->uniqueID) < 0) return true;
  Str255 name, empty{};
  UniStrToUTF8PString(&doc->docName, name);
  ParamText(name, empty, empty, empty);
  bool close = false;
  if (DialogRef alert = GetNewDialog(kDequeueAlertDLOG, nullptr, reinterpret_cast<WindowRef>(-1))) {
    (void)SetDialogDefaultItem(alert, 1);
    (void)SetDialogCancelItem(alert, 2);
    (void)RepositionWindow(GetDialogWindow(alert), nullptr, kWindowCenterOnMainScreen);
    ShowWindow(GetDialogWindow(alert));
    DialogItemIndex item = 0;
    // An item of 0 means ModalDialog came back without a choice; it ends the loop and counts as a
    // refusal.
    do {
      ModalDialog(RunWindowServicesRef().modalFilter, &item);
    } while (item != 1 && item != 2 && item != 0);
    DisposeDialog(alert);
    close = item == 1;
  }
  if (close) RemoveQueuedDocument(doc->uniqueID);
  UpdateWaitingListButtons();
  return close;
}

void RemoveSelectedDocuments() {
  if (gWL.list == nullptr) return;
  // The IDs are gathered before anything is removed, because row numbers shift as the queue
  // shrinks while IDs do not.
  std::vector<UInt32> ids;
  for (SInt16 row : SelectedRows(gWL.list)) ids.push_back(CellID(gWL.list, row));
  for (UInt32 id : ids) RemoveQueuedDocument(id);
  SyncWaitingListWindow();
}

namespace {

// Moves only the first selected row, and does nothing when it would leave the list. With rows 2
// and 4 selected, moving up sends row 2 to row 1, and row 1 alone is selected afterwards.
void MoveSelected(SInt16 delta) {
  if (gWL.list == nullptr) return;
  const std::vector<SInt16> rows = SelectedRows(gWL.list);
  if (rows.empty()) return;
  const SInt16 row = rows.front();
  const SInt16 other = static_cast<SInt16>(row + delta);
  if (other < 0 || other >= RowCount(gWL.list)) return;
  // The sync below restores selection by ID, so rows left selected here would all come back
  // selected.
  for (SInt16 r : rows) LSetSelect(false, Cell{r, 0}, gWL.list);
  MoveQueuedDocument(row, delta);
  SyncWaitingListWindow();
  LSetSelect(true, Cell{other, 0}, gWL.list);
  // The sync ran with nothing selected and disabled the buttons. Without this second update the
  // next click on Move Up or Move Down would be ignored.
  UpdateWaitingListButtons();
}

}  // namespace

void MoveSelectedUp() { MoveSelected(-1); }
void MoveSelectedDown() { MoveSelected(1); }

void WaitingListControlClick(WindowRef, ControlRef control, ControlPartCode, Point where) {
  if (!gWL.hasSelection || control == nullptr) return;
  // No part is returned when the mouse is released outside the button, which cancels the click.
  if (TrackControl(control, where, nullptr) == kControlNoPart) return;
  if (control == gWL.buttons[kRemove]) RemoveSelectedDocuments();
  else if (control == gWL.buttons[kMoveUp]) MoveSelectedUp();
  else if (control == gWL.buttons[kMoveDown]) MoveSelectedDown();
}

void WaitingListContentClick(WindowRef, Point where, UInt16 modifiers) {
  if (gWL.list == nullptr) return;
  Rect view;
  GetListViewBounds(gWL.list, &view);
  view.right = static_cast<SInt16>(view.right + 15);  // and its scroll bar
  if (where.v < view.top || where.v >= view.bottom || where.h < view.left || where.h >= view.right) return;
  // A Command-click leaves the selection alone and never reaches LClick.
  if ((modifiers & cmdKey) != 0) {
    // The row under the point gives the document whose folders pop up.
    for (SInt16 row = 0; row < RowCount(gWL.list); ++row) {
      Rect cell;
      if (!LRect(&cell, Cell{row, 0}, gWL.list)) continue;
      // A 3-pixel margin inside each cell does not count: a cell from 49 to 69 responds to 52
      // through 65.
      if (where.v < cell.top + 3 || where.v >= cell.bottom - 3 || where.h < cell.left + 3 ||
          where.h >= cell.right - 3)
        continue;
      DocWinInfo* doc = FindListedDocument(CellID(gWL.list, row));
      if (doc != nullptr && RunWindowServicesRef().popUpFolderPath != nullptr) {
        // LocalToGlobal works on the current port, so the window's port is set around the
        // conversion and the earlier one restored.
        Point global = where;
        GrafPtr saved;
        GetPort(&saved);
        SetPort(gWL.window);
        LocalToGlobal(&global);
        SetPort(saved);
        RunWindowServicesRef().popUpFolderPath(doc, global);
      }
      break;
    }
    return;
  }
  // LClick tracks selection and scrolling itself and returns true for a double-click, which opens
  // the document in the last clicked cell.
  if (LClick(where, modifiers, gWL.list)) {
    const Cell last = LLastClick(gWL.list);
    if (DocWinInfo* doc = FindListedDocument(CellID(gWL.list, last.v));
        doc != nullptr && RunWindowServicesRef().openDocument != nullptr)
      RunWindowServicesRef().openDocument(doc);
  }
  UpdateWaitingListButtons();
}

void WaitingListKeyDown(WindowRef, char charCode, UInt16) {
  if (charCode == kDeleteKey) RemoveSelectedDocuments();
  else SysBeep(5);
}

void WaitingListUpdate(WindowRef window) {
  GrafPtr saved;
  GetPort(&saved);
  SetPort(window);
  // The whole window is drawn again: its buttons, heading and list.
  ClearWindowDisplayList(window);
  DrawControls(window);
  DrawHeading();
  // The erased area reaches 3 pixels beyond the frame on each side, so it must be cleared before
  // the frame and list are drawn.
  Rect ring = kListFrame;
  ring.top = static_cast<SInt16>(ring.top - 3);
  ring.left = static_cast<SInt16>(ring.left - 3);
  ring.bottom = static_cast<SInt16>(ring.bottom + 3);
  ring.right = static_cast<SInt16>(ring.right + 3);
  EraseRect(&ring);
  FrameRect(&kListFrame);
  if (gWL.list != nullptr) LUpdate(nullptr, gWL.list);
  SetPort(saved);
}

// Activation is separate from enabling: a button disabled for lack of a selection stays disabled
// when the window becomes active.
void WaitingListActivate(WindowRef, Boolean active) {
  gWL.active = active;
  for (ControlRef button : gWL.buttons) {
    if (button == nullptr) continue;
    if (active) (void)ActivateControl(button);
    else (void)DeactivateControl(button);
  }
}

void WaitingListMoved(WindowRef window) {
  Rect bounds;
  (void)GetWindowBounds(window, kWindowContentRgn, &bounds);
  PrefsRecord* prefs = GetPrefsRecord();
  // Preferences are marked changed only for a real move. The content bounds are stored because
  // MoveWindow, used at creation, also places the content area.
  if (prefs == nullptr || (prefs->pWaitingListTop == bounds.top && prefs->pWaitingListLeft == bounds.left))
    return;
  prefs->pWaitingListTop = bounds.top;
  prefs->pWaitingListLeft = bounds.left;
  gPrefsChanged = true;
}

void DisposeWaitingListWindow() {
  // The list goes before the window that holds its scroll bar, and the record after the window
  // that refers to it.
  if (gWL.list != nullptr) LDispose(gWL.list);
  if (gWL.window != nullptr) DisposeWindow(gWL.window);
  if (gWL.record != nullptr) DisposeDocWinInfoRecord(gWL.record);
  gWL = WaitingListWindowState{};
}

// --- the queue-documents dialog -----------------------------------------------------

SInt16 QueueDocumentsCandidates(SInt16* indexes, SInt16 room) {
  // Counts the documents that are neither running nor queued. documentAt numbers from 1 and the
  // stored indexes from 0: of four documents with the second running and the third queued, the
  // result is 2 with indexes 0 and 3.
  SInt16 count = 0;
  if (RunWindowServicesRef().documentAt == nullptr) return 0;
  for (SInt16 n = 1;; ++n) {
    const DocWinInfo* doc = RunWindowServicesRef().documentAt(n);
    if (doc == nullptr) break;
    if (doc->uniqueID == RunningUniqueID() || DocumentIsQueued(doc->uniqueID) >= 0) continue;
    // Counting goes on past the room given, so the result can exceed the entries written and the
    // caller must clamp it.
    if (count < room) indexes[count] = static_cast<SInt16>(n - 1);
    ++count;
  }
  return count;
}

ListHandle QueueDocumentsDialogList() { return gQueueList; }

namespace {

DialogRef gQueueDialog = nullptr;

// Item 4: the list in its frame.
void DrawQueueListItem(DialogRef dialog, DialogItemIndex item) {
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(GetDialogWindow(dialog));
  FrameRect(&box);
  if (gQueueList != nullptr) LUpdate(nullptr, gQueueList);
  SetPort(saved);
}

// Returning true makes ModalDialog report itemHit. Delete acts as item 3; a click in the list or
// its scroll bar is handled here and reported as item 4, which the dialog loop ignores.
Boolean QueueFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (event->what == keyDown && static_cast<char>(event->message & 0xFF) == kDeleteKey) {
    *itemHit = 3;
    return true;
  }
  if (event->what == mouseDown && gQueueList != nullptr) {
    // A copy is converted to local coordinates, because the filters called below still need the
    // event's global point.
    Point where = event->where;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(GetDialogWindow(dialog));
    GlobalToLocal(&where);
    SetPort(saved);
    Rect view;
    GetListViewBounds(gQueueList, &view);
    if (where.v >= view.top && where.v < view.bottom && where.h >= view.left && where.h < view.right + 15) {
      (void)LClick(where, event->modifiers, gQueueList);
      *itemHit = 4;
      return true;
    }
  }
  return RunWindowServicesRef().modalFilter != nullptr ? RunWindowServicesRef().modalFilter(dialog, event, itemHit)
                                                       : StdFilterProc(dialog, event, itemHit);
}

}  // namespace

void QueueDocumentsDialog() {
  gQueueDialog = GetNewDialog(kQueueDocumentsDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (gQueueDialog == nullptr) return;
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(gQueueDialog, 4, &type, &handle, &box);
  const Rect frame{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                   static_cast<SInt16>(box.bottom), static_cast<SInt16>(box.right)};
  gQueueList = MakeList(GetDialogWindow(gQueueDialog), frame, QueueCellProc);
  SInt16 indexes[512];
  // Limits the count to what the array holds; further documents are not offered.
  const SInt16 count = std::min<SInt16>(QueueDocumentsCandidates(indexes, 512), 512);
  if (gQueueList != nullptr && count > 0) {
    (void)LAddRow(count, 0, gQueueList);
    for (SInt16 row = 0; row < count; ++row) {
      const SInt32 index = indexes[row];
      LSetCell(&index, sizeof index, Cell{row, 0}, gQueueList);
    }
  }
  // Installed once the rows are in place, so DrawDialog paints the filled list through this item.
  SetDialogItem(gQueueDialog, 4, kUserDialogItem, reinterpret_cast<Handle>(&DrawQueueListItem), nullptr);
  ControlRef option = nullptr;
  (void)GetDialogItemAsControl(gQueueDialog, 6, &option);
  UInt8 optionByte = 0;
  (void)SetDialogDefaultItem(gQueueDialog, 1);
  (void)SetDialogCancelItem(gQueueDialog, 2);
  if (RunWindowServicesRef().showDialogAtSavedPosition != nullptr)
    RunWindowServicesRef().showDialogAtSavedPosition(gQueueDialog, FourCC("STal"));
  else {
    (void)RepositionWindow(GetDialogWindow(gQueueDialog), nullptr, kWindowCenterOnMainScreen);
    ShowWindow(GetDialogWindow(gQueueDialog));
  }
  DrawDialog(gQueueDialog);
  for (;;) {
    DialogItemIndex item = 0;
    ModalDialog(QueueFilter, &item);
    if (item == 0 || item == 2) break;
    if (item == 1) {
      // Every row still listed is queued, selected or not; documents are left out by removing
      // their rows with item 3. The queue is checked again so that a document is not added twice.
      const SInt16 rows = gQueueList != nullptr ? RowCount(gQueueList) : 0;
      for (SInt16 row = 0; row < rows; ++row) {
        const SInt32 index = CellIndex(gQueueList, row);
        const DocWinInfo* doc = index >= 0 && RunWindowServicesRef().documentAt != nullptr
                                    ? RunWindowServicesRef().documentAt(static_cast<SInt16>(index + 1))
                                    : nullptr;
        if (doc != nullptr && DocumentIsQueued(doc->uniqueID) < 0) QueueDocument(doc->uniqueID, optionByte, 0);
      }
      gPrefsChanged = true;
      break;
    }
    if (item == 3 && gQueueList != nullptr) {
      const std::vector<SInt16> rows = SelectedRows(gQueueList);
      // Deleting from the bottom up keeps the remaining numbers valid: with rows 1 and 3 selected,
      // removing 1 first would turn row 3 into row 2.
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) LDelRow(1, *it, gQueueList);
      LUpdate(nullptr, gQueueList);
    }
    if (item == 6 && option != nullptr) {
      // The option starts off, and its value when item 1 is chosen applies to every document
      // queued then.
      optionByte = optionByte != 0 ? 0 : 1;
      SetControlValue(option, optionByte);
    }
  }
  if (RunWindowServicesRef().saveDialogPosition != nullptr)
    RunWindowServicesRef().saveDialogPosition(gQueueDialog, FourCC("STal"));
  // The list is disposed of while its dialog window still exists, and the pointer is cleared
  // because QueueDocumentsDialogList hands it out.
  if (gQueueList != nullptr) LDispose(gQueueList);
  gQueueList = nullptr;
  DisposeDialog(gQueueDialog);
  gQueueDialog = nullptr;
}
