// The "EditRecent" dialog: remove, add and remember recent documents, and
// set how many automatic entries are kept. It edits the list in place; a
// copy taken before it opens (with handles of its own) is restored on Cancel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AppleEvents.h"
#include "CFString.h"
#include "DataBrowser.h"
#include "FilesClassic.h"
#include "GeneralWindow.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "Navigation.h"
#include "RecentMenu.h"
#include "HFSUniUtils.h"
#include "Icons.h"

namespace {

// Lets the user change the live recent list through a Data Browser, with gEditRecentInfo giving
// the callbacks access to the running window. Opening it takes a deep copy of the list, renumbers
// the entries without a menu gap and fills the rows. A command then changes entries, renumbers
// them and rebuilds the rows, because an item ID is just an entry index plus 1 and goes stale when
// entries move. OK trims the list and rebuilds the menu; Cancel puts the copy back in place.
constexpr OSType kEditRecentSignature = FourCC("rcnt");
// Must differ from the item ID of each entry. Code that turns an ID into an entry index has to
// filter this value out first.
constexpr DataBrowserItemID kSeparatorRow = 9999;
constexpr DataBrowserPropertyID kNameColumn = FourCC("col1");
// A new control needs a value below kControlCount, since EditRecentDialog indexes its array with
// these numbers.
enum : SInt32 { kOK = 1, kCancel = 2, kList = 3, kRemove = 4, kAdd = 5, kRemembered = 7, kLimit = 9 };
constexpr SInt32 kControlCount = 10;  // entry n has control ID n; entries 0, 6 and 8 unused

// Set by SetupEditRecent and cleared once ShowGeneralWindow returns. The browser callbacks are
// handed no window info, so Browser() and the helpers built on it work only in between.
GeneralWindowInfo* gEditRecentInfo = nullptr;  // the dialog while it runs

ControlRef Browser() { return GWGetControl(gEditRecentInfo, kList); }

// A deep copy of the list: the entries with alias and path handles of their own.
Handle CopyRecentList() {
  if (gRecentList == nullptr) return nullptr;
  Handle h = gRecentList;
  // HandToHand puts a new handle with the same bytes into h. At this point the copied entries
  // still contain the alias and path handles of the live list.
  if (HandToHand(&h) != noErr) return nullptr;
  auto* entries = reinterpret_cast<RecentEntry*>(*h);
  SInt32 count = SInt32(GetHandleSize(h) / Size(sizeof(RecentEntry)));
  for (SInt32 i = 0; i < count; ++i) {
    for (Handle* slot : {&entries[i].alias, &entries[i].path}) {
      Handle copy = *slot;
      // A handle that cannot be duplicated becomes null in the copy. Keeping the old value would
      // make both lists own it, and disposing of one list would break the other.
      if (copy != nullptr && HandToHand(&copy) != noErr) copy = nullptr;
      *slot = copy;
    }
  }
  return h;
}

// Returns the selected rows without the separator, so callers can subtract 1 and get an entry
// index. The result is empty when the query fails.
std::vector<DataBrowserItemID> SelectedItems() {
  std::vector<DataBrowserItemID> items;
  Handle h = NewHandle(0);
  if (h == nullptr) return items;
  if (GetDataBrowserItems(Browser(), kDataBrowserNoItem, false, kDataBrowserItemIsSelected, h) == noErr) {
    auto* ids = reinterpret_cast<DataBrowserItemID*>(*h);
    // The handle holds a packed array of 4-byte IDs, so its size gives the count: 12 bytes are
    // three rows.
    items.assign(ids, ids + GetHandleSize(h) / Size(sizeof(DataBrowserItemID)));
  }
  DisposeHandle(h);
  items.erase(std::remove(items.begin(), items.end(), kSeparatorRow), items.end());
  return items;
}

// The check box follows the selection: off and disabled with none; for one
// row its group; for several mixed (2) when both groups are selected.
void UpdateCheckBox() {
  std::vector<DataBrowserItemID> items = SelectedItems();
  GWEnableControl(gEditRecentInfo, kRemove, !items.empty());
  GWEnableControl(gEditRecentInfo, kRemembered, !items.empty());
  if (items.empty()) {
    GWSetValue32(gEditRecentInfo, kRemembered, 0);
    return;
  }
  bool anyRemembered = false, anyAutomatic = false;
  for (DataBrowserItemID id : items) {
    RecentEntry* e = GetRecentEntry(SInt32(id) - 1);
    if (e == nullptr) continue;
    (e->groupFlags & kRecentRemembered ? anyRemembered : anyAutomatic) = true;
  }
  // Selected entries with flags 2 and 4 set both variables and give the mixed value 2; two entries
  // with flags 2 give 1, two with flags 4 give 0.
  GWSetValue32(gEditRecentInfo, kRemembered, anyRemembered && anyAutomatic ? 2 : anyRemembered ? 1 : 0);
}

// Rows in position order: remembered, the separator when both groups have
// rows, then automatic. Item ID = entry index + 1.
void RebuildRows() {
  ControlRef browser = Browser();
  (void)RemoveDataBrowserItems(browser, kDataBrowserNoItem, 0, nullptr, 0);
  // Pairs compare by menuPosition first and by index second, which yields the display order while
  // the list itself stays as it is.
  std::vector<std::pair<UInt16, SInt32>> order;
  for (SInt32 i = 0; i < CountRecentEntries(); ++i) order.emplace_back(GetRecentEntry(i)->menuPosition, i);
  std::sort(order.begin(), order.end());
  std::vector<DataBrowserItemID> rows;
  bool sawRemembered = false, separated = false;
  for (auto [position, i] : order) {
    RecentEntry* e = GetRecentEntry(i);
    if (e->groupFlags & kRecentRemembered) {
      sawRemembered = true;
    } else if (sawRemembered && !separated) {
      // Goes in before the first automatic row that follows a remembered one. With remembered
      // entries at indexes 2 and 0 and an automatic one at index 1, in that order, the rows are 3,
      // 1, 9999, 2.
      rows.push_back(kSeparatorRow);
      separated = true;
    }
    e->listIndex = UInt16(i);
    rows.push_back(DataBrowserItemID(i + 1));
  }
  if (!rows.empty()) (void)AddDataBrowserItems(browser, kDataBrowserNoItem, rows.size(), rows.data(), 0);
  // The old selection went with the old rows, so the controls are updated here; callers that
  // restore a selection do so afterwards.
  UpdateCheckBox();
}

// Called by the browser for a row's contents. It reads the live list by index, so the rows must be
// rebuilt after entries move. An ID without an entry gets an empty text.
OSStatus RowData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                 DataBrowserItemDataRef data, Boolean setValue) {
  if (setValue || property != kNameColumn) return noErr;
  RecentEntry* e = item == kSeparatorRow ? nullptr : GetRecentEntry(SInt32(item) - 1);
  char text[1024] = {0};
  // The last byte is held back so that the zeroed buffer stays terminated.
  if (e != nullptr) UniStrToUTF8Bytes(&e->name, text, sizeof text - 1);
  CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
  OSStatus status = SetDataBrowserItemDataText(data, s);
  CFRelease(s);
  // An entry's row shows the icon of a synchronisation document; the separator none.
  IconRef icon = nullptr;
  if (e != nullptr && GetIconRef(kOnSystemDisk, FourCC("Krev"), FourCC("Tlvd"), &icon) == noErr) {
    (void)SetDataBrowserItemDataIcon(data, icon);
    (void)ReleaseIconRef(icon);
  }
  return status;
}

