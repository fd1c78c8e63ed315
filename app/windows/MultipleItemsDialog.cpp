// The multiple-items dialog and the checks of its list.
#include "MultipleItemsDialog.h"

#include <cstring>
#include <string>

#include "CarbonEvents.h"
#include "DataBrowser.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "DocWindowServices.h"
#include "DragSupport.h"
#include "DrawingUtils.h"
#include "Navigation.h"
#include "Aliases.h"
#include "Files.h"
#include "FolderPath.h"
#include "HFSUniDraw.h"
#include "HFSUniUtils.h"
#include "IBCarbonRuntime.h"
#include "MacMemory.h"
#include "MainWindow.h"
#include "MultipleItems.h"
#include "PathPopUps.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TextUtils.h"
#include "ToolboxFiles.h"
#include "Utility.h"
#include "VolumeID.h"
#include "WindowPositions.h"

namespace {

// Lets the user edit a document's list of A/B pairs in a modal dialog, then checks the list and
// hands it to the document. GetMultipleItems works on a duplicate, so a cancelled dialog leaves
// the document's list alone; each change made by button, click, chooser or drop goes into that
// duplicate. OK runs CheckAllMultipleItems, and the loop ends only when it passes; the list then
// replaces the document's, and SetFoldersAandB copies the first pair into folders A and B. The
// list's callbacks take no pointer to the state, so gState gives it to them, and it is null
// outside the dialog.
MultipleItemsState* gState = nullptr;

// What the checks need to know of an item on disk. Two items are the same only when both volume
// and nodeID agree, since node IDs are unique within one volume only.
struct Item {
  FSVolumeRefNum volume = 0;
  UInt32 nodeID = 0;
  bool isFolder = false;
  HFSUniStr255 name{};
};

// A side other than 1 gives B, so callers that take a side from outside, such as SetPairSide and
// SelectObject, reject values other than 1 and 2 first.
FolderSpec& Side(MultipleItemPair* pair, SInt16 side) { return side == 1 ? pair->sideA : pair->sideB; }

// Looks the item up again from its stored path, volume ID and volume creation date, not from a
// saved FSRef, so a pair kept from an earlier session can be found. A side without a path fails at
// once, and the ref may be used only when the result is true.
bool Resolve(const FolderSpec& spec, FSRef* ref) {
  UInt32 dirID = 0;
  FSVolumeRefNum vRef = 0;
  return spec.pathH != nullptr &&
         FindUniDirectory(reinterpret_cast<FolderPathHandle>(spec.pathH), spec.VolumeID, spec.VolumeCreateDate, &dirID,
                          &vRef, ref);
}

OSErr ReadItem(const FSRef* ref, Item* item) {
  FSCatalogInfo info{};
  const OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID, &info,
                                     &item->name, nullptr, nullptr);
  if (err != noErr) return err;
  item->volume = info.volume;
  item->nodeID = info.nodeID;
  item->isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  return noErr;
}

// The not-found message of a side by its kind bits: folder texts unless the
// side is known to be a file.
void ShowNotFound(const MultipleItemPair* pair, SInt16 side, UInt32 index) {
  // The choice gives 10 for a folder A, 11 for a folder B, 12 for a file A and 13 for a file B. A
  // side with neither kind bit set counts as a folder. The index counts from 0 and the message
  // from 1, hence the + 1.
  const bool file = side == 1 ? (pair->pairFlags & kPairAFile) != 0 : (pair->pairFlags & kPairBFile) != 0;
  const SInt16 message = side == 1 ? (file ? 12 : 10) : (file ? 13 : 11);
  const FolderSpec& spec = side == 1 ? pair->sideA : pair->sideB;
  ShowMIErrorStr(message, 14, &spec.Name, index + 1, nullptr, 0);
}

// X (of pair j) lies in Y (of pair i)?
bool CheckItemWithin(const FSRef* x, const Item& xItem, UInt32 j, const Item& yItem, UInt32 i) {
  // A file X is passed without a look, so only folders are reported as equal to Y or as lying
  // within it.
  if (!xItem.isFolder) return true;
  if (xItem.volume == yItem.volume && xItem.nodeID == yItem.nodeID) {
    ShowMIErrorStr(4, 5, &xItem.name, j + 1, &yItem.name, i + 1);
    return false;
  }
  FSRef current = *x;
  UInt32 nodeID = xItem.nodeID;
  // Directory 2 is the root of a volume. The root itself is still compared, as the parent of a
  // top-level folder, before the loop ends; a Y that is a whole volume therefore matches every
  // folder below it.
  while (nodeID != 2) {
    FSRef parent{};
    FSCatalogInfo info{};
    // When the parent can't be read the walk ends and X counts as not lying within Y; the two
    // reads in this loop behave alike here.
    if (FSGetCatalogInfo(&current, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) != noErr) {
      LogMessage(kLogClassError, "MultipleItems:CheckItemWithin: ERROR ^1 from 'FSGetCatalogInfo' trying to get parent of a folder.",
                 SInt32(fnfErr));
      return true;
    }
    FSCatalogInfo parentInfo{};
    if (FSGetCatalogInfo(&parent, kFSCatInfoNodeID | kFSCatInfoVolume, &parentInfo, nullptr, nullptr, nullptr) != noErr)
      return true;
    if (parentInfo.volume == yItem.volume && parentInfo.nodeID == yItem.nodeID) {
      ShowMIErrorStr(6, 7, &xItem.name, j + 1, &yItem.name, i + 1);
      return false;
    }
    // The parent becomes the folder to look at. With X at /a/b/c and Y at /a, the first round
    // compares b, the second compares a and reports the overlap.
    current = parent;
    nodeID = parentInfo.nodeID;
  }
  return true;
}

// Tests pair i against every other pair, but only for the other pair's items lying within this
// one's. The opposite direction is covered when CheckAllMultipleItems comes to the other pair,
// provided that one is a pair of folders too.
bool CheckPairAgainstOthers(Handle list, UInt32 i, const FSRef refs[2], const Item items[2]) {
  // A pair whose two sides are one and the same item is refused before the other pairs are looked
  // at.
  if (items[0].volume == items[1].volume && items[0].nodeID == items[1].nodeID) {
    ShowMIErrorStr(8, 9, &items[0].name, i + 1, &items[1].name, 0);
    return false;
  }
  const UInt32 count = MultipleItemsPairCount(list);
  for (UInt32 j = 0; j < count; ++j) {
    if (j == i) continue;
    MultipleItemPair* q = GetMultipleItemPair(list, j);
    FSRef qRefs[2];
    Item qItems[2];
    bool ok[2];
    // An item of the other pair that can't be found or read is left out of the comparison by its
    // ok flag; its Item and FSRef are then not used.
    for (int k = 0; k < 2; ++k)
      ok[k] = Resolve(Side(q, SInt16(k + 1)), &qRefs[k]) && ReadItem(&qRefs[k], &qItems[k]) == noErr;
    // Q's A within P's A, Q's B within P's A, Q's A within P's B, Q's B within P's B.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        if (ok[x] && !CheckItemWithin(&qRefs[x], qItems[x], j, items[y], i)) return false;
  }
  return true;
}

