// The Data Browser: rows, columns, callbacks, selection, edit sessions, geometry.
#include "DataBrowser.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Appearance.h"
#include "DateTimeUtils.h"
#include "MacMemory.h"
#include "ToolboxInternals.h"

namespace {

// One column.
struct BrowserColumn {
  DataBrowserPropertyID property;  // its property ID
  UInt16 width;                    // pixels
  bool custom;                     // drawn by the draw callback
};

// What one cell showed when it was last fetched.
struct BrowserCell {
  std::string text;   // UTF-8
  OSType iconType = 0;  // icon shown, 0 none
  SInt32 value = 0;   // check box or similar value
};

}  // namespace

// State of one browser control, created on first use by Model. Rows and columns set the geometry,
// the callbacks supply the data, and cells keeps the result of the latest fetch, from which
// SyncItems builds the control's item list.
struct DataBrowserModel {
  DataBrowserCallbacks callbacks{};             // data and notification
  DataBrowserCustomCallbacks custom{};          // drawing
  std::vector<BrowserColumn> columns;           // left to right
  std::vector<DataBrowserItemID> rows;          // in order
  // Holds only IDs that are also in rows, each at most once: SetSelected refuses others, and
  // RemoveDataBrowserItems drops an ID here together with its row. The order is that of selecting,
  // not of the rows.
  std::vector<DataBrowserItemID> selected;      // selected rows (any order)
  // Keyed by row and property. FetchAndDraw fills it for columns that are not custom, and removing
  // a row erases its entries.
  std::map<std::pair<DataBrowserItemID, DataBrowserPropertyID>, BrowserCell> cells;  // fetched cells
  // Never zero, as the setter refuses that.
  UInt16 rowHeight = 18;                        // pixels
  UInt16 headerHeight = 0;                      // pixels
  DataBrowserItemID editItem = 0;               // cell being edited
  // Keeps its last value after a session ends, so it means something only while editItem names a
  // row.
  DataBrowserPropertyID editProperty = 0;       // its column
  std::string editText;                         // text typed into it
  DataBrowserItemID lastClick = 0;              // for double clicks
  UInt32 lastClickTick = 0;                     // when
};

// What the data callback receives as its item data. It points at locals of FetchAndDraw or
// SetDataBrowserEditItem, so it is valid only during the callback. A fetch sets cell and leaves
// text null; handing back edited text does the reverse.
struct OpaqueDataBrowserItemDataRef {
  DataBrowserPropertyID property;  // the column asked for
  BrowserCell* cell;               // filled by the program (get)
  const std::string* text;         // given to the program (set)
};

