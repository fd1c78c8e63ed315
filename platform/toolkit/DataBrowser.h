// The Data Browser of the headless toolkit (a list view): rows named by
// item IDs, columns named by property IDs, the program's callbacks for each
// cell's data, for notifications and for custom drawing, a selection, an
// edit session, and row geometry. The first text column's texts are also the
// control's items (GetControlItemsUTF8), so the driver and snapshots see
// the rows. Main thread only.
#pragma once

#include <string>

#include "Appearance.h"
#include "CFString.h"
#include "Controls.h"
#include "Icons.h"
#include "MacTypes.h"

using DataBrowserItemID = UInt32;
using DataBrowserPropertyID = UInt32;
using DataBrowserItemState = UInt32;
using DataBrowserItemNotification = UInt32;
using DataBrowserSetOption = UInt32;
using DataBrowserPropertyPart = OSType;
using DataBrowserTableViewRowIndex = UInt32;
struct OpaqueDataBrowserItemDataRef;
using DataBrowserItemDataRef = OpaqueDataBrowserItemDataRef*;

constexpr OSStatus errDataBrowserItemNotFound = -4971;
constexpr OSStatus errDataBrowserPropertyNotFound = -4972;

constexpr DataBrowserItemID kDataBrowserNoItem = 0;
constexpr DataBrowserPropertyID kDataBrowserItemNoProperty = 0;
constexpr DataBrowserItemState kDataBrowserItemNoState = 0;
constexpr DataBrowserItemState kDataBrowserItemAnyState = 0xFFFFFFFFu;
constexpr DataBrowserItemState kDataBrowserItemIsSelected = 1u << 0;

constexpr DataBrowserItemNotification kDataBrowserItemAdded = 1;
constexpr DataBrowserItemNotification kDataBrowserItemRemoved = 2;
constexpr DataBrowserItemNotification kDataBrowserEditStarted = 3;
constexpr DataBrowserItemNotification kDataBrowserEditStopped = 4;
constexpr DataBrowserItemNotification kDataBrowserItemSelected = 5;
constexpr DataBrowserItemNotification kDataBrowserItemDeselected = 6;
constexpr DataBrowserItemNotification kDataBrowserItemDoubleClicked = 7;
constexpr DataBrowserItemNotification kDataBrowserSelectionSetChanged = 14;

constexpr DataBrowserSetOption kDataBrowserItemsAdd = 0;
constexpr DataBrowserSetOption kDataBrowserItemsAssign = 1;
constexpr DataBrowserSetOption kDataBrowserItemsToggle = 2;
constexpr DataBrowserSetOption kDataBrowserItemsRemove = 3;

constexpr DataBrowserPropertyPart kDataBrowserPropertyEnclosingPart = 0;
constexpr DataBrowserPropertyPart kDataBrowserPropertyContentPart = FourCC("----");

// itemData: the program fills (setValue false) or reads (setValue true, after an edit) the cell.
using DataBrowserItemDataProcPtr = OSStatus (*)(ControlRef browser, DataBrowserItemID item,
                                                DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                                                Boolean setValue);
using DataBrowserItemNotificationProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                                    DataBrowserItemNotification message);
using DataBrowserDrawItemProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                            DataBrowserPropertyID property, DataBrowserItemState itemState,
                                            const Rect* theRect, SInt16 gdDepth, Boolean colorDevice);

// itemHelpContent: a row's help tag. Asked with kHMSupplyContent when the
// mouse rests over the row (fill ioHelpContent and answer kHMContentProvided,
// or kHMContentNotProvided for no tag), then with kHMDisposeContent to let
// the program release what it gave.
using HMContentRequest = SInt16;
constexpr HMContentRequest kHMSupplyContent = 0;
constexpr HMContentRequest kHMDisposeContent = 1;
using HMContentProvidedType = SInt16;
constexpr HMContentProvidedType kHMContentProvided = 0;
constexpr HMContentProvidedType kHMContentNotProvided = 1;
constexpr HMContentProvidedType kHMContentNotProvidedDontPropagate = 2;
using DataBrowserItemHelpContentProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                                   DataBrowserPropertyID property, HMContentRequest inRequest,
                                                   HMContentProvidedType* outContentProvided,
                                                   HMHelpContentPtr ioHelpContent);