// To the browser the separator is an ordinary row that a selection can include, so it is taken out
// again as soon as it is reported selected.
void RowNotification(ControlRef browser, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (message == kDataBrowserItemSelected && item == kSeparatorRow) {
    (void)SetDataBrowserSelectedItems(browser, 1, &item, kDataBrowserItemsRemove);
    return;
  }
  if (message == kDataBrowserSelectionSetChanged) UpdateCheckBox();
}

void SetupEditRecent(GeneralWindowInfo* info) {
  gEditRecentInfo = info;
  ControlRef browser = Browser();
  DataBrowserCallbacks callbacks;
  (void)InitDataBrowserCallbacks(&callbacks);
  callbacks.itemDataCallback = RowData;
  callbacks.itemNotificationCallback = RowNotification;
  (void)SetDataBrowserCallbacks(browser, &callbacks);
  (void)AddDataBrowserListViewColumn(browser, kNameColumn, 300, false);
  // RebuildRows sorts by these numbers, so they must be set first. They replace the numbering of
  // the menu, which OK has to restore.
  AssignRecentMenuPositions(false);
  RebuildRows();
  PrefsRecord* p = GetPrefsRecord();
  char limit[16];
  std::snprintf(limit, sizeof limit, "%d", p == nullptr ? 10 : p->pRecentLimit);
  CFStringRef s = CFStringCreateWithCString(nullptr, limit, kCFStringEncodingUTF8);
  GWSetCFString(info, kLimit, s);
  CFRelease(s);
}