namespace {

// Returns null for a null control or one of another kind, which the public functions turn into
// paramErr or an empty answer. The control owns the model; the pointer is only borrowed.
DataBrowserModel* Model(ControlRef c) {
  if (c == nullptr || GetControlModelKind(c) != kControlKindDataBrowser) return nullptr;
  if (!c->browser) c->browser = std::make_shared<DataBrowserModel>();
  return c->browser.get();
}

bool IsRow(const DataBrowserModel& m, DataBrowserItemID id) {
  return std::find(m.rows.begin(), m.rows.end(), id) != m.rows.end();
}
bool IsSelected(const DataBrowserModel& m, DataBrowserItemID id) {
  return std::find(m.selected.begin(), m.selected.end(), id) != m.selected.end();
}

// Calls the program synchronously, in the middle of the operation that reports. A change of the
// selection as a whole is sent with kDataBrowserNoItem as the item.
void Notify(ControlRef c, DataBrowserModel* m, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (m->callbacks.itemNotificationCallback) m->callbacks.itemNotificationCallback(c, item, message);
}

// The columns a row has: those added, or one implicit text column (property 0).
std::vector<BrowserColumn> Columns(ControlRef c, const DataBrowserModel& m) {
  if (!m.columns.empty()) return m.columns;
  Rect b;
  GetControlBounds(c, &b);
  // The 16 pixels are the scroll bar's, as in RowRect: a control 200 wide gets a column of 184.
  // The maximum with 0 keeps a very narrow control from wrapping round to a huge unsigned width.
  return {BrowserColumn{kDataBrowserItemNoProperty, UInt16(std::max(0, b.right - b.left - 16)), false}};
}

// Computes the row's rectangle from its index, with no scroll offset and no clipping to the
// control. With a control top of 20, a header of 17 and rows of 18, the third row (index 2) spans
// 73 to 91. Returns false for an ID that is not a row.
bool RowRect(ControlRef c, const DataBrowserModel& m, DataBrowserItemID item, Rect* r) {
  auto it = std::find(m.rows.begin(), m.rows.end(), item);
  if (it == m.rows.end()) return false;
  Rect b;
  GetControlBounds(c, &b);
  SInt16 top = SInt16(b.top + m.headerHeight + (it - m.rows.begin()) * m.rowHeight);
  *r = Rect{top, b.left, SInt16(top + m.rowHeight), SInt16(b.right - 16)};  // less the scroll bar
  return true;
}

// Asks the program for a row's cells, caches them and draws them in one pass. Passing
// kDataBrowserItemNoProperty as `only` takes all columns. An ID that is not a row is ignored,
// which lets callers pass unchecked IDs.
void FetchAndDraw(ControlRef c, DataBrowserModel* m, DataBrowserItemID item, DataBrowserPropertyID only) {
  Rect row;
  if (!RowRect(c, *m, item, &row)) return;
  SInt16 left = row.left;
  GrafPtr saved;
  // Drawing goes to the current port, so the window's port is set for both the custom callback and
  // the text, and the caller's port is put back at the end.
  GetPort(&saved);
  SetPort(GetControlOwner(c));
  for (const BrowserColumn& col : Columns(c, *m)) {
    Rect cellRect{row.top, left, row.bottom, SInt16(left + col.width)};
    // Advances before the filter below, so a skipped column still takes up its width. With a row
    // starting at 10 and widths 100 and 60, the second cell spans 110 to 170 even when it alone is
    // redrawn.
    left = cellRect.right;
    if (only != kDataBrowserItemNoProperty && col.property != only) continue;
    DataBrowserItemState state = IsSelected(*m, item) ? kDataBrowserItemIsSelected : kDataBrowserItemNoState;
    // A custom column is drawn wholly by the program and leaves nothing in the cell cache.
    if (col.custom) {
      if (m->custom.drawItemCallback) m->custom.drawItemCallback(c, item, col.property, state, &cellRect, 32, true);
      continue;
    }
    // Starts from an empty cell, so a field the callback does not set is blank rather than left
    // over from the previous fetch.
    BrowserCell cell;
    OpaqueDataBrowserItemDataRef data{col.property, &cell, nullptr};
    if (m->callbacks.itemDataCallback) (void)m->callbacks.itemDataCallback(c, item, col.property, &data, false);
    m->cells[{item, col.property}] = cell;
    // The pen position is the text's baseline, hence 14 pixels below the top of the cell and not
    // at it.
    MoveTo(SInt16(cellRect.left + 4), SInt16(cellRect.top + 14));
    DrawUTF8Text(cell.text);
  }
  SetPort(saved);
}

// The first text column's texts become the control's items.
void SyncItems(ControlRef c, DataBrowserModel* m) {
  std::vector<std::string> texts;
  std::vector<BrowserColumn> columns = Columns(c, *m);
  auto textColumn = std::find_if(columns.begin(), columns.end(), [](const BrowserColumn& col) { return !col.custom; });
  DataBrowserPropertyID first = textColumn != columns.end() ? textColumn->property : kDataBrowserItemNoProperty;
  for (DataBrowserItemID id : m->rows) {
    auto it = m->cells.find({id, first});
    texts.push_back(it != m->cells.end() ? it->second.text : "");
  }
  // The value is saved and set again so that it does not depend on what replacing the items does
  // to it.
  SInt32 value = GetControl32BitValue(c);
  SetControlItemsUTF8(c, texts);
  SetControl32BitValue(c, value);
}

// Changes one row's selection, then redraws and notifies, in that order, so the draw callback
// already gets the new state. `changed` is only ever set to true, which lets a caller collect the
// result over several calls.
void SetSelected(ControlRef c, DataBrowserModel* m, DataBrowserItemID id, bool on, bool* changed) {
  // An unknown ID or a row already in the wanted state causes no redraw and no notification.
  if (!IsRow(*m, id) || IsSelected(*m, id) == on) return;
  if (on) m->selected.push_back(id);
  else m->selected.erase(std::find(m->selected.begin(), m->selected.end(), id));
  *changed = true;
  FetchAndDraw(c, m, id, kDataBrowserItemNoProperty);
  Notify(c, m, id, on ? kDataBrowserItemSelected : kDataBrowserItemDeselected);
}

}  // namespace

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks) {
  if (callbacks == nullptr) return paramErr;
  *callbacks = DataBrowserCallbacks{};
  return noErr;
}