struct DataBrowserCallbacks {
  UInt32 version;                                        // 0
  DataBrowserItemDataProcPtr itemDataCallback;           // cell data
  DataBrowserItemNotificationProcPtr itemNotificationCallback;  // notifications
  DataBrowserItemHelpContentProcPtr itemHelpContentCallback;    // help tags of rows
};
struct DataBrowserCustomCallbacks {
  UInt32 version;                                        // 0
  DataBrowserDrawItemProcPtr drawItemCallback;           // custom-drawn columns
};

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks);
OSStatus InitDataBrowserCustomCallbacks(DataBrowserCustomCallbacks* callbacks);
OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks);
OSStatus SetDataBrowserCustomCallbacks(ControlRef browser, const DataBrowserCustomCallbacks* callbacks);

// Columns, left to right. A custom column is drawn by the draw callback;
// the others show the text the data callback gives.
OSStatus AddDataBrowserListViewColumn(ControlRef browser, DataBrowserPropertyID property, UInt16 width,
                                      Boolean custom);
OSStatus SetDataBrowserTableViewRowHeight(ControlRef browser, UInt16 height);  // default 18
OSStatus SetDataBrowserListViewHeaderBtnHeight(ControlRef browser, UInt16 height);  // default 0

// Rows (the container is kDataBrowserNoItem: a flat list). Adding an ID
// that is already a row, or 0, is paramErr and adds nothing; removing with
// no items removes every row. Each added or removed row is notified.
OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// Fetches the cells of the rows again (no items: every row) and redraws them.
OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty,
                                DataBrowserPropertyID propertyID);
// Appends the IDs of the rows in `state` (kDataBrowserItemAnyState: all), in
// row order, to `items` as native 32-bit values.
OSStatus GetDataBrowserItems(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                             DataBrowserItemState state, Handle items);
OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, ItemCount* numItems);
OSStatus GetDataBrowserTableViewItemRow(ControlRef browser, DataBrowserItemID item,
                                        DataBrowserTableViewRowIndex* row);
Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item);
// Changes the selection; each row that changes is notified, then the set.
OSStatus SetDataBrowserSelectedItems(ControlRef browser, ItemCount numItems, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation);
// A row's cell (a column's part) or the whole row (property 0), local.
OSStatus GetDataBrowserItemPartBounds(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                                      DataBrowserPropertyPart part, Rect* bounds);

// Edit sessions: the cell being edited (item 0: none). Ending one hands the
// text typed to the data callback (setValue true).
OSStatus SetDataBrowserEditItem(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property);
OSStatus GetDataBrowserEditItem(ControlRef browser, DataBrowserItemID* item, DataBrowserPropertyID* property);
OSStatus SetDataBrowserEditText(ControlRef browser, CFStringRef text);

// Cell data, for the data callback.
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text);
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* text);  // new reference
OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef icon);
OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32 value);
OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData, DataBrowserPropertyID* property);

// A click on a row as the user makes it: selects it alone (with the command
// key toggles it), and a second click on the same row within 30 ticks is a
// double click (notified).
OSStatus ClickDataBrowserItem(ControlRef browser, DataBrowserItemID item, UInt32 modifiers);
// The mouse resting over a row: the help-content callback is asked for the
// row's tag, which is shown over the row (global coordinates) and then
// released; a row without one hides the tag shown. A browser that is not
// visible shows nothing.
OSStatus HoverDataBrowserItem(ControlRef browser, DataBrowserItemID item);
// The text a cell shows now (for tests and the driver).
std::string GetDataBrowserCellTextUTF8(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property);
// The type of the icon a cell shows now; 0 when none.
OSType GetDataBrowserCellIconType(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property);