void RemoveSelected() {
  std::vector<DataBrowserItemID> items = SelectedItems();
  // Highest ID first, because a removal moves the later entries up. For IDs 2 and 5, index 4 goes
  // first and index 1 still names the right entry; the other way round, index 4 would name its
  // neighbour.
  std::sort(items.rbegin(), items.rend());
  for (DataBrowserItemID id : items) RemoveRecentEntry(SInt32(id) - 1);
  AssignRecentMenuPositions(false);
  RebuildRows();
}

void SetSelectedGroup() {
  std::vector<DataBrowserItemID> items = SelectedItems();
  // Any nonzero value, the mixed 2 included, means the remembered group.
  const bool remembered = GWGetValue32(gEditRecentInfo, kRemembered) != 0;
  // Old marks are cleared first, since the mark bit alone carries the selection across the rebuild
  // of the rows.
  for (SInt32 i = 0; i < CountRecentEntries(); ++i) GetRecentEntry(i)->groupFlags &= ~UInt32(kRecentMarked);
  for (DataBrowserItemID id : items) {
    RecentEntry* e = GetRecentEntry(SInt32(id) - 1);
    // Assigning replaces the whole set of flags, so the entry leaves its old group: 8 | 2 = 10 for
    // remembered, 8 | 4 = 12 for automatic.
    if (e != nullptr) e->groupFlags = kRecentMarked | (remembered ? kRecentRemembered : kRecentAutomatic);
  }
  AssignRecentMenuPositions(false);
  RebuildRows();
  std::vector<DataBrowserItemID> marked;
  for (SInt32 i = 0; i < CountRecentEntries(); ++i) {
    RecentEntry* e = GetRecentEntry(i);
    if (e->groupFlags & kRecentMarked) marked.push_back(DataBrowserItemID(i + 1));
    // The mark is dropped here so that it does not stay in the list after the command.
    e->groupFlags &= ~UInt32(kRecentMarked);
  }
  if (!marked.empty()) (void)SetDataBrowserSelectedItems(Browser(), marked.size(), marked.data(), kDataBrowserItemsAssign);
  UpdateCheckBox();
}

// Adds the documents chosen in a file chooser, keeping their group.
void AddWithNavigation() {
  NavDialogCreationOptions options;
  (void)NavGetDefaultDialogCreationOptions(&options);
  NavDialogRef dialog = nullptr;
  if (NavCreateChooseFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog) != noErr) return;
  // Index of the first chosen document that got an entry. While it is -1, the rows and the
  // selection are left alone.
  SInt32 first = -1;
  if (NavDialogRun(dialog) == noErr && NavDialogGetUserAction(dialog) == kNavUserActionChoose) {
    NavReplyRecord reply;
    if (NavDialogGetReply(dialog, &reply) == noErr) {
      long count = 0;
      (void)AECountItems(&reply.selection, &count);
      for (long n = 1; n <= count; ++n) {
        char path[4096] = {0};
        AEKeyword keyword;
        DescType type;
        Size size = 0;
        if (AEGetNthPtr(&reply.selection, n, typeFileURL, &keyword, &type, path, sizeof path - 1, &size) != noErr)
          continue;
        path[std::min<Size>(size, sizeof path - 1)] = 0;
        FSRef ref;
        FSSpec spec;
        if (FSPathMakeRef(reinterpret_cast<UInt8*>(path), &ref, nullptr) != noErr ||
            FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
          continue;
        // The menu is not rebuilt while the dialog's own numbering is in use. The last argument
        // lets a remembered document be refreshed instead of refused with -1.
        SInt32 index = AddRecentFile(&spec, false, true);
        if (first < 0) first = index;
      }
      (void)NavDisposeReply(&reply);
    }
  }
  NavDialogDispose(dialog);
  if (first < 0) return;
  AssignRecentMenuPositions(false);
  RebuildRows();
  DataBrowserItemID row = DataBrowserItemID(first + 1);
  (void)SetDataBrowserSelectedItems(Browser(), 1, &row, kDataBrowserItemsAssign);
}