// ---- the dialog window ----
ControlRef ControlOf(WindowRef window, SInt32 id) {
  const ControlID cid{kMultipleItemsSignature, id};
  ControlRef control = nullptr;
  return GetControlByID(window, &cid, &control) == noErr ? control : nullptr;
}

// The row is known to the list by its item ID only. The callbacks search the pairs for that ID to
// get back to the record, so the record must carry its ID before the row is added.
void AddRow(MultipleItemsState* s, UInt32 itemID) {
  ControlRef list = ControlOf(s->window, kMultipleItemsListID);
  if (list) (void)AddDataBrowserItems(list, kDataBrowserNoItem, 1, &itemID, 0);
}

// Gives both sides of a new pair a text to show until SetPairSide stores a real item's name. Only
// the names are set; pathH stays null, so Resolve fails and the checks refuse a side that was
// never chosen.
void SetPlaceholders(MultipleItemPair* pair) {
  Str255 text;
  GetIndString(text, kMultipleItemsNames, 2);
  PStringToUniStr(text, &pair->sideA.Name);
  GetIndString(text, kMultipleItemsNames, 3);
  PStringToUniStr(text, &pair->sideB.Name);
}

// Adds an empty pair at the end and its row. The list is created on the first call, and the block
// grows by one record when it is full; when memory runs out, memFullErr comes back and the count
// is unchanged.
OSErr AppendPair(MultipleItemsState* s) {
  if (s->list == nullptr) {
    s->list = NewMultipleItems(0);
    if (s->list == nullptr) return memFullErr;
    // IDs start at 1 because 0 is kDataBrowserNoItem, which stands for the list's root and can't
    // name a row.
    MultipleItemsHead(s->list)->nextItemID = 1;
  }
  MultipleItemsHeader* head = MultipleItemsHead(s->list);
  const UInt32 count = head->count;
  // A pair removed earlier leaves its slot within the capacity, and that slot is used before the
  // block grows. With count 2 and capacity 2 the block is resized for 3 records; with count 2 and
  // capacity 3 it is not.
  if (count >= head->capacity) {
    const Size size = Size(sizeof(MultipleItemsHeader) + (count + 1) * sizeof(MultipleItemPair));
    SetHandleSize(s->list, size);
    if (MemError() != noErr) return memFullErr;
    // Resizing may move the block, so the header pointer taken before it can't be used any more
    // and is fetched again.
    head = MultipleItemsHead(s->list);
    std::memset(MultipleItemsPair(s->list, count), 0, sizeof(MultipleItemPair));
    head->capacity = count + 1;
  }
  MultipleItemPair* pair = MultipleItemsPair(s->list, count);
  *pair = MultipleItemPair{};
  // The counter only goes up while the dialog is open, so the ID of a removed row isn't given to a
  // later one.
  pair->itemID = head->nextItemID++;
  SetPlaceholders(pair);
  head->count = count + 1;
  AddRow(s, pair->itemID);
  return noErr;
}

// Asks the list about each pair's row and returns the index of the first selected one. The result
// is UInt32(-1) when nothing is selected or the list control is missing, and callers must test for
// it before using it as an index.
UInt32 SelectedIndex(MultipleItemsState* s) {
  ControlRef list = ControlOf(s->window, kMultipleItemsListID);
  const UInt32 count = MultipleItemsPairCount(s->list);
  for (UInt32 i = 0; list && i < count; ++i)
    if (IsDataBrowserItemSelected(list, GetMultipleItemPair(s->list, i)->itemID)) return i;
  return UInt32(-1);
}

void RemoveSelectedPair(MultipleItemsState* s) {
  const UInt32 index = SelectedIndex(s);
  if (index == UInt32(-1)) return;
  MultipleItemsHeader* head = MultipleItemsHead(s->list);
  MultipleItemPair* pair = MultipleItemsPair(s->list, index);
  ControlRef list = ControlOf(s->window, kMultipleItemsListID);
  // The row goes first, while the record still holds its item ID; the memmove below writes another
  // pair over it.
  if (list) (void)RemoveDataBrowserItems(list, kDataBrowserNoItem, 1, &pair->itemID, 0);
  if (pair->sideA.pathH) DisposeHandle(pair->sideA.pathH);
  if (pair->sideB.pathH) DisposeHandle(pair->sideB.pathH);
  // Closes the gap. With 4 pairs and index 1, 4 - 1 - 1 = 2 records move down; for the last pair
  // the size is 0 and nothing moves.
  std::memmove(pair, pair + 1, (head->count - index - 1) * sizeof(MultipleItemPair));
  --head->count;
  // After the move the old last slot still holds the same path handles as the record before it.
  // Clearing it keeps each handle in one record only.
  std::memset(MultipleItemsPair(s->list, head->count), 0, sizeof(MultipleItemPair));
  ControlRef remove = ControlOf(s->window, kMultipleItemsRemoveID);
  // The selected row is gone, so there is nothing to remove until ListNotification sees a new
  // selection and enables the button again.
  if (remove) (void)DisableControl(remove);
}

// Swaps the selected pair with its neighbour. Nothing happens without a selection, or when the
// first pair would go up or the last one down.
void MovePair(MultipleItemsState* s, bool up) {
  const UInt32 index = SelectedIndex(s);
  const UInt32 count = MultipleItemsPairCount(s->list);
  if (index == UInt32(-1) || (up && index == 0) || (!up && index + 1 >= count)) return;
  const UInt32 other = up ? index - 1 : index + 1;
  MultipleItemPair* a = MultipleItemsPair(s->list, index);
  MultipleItemPair* b = MultipleItemsPair(s->list, other);
  // The records change places; each row keeps its item ID.
  const UInt32 idA = a->itemID, idB = b->itemID;
  const MultipleItemPair kept = *a;
  *a = *b;
  *b = kept;
  // The IDs are put back after the swap, so the rows stay in place and show each other's contents.
  // Moving row 2 up leaves the rows in the order 1, 2, but row 1 now shows what row 2 showed.
  a->itemID = idA;
  b->itemID = idB;
  ControlRef list = ControlOf(s->window, kMultipleItemsListID);
  // The moved pair now belongs to the neighbour's row, so the selection follows it there and the
  // same key can be pressed again to move it further.
  if (list) (void)SetDataBrowserSelectedItems(list, 1, &idB, kDataBrowserItemsAssign);
}