OSStatus InitDataBrowserCustomCallbacks(DataBrowserCustomCallbacks* callbacks) {
  if (callbacks == nullptr) return paramErr;
  *callbacks = DataBrowserCustomCallbacks{};
  return noErr;
}

// Replaces the whole callback set. Rows already present are not fetched again until an update,
// selection change or similar redraw.
OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || callbacks == nullptr) return paramErr;
  m->callbacks = *callbacks;
  return noErr;
}

OSStatus SetDataBrowserCustomCallbacks(ControlRef browser, const DataBrowserCustomCallbacks* callbacks) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || callbacks == nullptr) return paramErr;
  m->custom = *callbacks;
  return noErr;
}

// Appends at the right. The first column added also ends the use of the implicit text column, and
// existing rows are not fetched for the new column here.
OSStatus AddDataBrowserListViewColumn(ControlRef browser, DataBrowserPropertyID property, UInt16 width,
                                      Boolean custom) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  m->columns.push_back(BrowserColumn{property, width, custom != 0});
  return noErr;
}

// Affects later geometry and drawing only; nothing is redrawn here.
OSStatus SetDataBrowserTableViewRowHeight(ControlRef browser, UInt16 height) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || height == 0) return paramErr;
  m->rowHeight = height;
  return noErr;
}

OSStatus SetDataBrowserListViewHeaderBtnHeight(ControlRef browser, UInt16 height) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  m->headerHeight = height;
  return noErr;
}

// Appends rows to a flat list; the container and sort property are ignored.
OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID, ItemCount numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || (numItems != 0 && items == nullptr)) return paramErr;
  // The whole list is checked before anything is added, so an error leaves the rows unchanged.
  // With rows 1 and 2 and the given IDs 3 and 3, the second 3 matches the first in the inner loop
  // and the call fails with neither added.
  for (ItemCount i = 0; i < numItems; ++i) {
    if (items[i] == kDataBrowserNoItem || IsRow(*m, items[i])) return paramErr;
    for (ItemCount j = 0; j < i; ++j)
      if (items[j] == items[i]) return paramErr;
  }
  // All rows go in before the first callback, so the program sees the full list, and RowRect can
  // find each row when it is drawn.
  for (ItemCount i = 0; i < numItems; ++i) m->rows.push_back(items[i]);
  for (ItemCount i = 0; i < numItems; ++i) {
    FetchAndDraw(browser, m, items[i], kDataBrowserItemNoProperty);
    Notify(browser, m, items[i], kDataBrowserItemAdded);
  }
  SyncItems(browser, m);
  return noErr;
}

// A count of 0 removes every row.
OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || (numItems != 0 && items == nullptr)) return paramErr;
  // A copy is needed because the loop erases from rows while it walks this list.
  std::vector<DataBrowserItemID> gone = numItems == 0 ? m->rows : std::vector<DataBrowserItemID>(items, items + numItems);
  bool selectionChanged = false;
  for (DataBrowserItemID id : gone) {
    // Unknown IDs, and the second occurrence of a repeated one, are skipped without an error.
    if (!IsRow(*m, id)) continue;
    if (IsSelected(*m, id)) {
      m->selected.erase(std::find(m->selected.begin(), m->selected.end(), id));
      selectionChanged = true;
    }
    // The session is dropped without handing its text to the program and without
    // kDataBrowserEditStopped.
    if (m->editItem == id) m->editItem = 0;
    m->rows.erase(std::find(m->rows.begin(), m->rows.end(), id));
    // Erasing yields the next valid iterator. Without this cleanup, a row added later under the
    // same ID could be found with the old row's cells.
    for (auto it = m->cells.begin(); it != m->cells.end();)
      it = it->first.first == id ? m->cells.erase(it) : std::next(it);
    // Sent once the row, its selection and its cells are gone, so queries from the callback no
    // longer find it.
    Notify(browser, m, id, kDataBrowserItemRemoved);
  }
  // Sent once after all removals; the removed rows get no kDataBrowserItemDeselected of their own.
  if (selectionChanged) Notify(browser, m, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
  SyncItems(browser, m);
  return noErr;
}