// Reports noErr for the three commands handled here and leaves the status untouched for others.
void EditRecentCommand(GeneralWindowInfo*, HICommand* command, EventRef, OSStatus* status) {
  switch (command->commandID) {
    case FourCC("remv"): RemoveSelected(); break;
    case FourCC("rmbr"): SetSelectedGroup(); break;
    case FourCC("addd"): AddWithNavigation(); break;
    default: return;
  }
  *status = noErr;
}

void EditRecentOk(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
  char text[32] = {0};
  GWGetCString(info, kLimit, text, sizeof text);
  long limit = std::strtol(text, nullptr, 10);
  // Text that does not start with a number reads as 0 and becomes 1; 250 becomes 99.
  limit = std::clamp(limit, 1L, 99L);
  if (PrefsRecord* p = GetPrefsRecord(); p != nullptr) p->pRecentLimit = SInt16(limit);
  TrimRecentList();
  // Trimming leaves holes in the numbering, and AppendGroup stops at the first missing number. If
  // item 5 of 4, 5 and 6 were trimmed, item 6 would vanish from the menu without this second pass.
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
  gPrefsChanged = true;
}

}  // namespace

Boolean EditRecentDialog() {
  // Taken before the setup renumbers the entries, so the copy keeps the menu's numbering and
  // Cancel needs no menu rebuild.
  Handle saved = CopyRecentList();
  GeneralControl controls[kControlCount] = {};
  // Indexed by control ID. The codes of the remove, add and remember controls must match the cases
  // in EditRecentCommand.
  const OSType commands[kControlCount] = {0, FourCC("ok  "), 0, 0, FourCC("remv"), FourCC("addd"), 0,
                                          FourCC("rmbr"), 0, 0};
  for (SInt32 i : {kOK, kCancel, kList, kRemove, kAdd, kRemembered, kLimit}) {
    controls[i].id = i;
    controls[i].command = commands[i];
  }
  GeneralWindowInfo info{};
  info.nibName = CFSTR("KestraneRsrc");
  info.windowName = CFSTR("EditRecent");
  info.controlSignature = kEditRecentSignature;
  info.setupProc = SetupEditRecent;
  info.commandProc = EditRecentCommand;
  info.okProc = EditRecentOk;
  info.controlCount = kControlCount;
  info.controls = controls;
  info.positionKey = FourCC("rcnt");
  Boolean ok = ShowGeneralWindow(&info);
  gEditRecentInfo = nullptr;
  if (ok) {
    // The copy goes with its own handles.
    auto* entries = saved == nullptr ? nullptr : reinterpret_cast<RecentEntry*>(*saved);
    SInt32 count = saved == nullptr ? 0 : SInt32(GetHandleSize(saved) / Size(sizeof(RecentEntry)));
    for (SInt32 i = 0; i < count; ++i) {
      DisposeHandle(entries[i].alias);
      DisposeHandle(entries[i].path);
    }
    DisposeHandle(saved);
  } else {
    // The edited list goes with the handles of its entries, and the copy then becomes the list and
    // owns its own. If there was no list before, there is none again.
    DisposeRecentList();
    gRecentList = saved;
  }
  return ok;
}