// Receives the list's notes on its rows. A double click opens the chooser for the side that
// MultipleItemsMouseDown stored last, and does nothing while that side is still 0; selection
// changes switch the Remove button.
void ListNotification(ControlRef browser, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (gState == nullptr) return;
  if (message == kDataBrowserItemDoubleClicked) {
    const UInt32 count = MultipleItemsPairCount(gState->list);
    for (UInt32 i = 0; i < count; ++i)
      if (GetMultipleItemPair(gState->list, i)->itemID == item && gState->lastClickSide != 0)
        (void)SelectObject(gState, i, gState->lastClickSide);
    return;
  }
  if (message == kDataBrowserItemSelected || message == kDataBrowserItemDeselected ||
      message == kDataBrowserSelectionSetChanged) {
    // The rows are counted anew for every message, because a note that one row was deselected
    // doesn't tell whether another is still selected.
    ItemCount selected = 0;
    (void)GetDataBrowserItemCount(browser, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    ControlRef remove = ControlOf(gState->window, kMultipleItemsRemoveID);
    if (remove) {
      if (selected) (void)EnableControl(remove);
      else (void)DisableControl(remove);
    }
  }
}

// ---- Finder items dropped on a pair's side ----
// The icon of side 1 (A) or 2 (B) in a row: A's at the row's left end, B's
// at its right end, clear of the list's scroll bar.
Rect PairIconRect(const Rect& row, SInt16 side) {
  return side == 1 ? Rect{row.top, SInt16(row.left + 2), row.bottom, SInt16(row.left + 22)}
                   : Rect{row.top, SInt16(row.right - 40), row.bottom, SInt16(row.right - 20)};
}

// ---- drawing the rows ----
// The arrow between a pair's names follows the document's direction.
SInt16 ArrowIcon(const DocWinInfo* doc) {
  // noMaster wins over masterSide: with it set, or without a document, the icon is 1007 whichever
  // side is stored.
  if (doc != nullptr && doc->masterSide == 1 && !doc->noMaster) return 1015;
  if (doc != nullptr && doc->masterSide == 2 && !doc->noMaster) return 1016;
  return 1007;
}

// One row of the list: highlighted when selected, the A name, the arrow, the
// B name, then the two items' icons (drawn selected while a drag is over
// them).
void DrawPairRow(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID, DataBrowserItemState itemState,
                 const Rect*, SInt16, Boolean) {
  MultipleItemsState* s = gState;
  if (s == nullptr) return;
  const MultipleItemPair* pair = nullptr;
  const UInt32 count = MultipleItemsPairCount(s->list);
  // The list passes an item ID, not an index, so the pair is searched for. A row without a pair is
  // left undrawn.
  for (UInt32 i = 0; i < count && pair == nullptr; ++i)
    if (GetMultipleItemPair(s->list, i)->itemID == item) pair = GetMultipleItemPair(s->list, i);
  Rect row{};
  if (pair == nullptr ||
      GetDataBrowserItemPartBounds(browser, item, 0, kDataBrowserPropertyEnclosingPart, &row) != noErr)
    return;
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, highlight{0xB5B5, 0xD5D5, 0xFFFF}, black{0, 0, 0};
  // The whole row is painted in either case, which also wipes a highlight or a longer name drawn
  // there before.
  RGBForeColor((itemState & kDataBrowserItemIsSelected) ? &highlight : &white);
  PaintRect(&row);
  RGBForeColor(&black);
  TextFont(1);
  TextSize(12);
  TextFace(normal);
  const Rect iconA = PairIconRect(row, 1), iconB = PairIconRect(row, 2);
  // The arrow is centred and the names fill what is left. In a row from 0 to 400 the arrow takes
  // 192 to 208, name A 26 to 188 and name B 212 to 356, each 4 pixels clear of its neighbours.
  const SInt16 mid = SInt16((row.left + row.right) / 2);
  const Rect arrow{SInt16(row.top + 1), SInt16(mid - 8), SInt16(row.top + 17), SInt16(mid + 8)};
  const Rect names[2] = {Rect{row.top, SInt16(iconA.right + 4), row.bottom, SInt16(arrow.left - 4)},
                         Rect{row.top, SInt16(arrow.right + 4), row.bottom, SInt16(iconB.left - 4)}};
  for (SInt16 side = 1; side <= 2; ++side) {
    // A copy, because TruncateUniStrToWidth shortens the name it is given; the pair must keep the
    // full name for the messages.
    HFSUniStr255 name = side == 1 ? pair->sideA.Name : pair->sideB.Name;
    const Rect& box = names[side - 1];
    SInt16 width = 0;
    (void)TruncateUniStrToWidth(&name, SInt16(box.right - box.left), &width);
    DrawUniText(&name, &box);
    if (side == 1) PlotIconID(&arrow, 0, 0, ArrowIcon(s->doc));
  }
  for (SInt16 side = 1; side <= 2; ++side) {
    const UInt32 fileBit = side == 1 ? kPairAFile : kPairBFile;
    const UInt32 hilite = side == 1 ? kPairAHilite : kPairBHilite;
    const Rect frame = side == 1 ? iconA : iconB;
    // Centres a 16-pixel icon in the height of the row, so it stays in the middle if the row
    // height changes.
    const SInt16 top = SInt16((frame.top + frame.bottom) / 2 - 8);
    const Rect icon{top, SInt16(frame.left + 2), SInt16(top + 16), SInt16(frame.left + 18)};
    // A file once one is chosen; a folder, or a side not chosen yet, a folder.
    PlotIconID(&icon, 0, (pair->pairFlags & hilite) ? SInt16(kTransformSelected) : SInt16(0),
               (pair->pairFlags & fileBit) ? 1004 : 1001);
  }
}

// ---- the size of the window ----
constexpr SInt16 kMinimumWidth = 520, kMinimumHeight = 300;
// LayOutMultipleItems moves the controls by the difference from this size, so it must match where
// they stand. GetMultipleItems sets it to the window's size from the nib before the saved size is
// restored.
Rect gLaidOut{};  // the content at the last layout

// Keeps the window at its smallest size or more and fits the list and the
// buttons to it: the list takes the room, the buttons stay below it, OK
// and Cancel at the right.
void LayOutMultipleItems(MultipleItemsState* s) {
  Rect content{};
  (void)GetWindowBounds(s->window, kWindowContentRgn, &content);
  SInt16 width = SInt16(content.right - content.left), height = SInt16(content.bottom - content.top);
  if (width < kMinimumWidth || height < kMinimumHeight) {
    if (width < kMinimumWidth) width = kMinimumWidth;
    if (height < kMinimumHeight) height = kMinimumHeight;
    SizeWindow(s->window, width, height, true);
  }
  // The differences are taken after SizeWindow. If its bounds event has already run this function
  // and moved the controls, gLaidOut is up to date, both differences are 0 and nothing moves
  // twice.
  const SInt16 dw = SInt16(width - (gLaidOut.right - gLaidOut.left));
  const SInt16 dh = SInt16(height - (gLaidOut.bottom - gLaidOut.top));
  gLaidOut = Rect{content.top, content.left, SInt16(content.top + height), SInt16(content.left + width)};
  if (dw == 0 && dh == 0) return;
  auto move = [](ControlRef c, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
    if (c == nullptr) return;
    Rect r;
    GetControlBounds(c, &r);
    r = Rect{SInt16(r.top + top), SInt16(r.left + left), SInt16(r.bottom + bottom), SInt16(r.right + right)};
    SetControlBounds(c, &r);
  };
  // Going from 600 by 400 to 650 by 380 gives dw 50 and dh -20: the list's right edge moves out by
  // 50 and its bottom up by 20, the left buttons move up by 20, and controls 6 and 7 go up by 20
  // and right by 50.
  move(ControlOf(s->window, kMultipleItemsListID), 0, 0, dh, dw);
  for (SInt32 id : {SInt32(kMultipleItemsSwitchID), SInt32(kMultipleItemsRemoveID), SInt32(4), SInt32(5)})
    move(ControlOf(s->window, id), dh, 0, dh, 0);
  for (SInt32 id : {6, 7}) move(ControlOf(s->window, id), dh, dw, dh, dw);
  // DrawPairRow places things by the row's width, so the rows must be drawn again after a change
  // of size.
  if (ControlRef list = ControlOf(s->window, kMultipleItemsListID))
    (void)UpdateDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, 0, kDataBrowserItemNoProperty);
}

