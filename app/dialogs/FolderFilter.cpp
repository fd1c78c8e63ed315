// The folder-filter dialog.
#include "FolderFilter.h"

#include <cstring>
#include <string>
#include <vector>

#include "AddName.h"
#include "Appearance.h"
#include "DateTimeUtils.h"
#include "Controls.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "FileFilter2.h"
#include "FilterChooser.h"
#include "FilterDialogUtils.h"
#include "FilterLists.h"
#include "FolderPath.h"
#include "Lists.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "ToolboxFiles.h"
#include "Utility.h"
#include "VolumeID.h"
#include "WindowPositions.h"

namespace folder_filter_dialog {

constexpr SInt16 kDialogID = 180, kNameDialogID = 181;
constexpr SInt16 kTexts = 997, kNameTexts = 995, kAddNameTexts = 996;
constexpr OSType kPositionKey = FourCC("Folf");
constexpr size_t kMaxTypedName = 31;
constexpr const char* kFindFolderError =
    "FolderFilter:FindFolderInHandle: ERROR ^1 from 'MakeFolderPath' for the folder w/ dirID = ^2, vRef = ^3";

// The numbers are the item numbers of dialog 180. The eight label boxes must stay consecutive from
// kFirstLabel, directly after kLabelsOn, because loops and bit positions are computed from that
// order.
enum : DialogItemIndex {
  kOK = 1, kCancel = 2, kDescription = 3, kNamesOn = 4, kHiddenItem = 5, kRuleList = 7, kRemoveRule = 8,
  kAddRule = 9, kChangeRule = 10, kFoldersOn = 11, kFolderList = 12, kRemoveFolder = 13, kAddFolderName = 14,
  kChooseFolders = 15, kInvisibleOn = 16, kAllRadio = 17, kAnyRadio = 18, kLabelsOn = 19, kFirstLabel = 20,
};

// Working record of one run.
struct FolderFilterState {
  RuleWords words;
  DialogRef dialog = nullptr;
  // Both working copies belong to this record until StoreOk hands them to the caller and sets them
  // to null here; whatever is left at the end is disposed of.
  Handle rules = nullptr;    // working copy of the rule list
  Handle folders = nullptr;  // working copy of the folder list
  ListHandle ruleList = nullptr, folderList = nullptr;
  UInt8 namesOn = 0, foldersOn = 0, invisibleOn = 0, labelsOn = 0;
  UInt16 labelMask = 0;
  // 1 when all criteria must hold, 2 when any is enough; the label controls are enabled only for
  // 2.
  SInt16 radio = 2;
  // Used for rules whose own kind is 0. It follows the kind last confirmed in the rule dialog and
  // is written back to the settings on OK.
  SInt16 defaultKind = 2;
  SInt16 dialogMode = 1;
  // the help tag over the folder list
  Point lastMouse{-1, -1};
  UInt32 lastMoveTick = 0;
  Rect tagRect{};  // local
  bool tagShown = false;
};

// A tick is about a sixtieth of a second, so the mouse has to rest a little over two seconds.
constexpr UInt32 kTagDelayTicks = 131;

ControlRef Item(DialogRef d, DialogItemIndex i) {
  ControlRef c = nullptr;
  (void)GetDialogItemAsControl(d, i, &c);
  return c;
}

void SetCheck(DialogRef d, DialogItemIndex i, bool on) {
  if (ControlRef c = Item(d, i)) SetControlValue(c, on ? 1 : 0);
}

void Enable(DialogRef d, DialogItemIndex i, bool on) {
  if (ControlRef c = Item(d, i)) (void)(on ? EnableControl(c) : DisableControl(c));
}

// The search starts at the first cell, so with several rows selected the topmost one counts. -1
// stands for no selection or no list.
SInt32 Selected(ListHandle list) {
  Cell cell{0, 0};
  return list != nullptr && LGetSelect(true, &cell, list) ? cell.v : -1;
}

// Goes through all rows so that exactly one stays selected; row -1 clears the selection and does
// not scroll.
void SelectRow(ListHandle list, SInt32 row) {
  if (list == nullptr) return;
  ListBounds bounds{};
  GetListDataBounds(list, &bounds);
  for (SInt16 r = 0; r < bounds.bottom; ++r) LSetSelect(r == row, Cell{r, 0}, list);
  if (row >= 0) LAutoScroll(list);
}

void SetRow(ListHandle list, SInt32 row, const std::string& text) {
  LSetCell(text.data(), SInt16(text.size()), Cell{SInt16(row), 0}, list);
}

// The index serves both as list row and as record number. The code keeps the two in step, so rows
// and records must be added and removed together.
std::string RuleText(FolderFilterState* s, SInt32 i) {
  return RuleRowText(reinterpret_cast<FilterRule*>(*s->rules)[i], s->defaultKind, s->words);
}

std::string FolderText(FolderFilterState* s, SInt32 i) {
  return UniToUTF8(reinterpret_cast<FolderSpec*>(*s->folders)[i].Name);
}

void AppendRow(ListHandle list, const std::string& text) {
  ListBounds bounds{};
  GetListDataBounds(list, &bounds);
  SInt16 row = LAddRow(1, bounds.bottom, list);
  SetRow(list, row, text);
}

// Depends on the current selection, so it runs at the end of Open and after each handled hit.
void UpdateButtons(FolderFilterState* s) {
  bool rule = Selected(s->ruleList) >= 0;
  Enable(s->dialog, kRemoveRule, rule);
  Enable(s->dialog, kChangeRule, rule);
  Enable(s->dialog, kRemoveFolder, Selected(s->folderList) >= 0);
}

// Labels count only when any criterion is enough. Here they are just greyed out; StoreOk is what
// turns their switch off in the other case.
void EnableLabels(FolderFilterState* s) {
  for (DialogItemIndex i = kLabelsOn; i <= kFirstLabel + 7; ++i) Enable(s->dialog, i, s->radio == 2);
}

ListHandle MakeList(DialogRef d, DialogItemIndex item) {
  ControlRef c = Item(d, item);
  if (c == nullptr) return nullptr;
  Rect r{};
  GetControlBounds(c, &r);
  ListBounds bounds{0, 0, 0, 1};
  // Rows are 16 pixels high, and TrackFolderTag divides by the same 16 to find the row under the
  // mouse. The list starts with no rows and one column, and has a vertical scroll bar only.
  ListHandle list = LNew(&r, &bounds, Point{16, 0}, 0, GetDialogWindow(d), true, false, false, true);
  // The item carries its list, so that whoever holds the item finds it.
  if (list != nullptr) (void)SetControlData(c, 0, kControlListBoxListHandleTag, sizeof list, &list);
  return list;
}

// Fills the dialog from the settings and the working copies, before the window is shown. The
// switches and the default kind have to be taken over first, because the check marks and the rule
// rows are made from them.
void Open(FolderFilterState* s, const FolderFilterSettings& settings) {
  DialogRef d = s->dialog;
  // An unknown mode is treated as 1, which keeps the table indexes below in range. Mode 3, for
  // example, takes description text 5 and title text 7.
  SInt16 mode = s->dialogMode >= 1 && s->dialogMode <= 4 ? s->dialogMode : 1;
  static const SInt16 kDescriptionItem[] = {1, 2, 5, 6}, kTitleItem[] = {3, 4, 7, 8};
  SetControlTextUTF8(Item(d, kDescription), IndString(kTexts, kDescriptionItem[mode - 1]));
  std::string title = IndString(kTexts, kTitleItem[mode - 1]);
  // Without a title text the window keeps the title it has. Otherwise the text is cut to 255
  // bytes, the most a Pascal string's length byte can express.
  if (!title.empty()) {
    Str255 p;
    p[0] = UInt8(std::min<size_t>(title.size(), 255));
    std::memcpy(p + 1, title.data(), p[0]);
    SetWTitle(GetDialogWindow(d), p);
  }
  s->namesOn = settings.NameRulesOn;
  s->foldersOn = settings.FolderListOn;
  s->invisibleOn = settings.InvisibleOn;
  s->labelsOn = settings.LabelsOn;
  s->labelMask = settings.LabelMask;
  s->radio = settings.AllCriteria ? 1 : 2;
  s->defaultKind = settings.DefaultRuleKind >= 1 && settings.DefaultRuleKind <= 4 ? settings.DefaultRuleKind : 2;
  HideDialogItem(d, kHiddenItem);
  SetCheck(d, kAllRadio, s->radio == 1);
  SetCheck(d, kAnyRadio, s->radio == 2);
  SetCheck(d, kNamesOn, s->namesOn);
  SetCheck(d, kInvisibleOn, s->invisibleOn);
  SetCheck(d, kFoldersOn, s->foldersOn);
  s->ruleList = MakeList(d, kRuleList);
  s->folderList = MakeList(d, kFolderList);
  for (SInt32 i = 0; i < FilterRuleCount(s->rules); ++i) AppendRow(s->ruleList, RuleText(s, i));
  if (s->rules != nullptr && FilterRuleCount(s->rules) > 0) SelectRow(s->ruleList, 0);
  // Done before the rows are made, so an entry taken out here gets no row and row i stays record
  // i.
  RemoveUnnamedFolderSpecs(s->folders);
  for (SInt32 i = 0; i < FolderSpecCount(s->folders); ++i) AppendRow(s->folderList, FolderText(s, i));
  if (mode == kFolderFilterCopyOnly) {
    // The copy-only set has no label choice: its controls go and the rest closes up.
    for (DialogItemIndex i = kLabelsOn; i <= kFirstLabel + 7; ++i) HideDialogItem(d, i);
    Rect r17{}, r19{};
    GetControlBounds(Item(d, kAllRadio), &r17);
    GetControlBounds(Item(d, kLabelsOn), &r19);
    // Measured before anything moves, and signed: with the labels at 200 and the radio buttons at
    // 320 it is -120, so the four controls move up by 120 and the window gets 120 shorter.
    SInt16 dv = SInt16(r19.top - r17.top);
    for (DialogItemIndex i : {kAllRadio, kAnyRadio, kOK, kCancel}) {
      Rect r{};
      GetControlBounds(Item(d, i), &r);
      MoveDialogItem(d, i, r.left, SInt16(r.top + dv));
    }
    WindowRef w = GetDialogWindow(d);
    Rect content{};
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    SizeWindow(w, SInt16(content.right - content.left), SInt16(content.bottom - content.top + dv), true);
  } else {
    SetCheck(d, kLabelsOn, s->labelsOn);
    for (int n = 0; n < 8; ++n) {
      ControlRef c = Item(d, DialogItemIndex(kFirstLabel + n));
      SetControlTextUTF8(c, LabelName(n));
      UseSmallSystemFont(c, 9);
      // Bit n stands for label n: a mask of 5 checks labels 0 and 2.
      SetControlValue(c, (s->labelMask >> n) & 1);
    }
    EnableLabels(s);
  }
  UpdateButtons(s);
  (void)SetDialogDefaultItem(d, kOK);
  (void)SetDialogCancelItem(d, kCancel);
}

// --- rules ----------------------------------------------------------------------

void AddOrChangeRule(FolderFilterState* s, SInt32 index) {
  // A negative index adds a rule, any other changes the rule in that row.
  AddNameRequest request{};
  request.textList = kAddNameTexts;
  request.textItem = s->dialogMode == 3 ? 9 : s->dialogMode == 4 ? 10 : 7;
  request.positionKey = kCenterWindowKey;
  if (index >= 0) {
    const FilterRule& r = reinterpret_cast<FilterRule*>(*s->rules)[index];
    request.name = r.Pattern;
    // A rule without a kind of its own shows the default kind. Once confirmed it stores an
    // explicit kind.
    request.ruleKind = SInt16(r.Kind == 0 ? s->defaultKind : r.Kind);
  }
  // Cancel leaves the rule, the row and the default kind as they were.
  if (!GetAddName(&request)) return;
  s->defaultKind = request.ruleKind;
  if (index >= 0) {
    // Fetched again and not kept from above, because the rule list is a relocatable block that can
    // move while the dialog runs.
    FilterRule& r = reinterpret_cast<FilterRule*>(*s->rules)[index];
    r.Pattern = request.name;
    r.Kind = request.ruleKind;
    SetRow(s->ruleList, index, RuleText(s, index));
    return;
  }
  FilterRule rule{};
  rule.Pattern = request.name;
  rule.Kind = request.ruleKind;
  if (!AppendFilterRule(&s->rules, rule)) return;
  // The new rule is the last record, which matches the row AppendRow adds at the bottom.
  SInt32 row = FilterRuleCount(s->rules) - 1;
  AppendRow(s->ruleList, RuleText(s, row));
  SelectRow(s->ruleList, row);
}

void RemoveRule(FolderFilterState* s) {
  SInt32 i = Selected(s->ruleList);
  // The row is deleted only after the record is gone, so a refused removal leaves list and records
  // in step.
  if (!RemoveFilterRule(s->rules, i)) return;
  LDelRow(1, SInt16(i), s->ruleList);
  // The rule that followed now has this index and becomes selected, so repeated removal works down
  // the list. After the last rule is removed nothing is selected.
  if (i < FilterRuleCount(s->rules)) SelectRow(s->ruleList, i);
}

// --- folders --------------------------------------------------------------------

// Appends a name-only entry for a typed name.
void AddNamedFolder(FolderFilterState* s, const std::string& name) {
  SInt32 i = AppendFolderSpec(&s->folders);
  if (i < 0) return;
  FolderSpec& e = reinterpret_cast<FolderSpec*>(*s->folders)[i];
  UTF8ToUni(name, &e.Name);
  e.SpecFlags = 4;
  AppendRow(s->folderList, FolderText(s, i));
  SelectRow(s->folderList, i);
}

// Adds a chosen folder unless it or its parent folder is listed already;
// then the listed row is selected instead.
void AddChosenFolder(FolderFilterState* s, const ChosenItem& item) {
  // Without a known parent folder there is nothing to look up or refer to, so only the name is
  // kept.
  if (item.parentDirID == 0) {
    AddNamedFolder(s, UniToUTF8(item.name));
    return;
  }
  UInt32 volumeID = MakeVolumeID(item.vRefNum);
  Handle path = nullptr;
  // A path that can't be made is no reason to refuse the folder: the entry is then stored without
  // one, and its help tag shows a general text with the name.
  if (MakeFolderPath(&path, item.nodeID, item.vRefNum) != noErr) path = nullptr;
  SInt32 found = FindFolderSpecByPath(s->folders, volumeID, path);
  // The path search comes first; if it finds nothing, the parent's directory ID is looked up,
  // since a listed parent makes the chosen folder a duplicate too.
  if (found < 0) found = FindFolderInHandle(s->folders, volumeID, item.parentDirID, item.vRefNum, kFindFolderError);
  if (found >= 0) {
    // The path handle belongs to this function until it is stored in the new entry, so both early
    // exits below the look-up must dispose of it.
    if (path != nullptr) DisposeHandle(path);
    SelectRow(s->folderList, found);
    return;
  }
  SInt32 i = AppendFolderSpec(&s->folders);
  if (i < 0) {
    if (path != nullptr) DisposeHandle(path);
    return;
  }
  FolderSpec& e = reinterpret_cast<FolderSpec*>(*s->folders)[i];
  e.Name = item.name;
  e.VolumeID = volumeID;
  e.DirID = item.nodeID;
  e.VRefNum = item.vRefNum;
  e.VolumeCreateDate = GetVolumeCreationDate(item.vRefNum);
  e.pathH = path;
  // The row text is read back from the record, so the record must be filled in by now.
  AppendRow(s->folderList, FolderText(s, i));
  SelectRow(s->folderList, i);
}

SInt32 DoAddFoldersFor(FolderFilterState* s) {
  static const ChooserLogLines kLines{"FolderFilter:DoAddFolders: ERROR ^1 from 'NavCreateChooseFolderDialog'.",
                                      "FolderFilter:DoAddFolders: ERROR ^1 from 'NavDialogRun'.",
                                      "FolderFilter:DoAddFolders: ERROR ^1 from 'NavDialogGetReply'."};
  std::vector<ChosenItem> items;
  if (RunFilterChooser(ChooserKind::kFolders, true, nullptr, kLines, &items) != 0) return -1;
  for (const ChosenItem& item : items) AddChosenFolder(s, item);
  // After a confirmed choice the folder criterion is switched on, even if all chosen folders were
  // listed already. Cancel returns earlier and leaves the switch alone.
  if (!s->foldersOn) {
    s->foldersOn = 1;
    SetCheck(s->dialog, kFoldersOn, true);
  }
  return 0;
}

// Unlike RemoveRule this selects no following row, so the remove button is disabled until the user
// picks another folder.
void RemoveFolder(FolderFilterState* s) {
  SInt32 i = Selected(s->folderList);
  if (!RemoveFolderSpec(s->folders, i)) return;
  LDelRow(1, SInt16(i), s->folderList);
}

// Dialog 181: the typed name keeps at most 31 characters; the 32nd beeps.
Boolean NameFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  // Item 4 is the name field. Its length is checked on each filter call, before the event is
  // passed on, so an overlong name shows briefly and is cut at the next call.
  if (ControlRef field = Item(dialog, 4)) {
    std::string text = GetControlTextUTF8(field);
    if (text.size() > kMaxTypedName) {
      SysBeep(1);
      text.resize(kMaxTypedName);
      SetControlTextUTF8(field, text);
    }
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// True only after OK. The name is filled in after Cancel as well, so callers must test the result
// first.
bool AskFolderName(FolderFilterState* s, std::string* name) {
  DialogRef d = GetNewDialog(kNameDialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return false;
  SInt16 mode = s->dialogMode >= 1 && s->dialogMode <= 4 ? s->dialogMode : 1;
  // The mode is itself the number of the string here, without a table as in Open.
  SetControlTextUTF8(Item(d, 3), IndString(kNameTexts, mode));
  // centred on the folder-filter dialog
  Rect parent{}, mine{};
  (void)GetWindowBounds(GetDialogWindow(s->dialog), kWindowContentRgn, &parent);
  (void)GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &mine);
  // Half the sum of the parent's edges minus the own size: a parent from 100 to 500 and a width of
  // 200 give (600 - 200) / 2 = 200, so the dialog spans 200 to 400.
  MoveWindow(GetDialogWindow(d), SInt16((parent.left + parent.right - (mine.right - mine.left)) / 2),
             SInt16((parent.top + parent.bottom - (mine.bottom - mine.top)) / 2), false);
  (void)SetDialogDefaultItem(d, 1);
  (void)SetDialogCancelItem(d, 2);
  ShowWindow(GetDialogWindow(d));
  DialogItemIndex hit = 0;
  do {
    ModalDialog(NameFilter, &hit);
    // Counts as Cancel; otherwise a ModalDialog that returns at once without an item would keep
    // this loop spinning.
    if (hit == 0) hit = 2;  // nothing left to wait for
  } while (hit != 1 && hit != 2);
  DialogItemIndex ignored = 0;
  EventRecord none{};
  (void)NameFilter(d, &none, &ignored);  // a name typed last is cut too
  *name = GetControlTextUTF8(Item(d, 4));
  DisposeDialog(d);
  return hit == 1;
}

// --- the help tag over the folder list ------------------------------------------

bool Inside(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

std::string FolderTagText(FolderFilterState* s, SInt32 row) {
  const FolderSpec& e = reinterpret_cast<FolderSpec*>(*s->folders)[row];
  // Name-only entries and folders whose path couldn't be made have no path to show; they get the
  // text of STR# 712 item 1 with the name in place of ^0.
  if (e.pathH == nullptr) {
    std::string text = IndString(712, 1);
    size_t at = text.find("^0");
    if (at != std::string::npos) text.replace(at, 2, UniToUTF8(e.Name));
    return text;
  }
  Handle path = MakeUniPathFromFolderPath(e.pathH);
  std::string text;
  if (path != nullptr) {
    HFSUniStr255 units{};
    UInt16 count = 0;
    std::memcpy(&count, *path, 2);
    // The path block starts with a 16-bit unit count, followed by the units at offset 2. An
    // HFSUniStr255 holds 255 units, so a path of 300 loses its last 45 here.
    units.length = count > 255 ? 255 : count;
    std::memcpy(units.unicode, *path + 2, size_t(units.length) * 2);
    text = UniToUTF8(units);
    DisposeHandle(path);
  }
  return text;
}

void HideTag(FolderFilterState* s) {
  // Makes the call harmless when no tag is up, so the end of the dialog can call it
  // unconditionally.
  if (!s->tagShown) return;
  (void)HMHideTag();
  s->tagShown = false;
}

// A mouse resting over a folder row for more than 131 ticks shows the row's
// stored path in a tag; leaving the tag's rectangle hides it.
void TrackFolderTag(FolderFilterState* s) {
  // GetMouse reports in the coordinates of the current port, and both the list's bounds and
  // tagRect are local to this window.
  SetPort(GetDialogWindow(s->dialog));
  Point where{};
  GetMouse(&where);
  // Comes before the early returns below, so the tag also disappears when the mouse leaves the
  // list altogether.
  if (s->tagShown && !Inside(where, s->tagRect)) HideTag(s);
  ControlRef item = Item(s->dialog, kFolderList);
  Rect view{};
  if (item == nullptr || s->folderList == nullptr) return;
  GetControlBounds(item, &view);
  if (!Inside(where, view)) return;
  // Any movement restarts the wait. The position starts at -1, -1, so the first call inside the
  // list normally just records where the mouse is.
  if (where.h != s->lastMouse.h || where.v != s->lastMouse.v) {
    s->lastMouse = where;
    s->lastMoveTick = TickCount();
    return;
  }
  // The unsigned difference stays right when the tick counter wraps around.
  if (s->tagShown || TickCount() - s->lastMoveTick <= kTagDelayTicks) return;
  ListBounds visible{};
  GetListVisibleCells(s->folderList, &visible);
  // Counts 16-pixel rows from the first visible one: with row 3 at the top and the mouse 40 pixels
  // down, 40 / 16 = 2 gives row 5.
  SInt32 row = visible.top + (where.v - view.top) / 16;
  // The blank space below the last folder has no record behind it.
  if (row < 0 || row >= FolderSpecCount(s->folders)) return;
  std::string text = FolderTagText(s, row);
  // The row's own rectangle, in local coordinates. For row 5 with row 3 at the top it runs from 32
  // to 48 pixels below the list's top edge.
  Rect hot{SInt16(view.top + (row - visible.top) * 16), view.left, SInt16(view.top + (row - visible.top + 1) * 16),
           view.right};
  Point topLeft{hot.top, hot.left}, bottomRight{hot.bottom, hot.right};
  // The Help Manager wants the hot rectangle in global coordinates, whereas tagRect keeps the
  // local one for comparison with GetMouse.
  LocalToGlobal(&topLeft);
  LocalToGlobal(&bottomRight);
  CFStringRef cf = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  HMHelpContentRec tag{};
  tag.absHotRect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
  tag.content[0].contentType = kHMCFStringContent;
  tag.content[0].tagCFString = cf;
  // The tag has a short and an expanded form; both show the same text.
  tag.content[1] = tag.content[0];
  // If the tag can't be shown, tagShown stays false and the next call with the mouse still at rest
  // tries again.
  if (HMDisplayTag(&tag) == noErr) {
    s->tagShown = true;
    s->tagRect = hot;
  }
  if (cf) CFRelease(cf);
}

Boolean FolderFilterModalFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  // The window's reference value leads to the state of the running dialog. It is cleared once the
  // loop has ended, and tracking then stops.
  if (auto* s = static_cast<FolderFilterState*>(GetWindowRefConPtr(GetDialogWindow(dialog)))) TrackFolderTag(s);
  return StandardModalFilter(dialog, event, itemHit);
}

// --- the loop -------------------------------------------------------------------

void Flip(DialogRef d, DialogItemIndex i, UInt8* value) {
  *value = *value ? 0 : 1;
  SetCheck(d, i, *value);
}

// Applies one item hit to the working record and the controls. The caller's settings stay
// untouched until StoreOk, which is why Cancel needs no undoing.
void HandleHit(FolderFilterState* s, DialogItemIndex hit) {
  DialogRef d = s->dialog;
  switch (hit) {
    case kNamesOn: Flip(d, hit, &s->namesOn); break;
    case kFoldersOn: Flip(d, hit, &s->foldersOn); break;
    case kInvisibleOn: Flip(d, hit, &s->invisibleOn); break;
    case kLabelsOn: Flip(d, hit, &s->labelsOn); break;
    case kRuleList:
    case kFolderList: {
      // the click in the list: a double click on a rule changes it
      SetPort(GetDialogWindow(d));
      Point where{};
      GetMouse(&where);
      ListHandle list = hit == kRuleList ? s->ruleList : s->folderList;
      // LClick does the tracking and selecting and tells whether it was a double click. It must
      // therefore run for both lists, so the test for the rule list comes after it.
      if (list != nullptr && LClick(where, GetCurrentKeyModifiers(), list) && hit == kRuleList) {
        if (SInt32 i = Selected(s->ruleList); i >= 0) AddOrChangeRule(s, i);
      }
      break;
    }
    case kRemoveRule: RemoveRule(s); break;
    case kAddRule: AddOrChangeRule(s, -1); break;
    case kChangeRule:
      if (SInt32 i = Selected(s->ruleList); i >= 0) AddOrChangeRule(s, i);
      break;
    case kRemoveFolder: RemoveFolder(s); break;
    case kAddFolderName: {
      std::string name;
      // An empty name is dropped like a Cancel and does not switch the folder criterion on.
      if (AskFolderName(s, &name) && !name.empty()) {
        AddNamedFolder(s, name);
        if (!s->foldersOn) Flip(d, kFoldersOn, &s->foldersOn);
      }
      break;
    }
    case kChooseFolders: (void)DoAddFoldersFor(s); break;
    case kAllRadio:
    case kAnyRadio:
      s->radio = hit == kAllRadio ? 1 : 2;
      SetCheck(d, kAllRadio, s->radio == 1);
      SetCheck(d, kAnyRadio, s->radio == 2);
      EnableLabels(s);
      break;
    default:
      if (hit >= kFirstLabel && hit <= kFirstLabel + 7) {
        // Item 22 is label 2 and toggles bit 4. If that makes the mask non-zero while the labels
        // switch is off, the switch goes on; clicking the same label again brings the mask to 0
        // and turns the switch off.
        UInt16 bit = UInt16(1u << (hit - kFirstLabel));
        s->labelMask ^= bit;
        SetCheck(d, hit, s->labelMask & bit);
        if ((s->labelMask & bit) && !s->labelsOn) Flip(d, kLabelsOn, &s->labelsOn);
        if (s->labelMask == 0 && s->labelsOn) Flip(d, kLabelsOn, &s->labelsOn);
      }
      break;
  }
  // Any hit can change a selection or remove a row, so the buttons are brought up to date whatever
  // the case.
  UpdateButtons(s);
}

// Hands the working copies to the caller in place of the old lists. Each is set to null in the
// record afterwards, because the caller's clean-up would otherwise dispose of lists now owned by
// the document.
void StoreOk(FolderFilterState* s, FolderFilterSettings* settings, Handle* rules, Handle* folders) {
  settings->DefaultRuleKind = s->defaultKind;
  if (*rules != nullptr) DisposeHandle(*rules);
  *rules = s->rules;
  // A criterion without a list behind it can't stay on; the folder list is treated the same way
  // below.
  if (s->rules == nullptr) s->namesOn = 0;
  s->rules = nullptr;
  // Folder entries carry path handles of their own, so this list has its own disposal routine
  // where the rules need just DisposeHandle.
  DisposeFolderSpecList(*folders);
  *folders = s->folders;
  if (s->folders == nullptr) s->foldersOn = 0;
  s->folders = nullptr;
  settings->AllCriteria = s->radio == 1 ? 1 : 0;
  // Only the switch is cleared; the mask is still stored below, so the chosen labels show again
  // the next time the dialog opens.
  if (settings->AllCriteria) s->labelsOn = 0;
  settings->LabelsOn = s->labelsOn;
  settings->LabelMask = s->labelMask;
  settings->InvisibleOn = s->invisibleOn;
  settings->NameRulesOn = s->namesOn;
  settings->FolderListOn = s->foldersOn;
  // Must come last, since the switches may have been turned off above: labels as the only
  // criterion together with the all-criteria button give 0.
  settings->AnyChecked = (s->namesOn || s->labelsOn || s->invisibleOn || s->foldersOn) ? 1 : 0;
}

}  // namespace folder_filter_dialog

// Works on copies of both lists and writes back only after OK. If the dialog can't be created the
// copies are disposed of and the result is false, just as after Cancel.
Boolean ShowFolderFilterDialog(FolderFilterSettings* settings, Handle* folderNameRules, Handle* folders,
                               SInt16 dialogMode) {
  using namespace folder_filter_dialog;
  FolderFilterState s;
  s.words = GetRuleWords();
  s.dialogMode = dialogMode;
  s.folders = CopyFolderSpecList(*folders);
  s.rules = CopyFilterRuleList(*folderNameRules);
  s.dialog = GetNewDialog(kDialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (s.dialog == nullptr) {
    DisposeFolderSpecList(s.folders);
    if (s.rules != nullptr) DisposeHandle(s.rules);
    return false;
  }
  // Set before the first ModalDialog, whose filter finds the state through it.
  SetWindowRefConPtr(GetDialogWindow(s.dialog), &s);
  PlaceWindowAtSavedPosition(GetDialogWindow(s.dialog), kPositionKey);
  Open(&s, *settings);
  ShowWindow(GetDialogWindow(s.dialog));
  DialogItemIndex hit = 0;
  for (;;) {
    ModalDialog(FolderFilterModalFilter, &hit);
    if (hit == 0) hit = kCancel;  // nothing left to wait for: nothing changes
    if (hit == kOK || hit == kCancel) break;
    HandleHit(&s, hit);
  }
  HideTag(&s);
  // The state is a local of this function, so the window must not keep pointing to it.
  SetWindowRefConPtr(GetDialogWindow(s.dialog), nullptr);
  if (hit == kOK) StoreOk(&s, settings, folderNameRules, folders);
  SaveWindowPosition(GetDialogWindow(s.dialog), kPositionKey);
  // The lists were made in the dialog's window and have to go before it does.
  if (s.ruleList != nullptr) LDispose(s.ruleList);
  if (s.folderList != nullptr) LDispose(s.folderList);
  DisposeDialog(s.dialog);
  // Cancel: the working copies go.
  if (s.rules != nullptr) DisposeHandle(s.rules);
  // After OK both copies have been handed over and are null here, so only a Cancel actually frees
  // them.
  DisposeFolderSpecList(s.folders);
  return hit == kOK;
}

// Passes the document's own fields, so OK changes the document directly. It is marked modified
// after any OK, even if the values are the same as before.
Boolean EditDocumentFolderFilter(DocWinInfo* doc, Boolean dontCopySet) {
  Boolean ok = dontCopySet ? ShowFolderFilterDialog(&doc->folderFilterDontCopy, &doc->dontCopyFolderNames,
                                                    &doc->dontCopyFolders, kFolderFilterDontCopy)
                           : ShowFolderFilterDialog(&doc->folderFilterCopyOnly, &doc->copyFolderNames,
                                                    &doc->copyFolders, kFolderFilterCopyOnly);
  if (ok) doc->docModified = 1;
  return ok;
}