// Fetches and redraws the given rows, or every row for a count of 0, limited to one column unless
// propertyID is kDataBrowserItemNoProperty. IDs that are not rows are passed over.
OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID,
                                DataBrowserPropertyID propertyID) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || (numItems != 0 && items == nullptr)) return paramErr;
  std::vector<DataBrowserItemID> which = numItems == 0 ? m->rows : std::vector<DataBrowserItemID>(items, items + numItems);
  for (DataBrowserItemID id : which) FetchAndDraw(browser, m, id, propertyID);
  SyncItems(browser, m);
  return noErr;
}

// Appends the matching IDs to the handle in row order, after whatever it already holds. Only the
// selected bit filters; other states list every row. If memory runs out, the IDs appended so far
// stay.
OSStatus GetDataBrowserItems(ControlRef browser, DataBrowserItemID, Boolean, DataBrowserItemState state,
                             Handle items) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || items == nullptr) return paramErr;
  for (DataBrowserItemID id : m->rows) {
    if (state != kDataBrowserItemAnyState && (state & kDataBrowserItemIsSelected) != 0 && !IsSelected(*m, id))
      continue;
    Size at = GetHandleSize(items);
    SetHandleSize(items, at + Size(sizeof id));
    if (OSErr err = MemError(); err != noErr) return err;
    // The handle is dereferenced only after the resize, since growing it can move the block.
    std::memcpy(*items + at, &id, sizeof id);
  }
  return noErr;
}

// Uses the same filter as GetDataBrowserItems. The size of selected is the right count because it
// holds only existing rows, without duplicates.
OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID, Boolean, DataBrowserItemState state,
                                 ItemCount* numItems) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || numItems == nullptr) return paramErr;
  *numItems = state != kDataBrowserItemAnyState && (state & kDataBrowserItemIsSelected) != 0 ? m->selected.size()
                                                                                               : m->rows.size();
  return noErr;
}

// The row index counts from 0 in list order.
OSStatus GetDataBrowserTableViewItemRow(ControlRef browser, DataBrowserItemID item, DataBrowserTableViewRowIndex* row) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || row == nullptr) return paramErr;
  auto it = std::find(m->rows.begin(), m->rows.end(), item);
  if (it == m->rows.end()) return errDataBrowserItemNotFound;
  *row = DataBrowserTableViewRowIndex(it - m->rows.begin());
  return noErr;
}

Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item) {
  DataBrowserModel* m = Model(browser);
  return m != nullptr && IsSelected(*m, item);
}

// Applies assign, toggle, remove or add, where any operation not named in the code adds. Assigning
// 2 and 3 over a selection of 1 and 2 deselects 1, leaves 2 untouched and selects 3; assigning an
// empty list clears the selection.
OSStatus SetDataBrowserSelectedItems(ControlRef browser, ItemCount numItems, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || (numItems != 0 && items == nullptr)) return paramErr;
  std::vector<DataBrowserItemID> given(items, items + numItems);
  bool changed = false;
  if (operation == kDataBrowserItemsAssign) {
    // Copied because SetSelected erases from the model's own list during the loop.
    std::vector<DataBrowserItemID> old = m->selected;
    for (DataBrowserItemID id : old)
      if (std::find(given.begin(), given.end(), id) == given.end()) SetSelected(browser, m, id, false, &changed);
  }
  for (DataBrowserItemID id : given) {
    bool on = operation == kDataBrowserItemsRemove ? false
              : operation == kDataBrowserItemsToggle ? !IsSelected(*m, id)
                                                     : true;
    SetSelected(browser, m, id, on, &changed);
  }
  // One message for the whole call, after those for single rows, and none when nothing really
  // changed.
  if (changed) Notify(browser, m, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
  return noErr;
}