// The pair side (index from 0, side 1 A / 2 B) whose icon lies under a point
// local to the dialog.
bool PairSideAt(MultipleItemsState* s, Point where, UInt32* index, SInt16* side) {
  ControlRef list = ControlOf(s->window, kMultipleItemsListID);
  const UInt32 count = MultipleItemsPairCount(s->list);
  for (UInt32 i = 0; list && i < count; ++i) {
    Rect row{};
    if (GetDataBrowserItemPartBounds(list, GetMultipleItemPair(s->list, i)->itemID, 0,
                                     kDataBrowserPropertyEnclosingPart, &row) != noErr)
      continue;
    for (SInt16 which = 1; which <= 2; ++which) {
      const Rect icon = PairIconRect(row, which);
      if (where.v >= icon.top && where.v < icon.bottom && where.h >= icon.left && where.h < icon.right) {
        *index = i;
        *side = which;
        return true;
      }
    }
  }
  return false;
}

// Turns the mouse's screen position into window coordinates by taking off the content's corner:
// with the content at top 100, left 200, a mouse at v 150, h 260 gives v 50, h 60.
Point LocalDragPoint(WindowRef window, DragRef drag) {
  Point global{}, pinned{};
  (void)GetDragMouse(drag, &global, &pinned);
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  return Point{SInt16(global.v - content.top), SInt16(global.h - content.left)};
}

// Clears both highlight bits in every pair, so the tracking handler can set one afterwards and at
// most one side is marked.
void ClearHilites(MultipleItemsState* s) {
  const UInt32 count = MultipleItemsPairCount(s->list);
  for (UInt32 i = 0; i < count; ++i) GetMultipleItemPair(s->list, i)->pairFlags &= ~UInt32(kPairAHilite | kPairBHilite);
}

// What the tracking notes of the drag; the drop itself goes by the point of
// its release, never by a side highlighted earlier.
struct DropTarget {
  bool hasHFS = false;
  bool inside = false;
};
DropTarget gDropTarget;

// Marks the side under the mouse while a drag passes over the window. It doesn't accept or refuse
// anything; that is left to the receive handler, which works out the side again for itself.
OSErr MultiItemsDragTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
  MultipleItemsState* s = static_cast<MultipleItemsState*>(refCon);
  if (s == nullptr) {
    LogMessage(kLogClassError, "DragSupport:OurDragTrackingHandler: 'handlerRefCon' is NULL - it shouldn't be!");
    return noErr;
  }
  switch (message) {
    case kDragTrackingEnterHandler: {
      gDropTarget = DropTarget{};
      UInt16 count = 0;
      (void)CountDragItems(drag, &count);
      // Looks for one item that offers the file flavor, once per drag, since its items don't
      // change as the mouse moves. Asking for the flavor's size is enough to learn that it is
      // there. Drag items count from 1.
      for (UInt16 i = 1; i <= count && !gDropTarget.hasHFS; ++i) {
        DragItemRef item;
        Size size = 0;
        gDropTarget.hasHFS = GetDragItemReferenceNumber(drag, i, &item) == noErr &&
                             GetFlavorDataSize(drag, item, kHFSFlavorType, &size) == noErr;
      }
      break;
    }
    case kDragTrackingEnterWindow: gDropTarget.inside = false; break;
    case kDragTrackingInWindow: {
      if (window != s->window || !gDropTarget.hasHFS) break;
      const Point where = LocalDragPoint(window, drag);
      Rect content{};
      (void)GetWindowBounds(window, kWindowContentRgn, &content);
      gDropTarget.inside = where.v >= 0 && where.h >= 0 && where.v < content.bottom - content.top &&
                           where.h < content.right - content.left;
      // The old mark goes before the new side is looked up, so moving from an icon to empty space
      // leaves no side marked.
      ClearHilites(s);
      UInt32 index = 0;
      SInt16 side = 0;
      if (gDropTarget.inside && PairSideAt(s, where, &index, &side)) {
        GetMultipleItemPair(s->list, index)->pairFlags |= side == 1 ? kPairAHilite : kPairBHilite;
      }
      break;
    }
    case kDragTrackingLeaveWindow: ClearHilites(s); break;
    default: break;
  }
  return noErr;
}

// Takes the first dragged item that is a file or folder and puts it on the side under the mouse;
// further items are ignored. Anything but a stored item gives dragNotAcceptedErr.
OSErr MultiItemsDragReceiveHandler(WindowRef window, void* refCon, DragRef drag) {
  MultipleItemsState* s = static_cast<MultipleItemsState*>(refCon);
  if (s == nullptr || window != s->window) return dragNotAcceptedErr;
  // Only a drop on a pair's side is taken (not the last side highlighted).
  UInt32 index = 0;
  SInt16 side = 0;
  if (!PairSideAt(s, LocalDragPoint(window, drag), &index, &side)) return dragNotAcceptedErr;
  UInt16 count = 0;
  (void)CountDragItems(drag, &count);
  for (UInt16 i = 1; i <= count; ++i) {
    DragItemRef item;
    HFSFlavor flavor{};
    Size size = sizeof flavor;
    // An item without the file flavor, or with too little data for an HFSFlavor, is passed over
    // and the next one is tried.
    if (GetDragItemReferenceNumber(drag, i, &item) != noErr ||
        GetFlavorData(drag, item, kHFSFlavorType, &flavor, &size, 0) != noErr || size < Size(sizeof flavor))
      continue;
    FSRef ref;
    if (FSpMakeFSRef(&flavor.fileSpec, &ref) != noErr) continue;
    Boolean isFolder = false, wasAliased = false;
    // A dropped alias stands for its target: ref is replaced by the item it leads to before being
    // stored. An alias that can't be resolved refuses the drop, without a try at the next item.
    if (FSResolveAliasFile(&ref, true, &isFolder, &wasAliased) != noErr) return dragNotAcceptedErr;
    return SetPairSide(s, index, side, &ref) == noErr ? OSErr(noErr) : OSErr(dragNotAcceptedErr);
  }
  return dragNotAcceptedErr;
}


// ---- the chooser ----
constexpr UInt32 kNavAllowInvisibleFilesFlag = 0x00000100;
constexpr UInt32 kNavSupportPackagesFlag = 0x00001000;
constexpr UInt32 kNavAllowOpenPackagesFlag = 0x00002000;

// The window's one event handler, with the dialog's state as its user data. Returning
// eventNotHandledErr passes an event on to the standard handling, so that is the answer for
// whatever isn't fully dealt with here.
OSStatus DialogEvents(EventHandlerCallRef, EventRef event, void* userData) {
  MultipleItemsState* s = static_cast<MultipleItemsState*>(userData);
  if (GetEventClass(event) == kEventClassCommand) {
    HICommand command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
      return eventNotHandledErr;
    ControlRef box = ControlOf(s->window, kMultipleItemsSwitchID);
    switch (command.commandID) {
      case FourCC("add "):
        // Adding a pair also checks the box that turns the list on. It is only a control value
        // until OK, so a cancel leaves the document's switch as it was.
        if (box && GetControl32BitValue(box) == 0) SetControl32BitValue(box, 1);
        (void)AppendPair(s);
        return noErr;
      case FourCC("remv"): RemoveSelectedPair(s); return noErr;
      case kHICommandOK:
        // When the check fails it has shown its alert and selected the failing row, and the dialog
        // stays open. The document gets the list later, in GetMultipleItems, which goes by
        // accepted once the loop has ended; Cancel ends the loop with accepted still false.
        if (CheckAllMultipleItems(s)) {
          s->accepted = true;
          s->syncSwitch = box ? GetControl32BitValue(box) != 0 : s->syncSwitch;
          MarkDocumentModified(s->doc);
          (void)QuitAppModalLoopForWindow(s->window);
        }
        return noErr;
      case kHICommandCancel: (void)QuitAppModalLoopForWindow(s->window); return noErr;
      case FourCC("mul5"): ShowHelpDialog(kMultipleItemsHelp); return noErr;
      case FourCC("mul3"): return noErr;
      default: return eventNotHandledErr;
    }
  }
  if (GetEventClass(event) == kEventClassMouse && GetEventKind(event) == kEventMouseDown) {
    Point global{};
    UInt32 modifiers = 0;
    if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof global, nullptr, &global) !=
        noErr)
      return eventNotHandledErr;
    (void)GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    Rect content{};
    (void)GetWindowBounds(s->window, kWindowContentRgn, &content);
    const Point local{SInt16(global.v - content.top), SInt16(global.h - content.left)};
    return MultipleItemsMouseDown(s, local, modifiers) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
  }
  if (GetEventClass(event) == kEventClassWindow) {
    // Both bounds events come here, so the controls follow the window while it is being resized.
    // The event is still passed on for the window's own handling.
    LayOutMultipleItems(s);
    return eventNotHandledErr;
  }
  if (GetEventClass(event) == kEventClassKeyboard && GetEventKind(event) == kEventRawKeyDown) {
    char c = 0;
    UInt32 modifiers = 0;
    (void)GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
    (void)GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // With the Command key, character code 30 moves the selected pair up and 31 moves it down.
    // Other keys fall through to the list and the window.
    if ((modifiers & cmdKey) && (c == 30 || c == 31)) {
      MovePair(s, c == 30);
      return noErr;
    }
  }
  return eventNotHandledErr;
}

}  // namespace

MultipleItemsState* CurrentMultipleItemsState() { return gState; }

// Fills ^0 to ^3 in both texts with the first name, its pair number, the second name and its pair
// number, selects the first pair's row and shows a stop alert. A missing message is logged and
// ends the call before the selection and the alert; a missing explanation is only logged.
void ShowMIErrorStr(SInt16 messageIndex, SInt16 explanationIndex, const HFSUniStr255* name0, UInt32 pair1,
                    const HFSUniStr255* name2, UInt32 pair3) {
  Str255 message, explanation;
  GetIndString(message, kMultipleItemsStrings, messageIndex);
  if (message[0] == 0) {
    LogMessage(0x100, "MultipleItems:ShowMIErrorStr: Couldn't get msg STR# res id = ^1, string no = ^2.",
               SInt32(kMultipleItemsStrings), SInt32(messageIndex));
    return;
  }
  GetIndString(explanation, kMultipleItemsStrings, explanationIndex);
  if (explanation[0] == 0)
    LogMessage(0x100, "MultipleItems:ShowMIErrorStr: Couldn't get help STR# res id = ^1, string no = ^2.",
               SInt32(kMultipleItemsStrings), SInt32(explanationIndex));
  Str255 p[4]{};
  if (name0) UniStrToPString(name0, p[0]);
  NumToString(SInt32(pair1), p[1]);
  if (name2) UniStrToPString(name2, p[2]);
  NumToString(SInt32(pair3), p[3]);
  auto fill = [&](Str255 text) {
    // Works from a copy of the text, since the result is written back into the same string. With
    // name "Docs" and pair 2, "^0 in pair ^1" becomes "Docs in pair 2". Inserted names go straight
    // to the output, so a ^1 within a file name stays as it is.
    std::string in(reinterpret_cast<const char*>(text + 1), text[0]), out;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '^' && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '3') {
        const Str255& v = p[in[i + 1] - '0'];
        out.append(reinterpret_cast<const char*>(v + 1), v[0]);
        ++i;
      } else {
        out += in[i];
      }
    }
    // A Str255 holds at most 255 characters and keeps its length in one byte, so a text grown by
    // long names is cut there.
    if (out.size() > 255) out.resize(255);
    text[0] = UInt8(out.size());
    std::memcpy(text + 1, out.data(), out.size());
  };
  fill(message);
  fill(explanation);
  // The failing pair's row is selected (pair numbers count from 1).
  if (gState && gState->window && pair1 >= 1) {
    MultipleItemPair* pair = GetMultipleItemPair(gState->list, pair1 - 1);
    ControlRef list = ControlOf(gState->window, kMultipleItemsListID);
    if (pair && list) (void)SetDataBrowserSelectedItems(list, 1, &pair->itemID, kDataBrowserItemsAssign);
  }
  (void)StdAlertWPosition(message, explanation, FourCC("cntr"), kAlertStopAlert);
}

void ShowMultipleItemsInUseAlert() {
  Str255 message, explanation;
  GetIndString(message, kMultipleItemsStrings, 3);
  GetIndString(explanation, kMultipleItemsStrings, 2);
  (void)StdAlertWPosition(message, explanation, FourCC("cntr"), kAlertCautionAlert);
}