// Gives the rectangle of a whole row, or of one cell by adding up the widths of the columns to its
// left, the same layout that FetchAndDraw uses.
OSStatus GetDataBrowserItemPartBounds(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                                      DataBrowserPropertyPart, Rect* bounds) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || bounds == nullptr) return paramErr;
  Rect row;
  if (!RowRect(browser, *m, item, &row)) return errDataBrowserItemNotFound;
  if (property == kDataBrowserItemNoProperty) {
    *bounds = row;
    return noErr;
  }
  SInt16 left = row.left;
  for (const BrowserColumn& col : Columns(browser, *m)) {
    if (col.property == property) {
      *bounds = Rect{row.top, left, row.bottom, SInt16(left + col.width)};
      return noErr;
    }
    left = SInt16(left + col.width);
  }
  return errDataBrowserPropertyNotFound;
}

// Ends the open edit session, if there is one, then starts another on the given cell. Passing
// kDataBrowserNoItem only ends it.
OSStatus SetDataBrowserEditItem(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  // Checked before the old session is touched, so a wrong ID leaves that session running.
  if (item != kDataBrowserNoItem && !IsRow(*m, item)) return errDataBrowserItemNotFound;
  if (m->editItem != kDataBrowserNoItem) {
    // The session that ends hands its text to the program.
    DataBrowserItemID was = m->editItem;
    DataBrowserPropertyID wasProperty = m->editProperty;
    std::string text = m->editText;
    // Cleared before the callbacks run, so one that asks for the edit item finds none, and one
    // that ends editing again does not hand the text over twice.
    m->editItem = kDataBrowserNoItem;
    OpaqueDataBrowserItemDataRef data{wasProperty, nullptr, &text};
    if (m->callbacks.itemDataCallback) (void)m->callbacks.itemDataCallback(browser, was, wasProperty, &data, true);
    Notify(browser, m, was, kDataBrowserEditStopped);
    // Fetches the row again, so the cell shows what the program made of the text rather than the
    // text as typed.
    FetchAndDraw(browser, m, was, kDataBrowserItemNoProperty);
    SyncItems(browser, m);
  }
  if (item == kDataBrowserNoItem) return noErr;
  m->editItem = item;
  m->editProperty = property;
  auto it = m->cells.find({item, property});
  // Editing begins with the cached text, or empty when the cell was never fetched, as in a custom
  // column.
  m->editText = it != m->cells.end() ? it->second.text : "";
  Notify(browser, m, item, kDataBrowserEditStarted);
  return noErr;
}

// Either output pointer may be null.
OSStatus GetDataBrowserEditItem(ControlRef browser, DataBrowserItemID* item, DataBrowserPropertyID* property) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  if (item) *item = m->editItem;
  if (property) *property = m->editProperty;
  return noErr;
}

// Only replaces the pending text. The program receives it when SetDataBrowserEditItem ends the
// session; with no session open the call fails.
OSStatus SetDataBrowserEditText(ControlRef browser, CFStringRef text) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr || m->editItem == kDataBrowserNoItem) return paramErr;
  m->editText = ToolboxCFToUTF8(text);
  return noErr;
}

// Works only during a fetch; when edited text is being handed over there is no cell to fill, and
// the result is paramErr.
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text) {
  if (itemData == nullptr || itemData->cell == nullptr) return paramErr;
  itemData->cell->text = ToolboxCFToUTF8(text);
  return noErr;
}

// Gives the edited text when one is being handed over, otherwise what the callback has put in the
// cell so far.
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* text) {
  if (itemData == nullptr || text == nullptr) return paramErr;
  *text = ToolboxUTF8ToCF(itemData->text ? *itemData->text : itemData->cell ? itemData->cell->text : "");
  return noErr;
}

OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef icon) {
  if (itemData == nullptr || itemData->cell == nullptr) return paramErr;
  // Stays 0, meaning no icon, if the lookup below supplies no type.
  OSType type = 0;
  (void)GetIconRefOwners(icon, nullptr, &type);
  itemData->cell->iconType = type;
  return noErr;
}

OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32 value) {
  if (itemData == nullptr || itemData->cell == nullptr) return paramErr;
  itemData->cell->value = value;
  return noErr;
}

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData, DataBrowserPropertyID* property) {
  if (itemData == nullptr || property == nullptr) return paramErr;
  *property = itemData->property;
  return noErr;
}

// Acts as a user's click on a row: a plain click selects it alone, and one with the command key
// toggles it. A hidden, disabled or inactive control ignores the click but still returns noErr.
OSStatus ClickDataBrowserItem(ControlRef browser, DataBrowserItemID item, UInt32 modifiers) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  if (!IsRow(*m, item)) return errDataBrowserItemNotFound;
  if (!IsControlVisible(browser) || !IsControlEnabled(browser) || !IsControlActive(browser)) return noErr;
  UInt32 now = TickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFE to 3 gives 5
  // ticks.
  bool isDouble = m->lastClick == item && now - m->lastClickTick <= kDoubleClickTicks;
  OSStatus err = SetDataBrowserSelectedItems(browser, 1, &item,
                                             (modifiers & cmdKey) != 0 ? kDataBrowserItemsToggle : kDataBrowserItemsAssign);
  m->lastClick = item;
  m->lastClickTick = now;
  // Follows the selection messages, so the row's new state is already in place when the program
  // handles the double click.
  if (err == noErr && isDouble) Notify(browser, m, item, kDataBrowserItemDoubleClicked);
  return err;
}

// Shows the help tag for a row by asking the program for its content. The old tag is hidden first,
// so it goes away even when the program offers nothing for this row.
OSStatus HoverDataBrowserItem(ControlRef browser, DataBrowserItemID item) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return paramErr;
  Rect row{};
  if (!RowRect(browser, *m, item, &row)) return errDataBrowserItemNotFound;
  if (!IsControlVisible(browser)) return noErr;
  (void)HMHideTag();
  if (m->callbacks.itemHelpContentCallback == nullptr) return noErr;
  const std::vector<BrowserColumn> columns = Columns(browser, *m);
  // The whole row counts as the hot area, and the program is asked about its first column only.
  const DataBrowserPropertyID property = columns.empty() ? kDataBrowserItemNoProperty : columns.front().property;
  Rect content{};
  (void)GetWindowBounds(GetControlOwner(browser), kWindowContentRgn, &content);
  HMHelpContentRec tag{};
  // Turns the row's window coordinates into global ones: a row top of 73 in a window whose content
  // starts at 100 gives 173.
  tag.absHotRect = Rect{SInt16(row.top + content.top), SInt16(row.left + content.left),
                        SInt16(row.bottom + content.top), SInt16(row.right + content.left)};
  HMContentProvidedType provided = kHMContentNotProvided;
  m->callbacks.itemHelpContentCallback(browser, item, property, kHMSupplyContent, &provided, &tag);
  if (provided != kHMContentProvided) return noErr;
  (void)HMDisplayTag(&tag);
  // Lets the program release what it supplied. This is reached only after it provided content, so
  // each dispose call matches an earlier supply call.
  m->callbacks.itemHelpContentCallback(browser, item, property, kHMDisposeContent, &provided, &tag);
  return noErr;
}

// Reads the cache without asking the program; 0 means either no icon or a cell not fetched.
OSType GetDataBrowserCellIconType(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return 0;
  auto it = m->cells.find({item, property});
  return it != m->cells.end() ? it->second.iconType : 0;
}

std::string GetDataBrowserCellTextUTF8(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property) {
  DataBrowserModel* m = Model(browser);
  if (m == nullptr) return "";
  // Uses find rather than indexing, so asking about an unknown cell does not add an empty entry to
  // the cache.
  auto it = m->cells.find({item, property});
  return it != m->cells.end() ? it->second.text : "";
}