// Checks the list in two passes and stops at the first problem, which has then been shown to the
// user. The first pass makes sure that every item can be found, so the second can compare pairs
// without reporting a missing item as something else. No list, or an empty one, passes.
Boolean CheckAllMultipleItems(MultipleItemsState* state) {
  Handle list = state->list;
  if (list == nullptr) return true;
  // Starts with both bits set and clears a side's bit when one of its items lies on another volume
  // than the first pair's: bit 0 for A, bit 1 for B. If the A items are on two volumes and the B
  // items on one, 3 becomes 2.
  state->sameVolumeBits = 3;
  const UInt32 count = MultipleItemsPairCount(list);
  FSVolumeRefNum firstVolume[2] = {0, 0};
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(list, i);
    for (SInt16 side = 1; side <= 2; ++side) {
      FSRef ref;
      UInt32 dirID = 0;
      FSVolumeRefNum vRef = 0;
      const FolderSpec& spec = Side(pair, side);
      if (spec.pathH == nullptr ||
          !FindUniDirectory(reinterpret_cast<FolderPathHandle>(spec.pathH), spec.VolumeID, spec.VolumeCreateDate,
                            &dirID, &vRef, &ref)) {
        ShowNotFound(pair, side, i);
        return false;
      }
      if (i == 0) firstVolume[side - 1] = vRef;
      else if (vRef != firstVolume[side - 1]) state->sameVolumeBits &= UInt16(~(1u << (side - 1)));
    }
  }
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(list, i);
    FSRef refs[2];
    Item items[2];
    for (SInt16 side = 1; side <= 2; ++side) {
      OSErr err = Resolve(Side(pair, side), &refs[side - 1]) ? ReadItem(&refs[side - 1], &items[side - 1]) : OSErr(fnfErr);
      if (err != noErr) {
        LogUniStrings(&Side(pair, side).Name, nullptr, nullptr);
        LogMessage(kLogClassError,
                   side == 1 ? "MultipleItems:CheckAllMultipleItems: ERROR ^1 from 'FSGetCatalogInfo' trying to get "
                               "node flags for 'A' folder in item pair #^2."
                             : "MultipleItems:CheckAllMultipleItems: ERROR ^1 from 'FSGetCatalogInfo' trying to get "
                               "node flags for 'B' folder in item pair #^2.",
                   SInt32(err), SInt32(i + 1));
        ShowNotFound(pair, side, i);
        return false;
      }
    }
    // Both sides must be of one kind; a folder can't be paired with a file.
    if (items[0].isFolder != items[1].isFolder) {
      ShowMIErrorStr(15, 16, &items[0].name, i + 1, &items[1].name, 0);
      return false;
    }
    if (items[0].isFolder) {
      // Folder pairs are tested for overlap with the other pairs. Two files are instead required
      // to have matching names, and they aren't compared with other pairs.
      if (!CheckPairAgainstOthers(list, i, refs, items)) return false;
    } else if (!EqualUniStr(&items[0].name, &items[1].name, false)) {
      ShowMIErrorStr(17, 18, &items[0].name, i + 1, &items[1].name, 0);
      return false;
    }
  }
  return true;
}

// The one place where a chosen or dropped item enters a pair. The steps that can fail come first,
// so on an error the side keeps its old item and path whole.
OSErr SetPairSide(MultipleItemsState* state, UInt32 index, SInt16 side, const FSRef* ref) {
  MultipleItemPair* pair = GetMultipleItemPair(state->list, index);
  if (pair == nullptr || (side != 1 && side != 2)) return paramErr;
  Item item;
  OSErr err = ReadItem(ref, &item);
  if (err != noErr) return err;
  FolderPathHandle path = nullptr;
  err = MakeFolderPathFSRef(&path, ref);
  if (err != noErr) return err;
  FolderSpec& spec = Side(pair, side);
  // The pair owns its path handle, so the old one is disposed of before the new one takes its
  // place.
  if (spec.pathH) DisposeHandle(spec.pathH);
  spec.pathH = reinterpret_cast<Handle>(path);
  spec.Name = item.name;
  spec.DirID = item.nodeID;
  spec.VRefNum = item.volume;
  spec.VolumeID = MakeUniqueVolumeID(item.volume);
  spec.VolumeCreateDate = GetVolumeCreationDate(item.volume);
  (side == 1 ? pair->refA : pair->refB) = *ref;
  const UInt32 folderBit = side == 1 ? kPairAFolder : kPairBFolder;
  const UInt32 fileBit = side == 1 ? kPairAFile : kPairBFile;
  // Clears both kind bits of this side and sets one, so a side that changes from folder to file
  // doesn't count as both. The bits of the other side and the highlights are kept.
  pair->pairFlags = (pair->pairFlags & ~(folderBit | fileBit)) | UInt32(item.isFolder ? folderBit : fileBit);
  ControlRef list = state->window ? ControlOf(state->window, kMultipleItemsListID) : nullptr;
  if (list) (void)UpdateDataBrowserItems(list, kDataBrowserNoItem, 1, &pair->itemID, 0, 0);
  return noErr;
}

// Makes the first pair the document's folders A and B. Both items must be found before the
// document is touched; with an empty list nothing changes.
void SetFoldersAandB(DocWinInfo* doc) {
  MultipleItemPair* pair = GetMultipleItemPair(doc->multItemsArrayH, 0);
  if (pair == nullptr) return;
  FSRef refs[2];
  for (SInt16 side = 1; side <= 2; ++side) {
    if (!Resolve(Side(pair, side), &refs[side - 1])) {
      LogMessage(0x1, side == 1 ? "MultipleItems:SetFoldersAandB: Can't find first item in list, so that folder A can be set!"
                                : "MultipleItems:SetFoldersAandB: Can't find first item in list, so that folder B can be set!");
      return;
    }
  }
  SInt32 dirIDs[2];
  FSVolumeRefNum volumes[2];
  for (SInt16 side = 1; side <= 2; ++side) {
    const bool a = side == 1;
    FSCatalogInfo info{};
    FSRef parent{};
    OSErr err = FSGetCatalogInfo(&refs[side - 1], kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID |
                                                      kFSCatInfoParentDirID,
                                 &info, nullptr, nullptr, &parent);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 a ? "MultipleItems:SetFoldersAandB: ERROR ^1 - can't get catInfo for first item in list, so that "
                     "folder A can't be set!"
                   : "MultipleItems:SetFoldersAandB: ERROR ^1 - can't get catInfo for first item in list, so that "
                     "folder B can't be set!",
                 SInt32(err));
      return;
    }
    const FolderSpec& spec = Side(pair, side);
    Handle path = spec.pathH;
    // HandToHand replaces path with a copy. The list and the document then each own a handle, and
    // disposing of one leaves the other usable.
    if (HandToHand(&path) != noErr) return;
    Handle& field = a ? doc->folderPathA : doc->folderPathB;
    if (field) DisposeHandle(field);
    field = path;
    if (info.nodeFlags & kFSNodeIsDirectoryMask) {
      (a ? doc->vRefNumA : doc->vRefNumB) = spec.VRefNum;
      (a ? doc->volumeIDA : doc->volumeIDB) = spec.VolumeID;
      (a ? doc->volCreateDateA : doc->volCreateDateB) = spec.VolumeCreateDate;
      dirIDs[side - 1] = SInt32(info.nodeID);
      volumes[side - 1] = info.volume;
    } else {
      // A file pair syncs within the files' folders.
      (a ? doc->vRefNumA : doc->vRefNumB) = info.volume;
      (a ? doc->volumeIDA : doc->volumeIDB) = MakeVolumeID(info.volume);
      (a ? doc->volCreateDateA : doc->volCreateDateB) = GetVolumeCreationDate(info.volume);
      // The parent's directory ID is taken in place of the file's own, because folders A and B
      // must be directories.
      dirIDs[side - 1] = SInt32(info.parentDirID);
      volumes[side - 1] = info.volume;
    }
  }
  // The folders are handed over only after the loop, when the directory and volume of both sides
  // are known.
  SetSelectedFolderA(doc, dirIDs[0], volumes[0]);
  SetSelectedFolderB(doc, dirIDs[1], volumes[1]);
}

// Lets the user choose an item for one side in a navigation dialog. True comes back only when an
// item was chosen and stored; a cancel and an error both give false and leave the pair as it was.
Boolean SelectObject(MultipleItemsState* state, UInt32 index, SInt16 side) {
  MultipleItemPair* pair = GetMultipleItemPair(state->list, index);
  if (pair == nullptr || (side != 1 && side != 2)) return false;
  ControlRef list = state->window ? ControlOf(state->window, kMultipleItemsListID) : nullptr;
  if (list) (void)SetDataBrowserSelectedItems(list, 1, &pair->itemID, kDataBrowserItemsAssign);
  NavDialogCreationOptions options{};
  (void)NavGetDefaultDialogCreationOptions(&options);
  options.optionFlags |= kNavSupportPackagesFlag;
  // The Option key, held as the chooser opens, also shows invisible files and lets packages be
  // opened.
  if (GetCurrentKeyModifiers() & optionKey) options.optionFlags |= kNavAllowInvisibleFilesFlag | kNavAllowOpenPackagesFlag;
  options.preferenceKey = 0x5555;
  Str255 label;
  GetIndString(label, kChooserStrings, 2);
  CFStringRef action = nullptr;
  if (label[0]) (void)PStringToCFString(label, &action);
  options.actionButtonLabel = action;
  NavDialogRef dialog = nullptr;
  OSStatus err = NavCreateChooseObjectDialog(&options, nullptr, nullptr, nullptr, nullptr, &dialog);
  // The label is released before the result is looked at, so that it is freed on the error path
  // too.
  if (action) CFRelease(action);
  if (err != noErr) {
    LogMessage(kLogClassError, "MultipleItems:SelectObject: ERROR ^1 from 'NavCreateChooseObjectDialog'.", SInt32(err));
    return false;
  }
  // The side's current item is where the chooser starts.
  FSRef current;
  UInt8 path[1024];
  // When the current item can't be found, the chooser isn't given a place to start and opens where
  // it would by itself.
  if (Resolve(Side(pair, side), &current) && FSRefMakePath(&current, path, sizeof path) == noErr)
    (void)NavCustomControl(dialog, kNavCtlSetLocation, path);
  err = NavDialogRun(dialog);
  if (err != noErr) {
    LogMessage(kLogClassError, "MultipleItems:SelectObject: ERROR ^1 from 'NavDialogRun'.", SInt32(err));
    NavDialogDispose(dialog);
    return false;
  }
  Boolean chosen = false;
  NavReplyRecord reply{};
  if (NavDialogGetUserAction(dialog) == kNavUserActionChoose && NavDialogGetReply(dialog, &reply) == noErr) {
    char chosenPath[1024] = {};
    Size size = 0;
    if (reply.validRecord &&
        AEGetNthPtr(&reply.selection, 1, typeFileURL, nullptr, nullptr, chosenPath, sizeof chosenPath - 1, &size) ==
            noErr) {
      chosenPath[size] = 0;
      FSRef ref;
      // A path that leads to no existing item, or an item that SetPairSide can't store, counts as
      // not chosen.
      chosen = FSPathMakeRef(reinterpret_cast<const UInt8*>(chosenPath), &ref, nullptr) == noErr &&
               SetPairSide(state, index, side, &ref) == noErr;
    }
    (void)NavDisposeReply(&reply);
  }
  NavDialogDispose(dialog);
  return chosen;
}

// Handles clicks on a pair's icons; the point is local to the window. False leaves the click to
// the list, as for a click on a name, which selects the row.
Boolean MultipleItemsMouseDown(MultipleItemsState* state, Point where, UInt32 modifiers) {
  ControlRef list = ControlOf(state->window, kMultipleItemsListID);
  if (list == nullptr) return false;
  Rect bounds{};
  GetControlBounds(list, &bounds);
  if (where.h >= bounds.right - 16) return false;  // the list's scroll bar
  UInt32 index = 0;
  SInt16 side = 0;
  if (!PairSideAt(state, where, &index, &side)) return false;
  // Kept for ListNotification, which learns only the row of a double click and not the side.
  state->lastClickSide = side;
  if (modifiers & cmdKey) {
    // The item's path menu: its folders when it is found, else its stored path.
    const FolderSpec& spec = Side(GetMultipleItemPair(state->list, index), side);
    Rect content{};
    (void)GetWindowBounds(state->window, kWindowContentRgn, &content);
    // The menu functions are given screen coordinates here, so the content's corner is added back
    // to the local point.
    const Point at{SInt16(content.top + where.v), SInt16(content.left + where.h)};
    FSRef ref;
    if (!Resolve(spec, &ref) || PopUpFolderPathMenu(&ref, at.v, at.h) != noErr)
      PopUpStoredFilePathMenu(reinterpret_cast<FolderPathHandle>(spec.pathH), at.v, at.h);
    return side == 1;
  }
  Rect row{};
  (void)GetDataBrowserItemPartBounds(list, GetMultipleItemPair(state->list, index)->itemID, 0,
                                     kDataBrowserPropertyEnclosingPart, &row);
  const Rect icon = PairIconRect(row, side);
  // The chooser opens only if tracking reports a completed click. The click counts as handled
  // either way, so a press that was given up isn't passed on to the list.
  if (TrackIconRefButton(nullptr, &icon)) (void)SelectObject(state, index, side);
  return true;
}

// Runs the dialog from start to end. The state is a local variable, and the event handler, the
// drag handlers and gState all point to it, so every one of them must be removed or cleared before
// the function returns.
void GetMultipleItems(DocWinInfo* doc) {
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  if (CreateNibReference(CFSTR("MultipleItems"), &nib) != noErr ||
      CreateWindowFromNib(nib, CFSTR("MultipleItems"), &window) != noErr) {
    LogMessage(kLogClassError, "MultipleItems:GetMultipleItems: ERROR from 'CreateWindowFromNib'.");
    if (nib) DisposeNibReference(nib);
    return;
  }
  // From here on a failure must dispose of the window as well as the nib.
  MultipleItemsState state;
  state.doc = doc;
  state.window = window;
  state.syncSwitch = doc->syncMultipleItems != 0;
  if (ControlRef box = ControlOf(window, kMultipleItemsSwitchID)) SetControl32BitValue(box, state.syncSwitch);
  if (ControlRef remove = ControlOf(window, kMultipleItemsRemoveID)) (void)DisableControl(remove);
  static const EventTypeSpec kEvents[] = {{kEventClassCommand, kEventProcessCommand},
                                          {kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassMouse, kEventMouseDown},
                                          {kEventClassWindow, kEventWindowBoundsChanging},
                                          {kEventClassWindow, kEventWindowBoundsChanged}};
  EventHandlerRef handler = nullptr;
  if (InstallEventHandler(GetWindowEventTarget(window), DialogEvents, 5, kEvents, &state, &handler) != noErr) {
    LogMessage(kLogClassError, "MultipleItems:GetMultipleItems: ERROR installing the window's event handler.");
    DisposeWindow(window);
    DisposeNibReference(nib);
    return;
  }
  ControlRef list = ControlOf(window, kMultipleItemsListID);
  if (list) {
    DataBrowserCallbacks callbacks{};
    (void)InitDataBrowserCallbacks(&callbacks);
    callbacks.itemNotificationCallback = ListNotification;
    (void)SetDataBrowserCallbacks(list, &callbacks);
    DataBrowserCustomCallbacks custom{};
    (void)InitDataBrowserCustomCallbacks(&custom);
    custom.drawItemCallback = DrawPairRow;
    (void)SetDataBrowserCustomCallbacks(list, &custom);
    (void)AddDataBrowserListViewColumn(list, FourCC("0001"), 400, true);
  }
  gState = &state;
  (void)GetWindowBounds(window, kWindowContentRgn, &gLaidOut);
  PlaceWindowAtSavedPosition(window, FourCC("Mult"));
  RestoreWindowSize(window, FourCC("MIsz"));
  LayOutMultipleItems(&state);
  (void)InstallTrackingHandler(MultiItemsDragTrackingHandler, window, &state);
  (void)InstallReceiveHandler(MultiItemsDragReceiveHandler, window, &state);

  // Edits go to this duplicate. It becomes the document's list after OK and is disposed of after a
  // cancel.
  state.list = DuplicateMultipleItems(doc->multItemsArrayH);
  const UInt32 count = MultipleItemsPairCount(state.list);
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(state.list, i);
    // IDs are given anew from 1 at each opening, whatever the stored list holds: three pairs get 1
    // to 3, and the next added pair gets 4.
    pair->itemID = i + 1;
    for (SInt16 side = 1; side <= 2; ++side) {
      FSRef ref;
      if (Resolve(Side(pair, side), &ref)) {
        Item item;
        if (ReadItem(&ref, &item) == noErr) {
          const UInt32 folderBit = side == 1 ? kPairAFolder : kPairBFolder;
          const UInt32 fileBit = side == 1 ? kPairAFile : kPairBFile;
          // The kind is read from disk again, as the item may have been replaced since the list
          // was saved. An item that isn't found keeps its stored bits, which ShowNotFound uses to
          // pick its text.
          pair->pairFlags = (pair->pairFlags & ~(folderBit | fileBit)) | UInt32(item.isFolder ? folderBit : fileBit);
        }
      }
    }
    AddRow(&state, pair->itemID);
  }
  if (state.list) MultipleItemsHead(state.list)->nextItemID = count + 1;
  ShowWindow(window);
  if (list) (void)UpdateDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, 0, kDataBrowserItemNoProperty);
  if (count == 0) {
    // A first pair from the document's folders.
    if (AppendPair(&state) == noErr) {
      MultipleItemPair* pair = GetMultipleItemPair(state.list, 0);
      for (SInt16 side = 1; side <= 2; ++side) {
        const bool a = side == 1;
        Handle path = a ? doc->folderPathA : doc->folderPathB;
        FolderSpec spec{};
        // The handle still belongs to the document and is only lent to spec for the lookup. It
        // must not end up in the pair without being copied.
        spec.pathH = path;
        spec.VolumeID = a ? doc->volumeIDA : doc->volumeIDB;
        spec.VolumeCreateDate = a ? doc->volCreateDateA : doc->volCreateDateB;
        FSRef ref;
        // SetPairSide stores a found folder with its own path. When that fails, the lines below
        // keep a copy of the stored path and name, so the side still shows which folder was meant.
        if (path && Resolve(spec, &ref) && SetPairSide(&state, 0, side, &ref) == noErr) continue;
        FolderSpec& own = Side(pair, side);
        Handle copy = path;
        own.pathH = path && HandToHand(&copy) == noErr ? copy : nullptr;
        own.VolumeID = spec.VolumeID;
        own.VolumeCreateDate = spec.VolumeCreateDate;
        own.Name = a ? doc->folderUniNameA : doc->folderUniNameB;
      }
    }
  }
  (void)RunAppModalLoopForWindow(window);
  // Place and size are saved after a cancel as well, since they have nothing to do with the list.
  SaveWindowPosition(window, FourCC("Mult"));
  SaveWindowSize(window, FourCC("MIsz"));

  if (state.accepted) {
    doc->syncMultipleItems = state.syncSwitch;
    // Replaces the two low bits and keeps the rest: a word of 7 with new bits 1 becomes (7 & ~3) |
    // 1 = 5.
    doc->multiItemsWord = UInt16((doc->multiItemsWord & ~3u) | state.sameVolumeBits);
    // The old list is freed before its field is overwritten. state.list is then set to null,
    // because the document owns that list from here on.
    DisposeMultipleItems(&doc->multItemsArrayH);
    doc->multItemsArrayH = state.list;
    state.list = nullptr;
    // An empty list can't be synced, so the switch goes off even if its box was checked.
    if (MultipleItemsPairCount(doc->multItemsArrayH) == 0) doc->syncMultipleItems = 0;
    // An accepted list turns multiItemsOption off, and the user is told so. This happens once, as
    // the field is 0 afterwards.
    if (doc->multiItemsOption) {
      Str255 message, explanation;
      GetIndString(message, kMultipleItemsStrings, 1);
      GetIndString(explanation, kMultipleItemsStrings, 2);
      (void)StdAlertWPosition(message, explanation, FourCC("cntr"), kAlertCautionAlert);
      doc->multiItemsOption = 0;
      doc->multiItemsByte = 0;
    }
    SetFoldersAandB(doc);
    RedrawNamesBoxes(doc);
  } else {
    DisposeMultipleItems(&state.list);
  }
  // Cleared before the window is disposed of, so that a late call to ListNotification or
  // DrawPairRow returns at once and doesn't reach a list that has been handed over or freed.
  gState = nullptr;
  (void)RemoveTrackingHandler(MultiItemsDragTrackingHandler, window);
  (void)RemoveReceiveHandler(MultiItemsDragReceiveHandler, window);
  (void)RemoveEventHandler(handler);
  DisposeWindow(window);
  DisposeNibReference(nib);
}
