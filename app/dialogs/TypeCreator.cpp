// The type/creator picker and its summary.
#include "TypeCreator.h"

#include <cstring>
#include <vector>

#include "DataBrowser.h"
#include "FilterChooser.h"
#include "FilterDialogUtils.h"
#include "FilterRecords.h"
#include "FilterLists.h"
#include "FormatUtils.h"
#include "GeneralWindow.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "Resources.h"
#include "Utility.h"

namespace type_creator_picker {

// Fills a table with type and creator rules, lets the user edit, add and remove them, and hands
// the edited list to the caller on OK. ShowTypeCreatorDialog puts a PickerState into the window's
// info record; Setup, Command and Ok take it from there, while the table's callbacks find it
// through the window's refcon. A table row's item ID is its rule's index plus one, so rules and
// rows have to be added and removed in step. TypeCreatorSummary shares no state with this and
// reads a list without a window.
constexpr OSType kTypeCreatorSignature = FourCC("ftcr");
constexpr DataBrowserPropertyID kTypeCheck = FourCC("tchk");
constexpr DataBrowserPropertyID kTypeCode = FourCC("type");
constexpr DataBrowserPropertyID kCreatorCheck = FourCC("cchk");
constexpr DataBrowserPropertyID kCreatorCode = FourCC("crea");
constexpr DataBrowserPropertyID kDescription = FourCC("desc");
constexpr SInt32 kTable = 3, kRemove = 5;
constexpr SInt16 kHelpID = 10504;

// Working record of one picker run.
struct PickerState {
  WindowRef callerWindow = nullptr;
  // Points at the caller's own variable, which Ok overwrites, so it has to stay valid for the
  // whole modal run.
  Handle* callerList = nullptr;
  Handle working = nullptr;  // the duplicate being edited
  GeneralWindowInfo* info = nullptr;
};

// Goes from the table to its window and from the window's refcon to the info record. The result is
// null until Setup has set the refcon, and callers have to allow for that.
PickerState* StateOf(ControlRef browser) {
  auto* info = static_cast<GeneralWindowInfo*>(GetWindowRefConPtr(GetControlOwner(browser)));
  return info ? static_cast<PickerState*>(info->userData) : nullptr;
}

// The result points straight into the relocatable block of the working handle. Use it at once and
// don't keep it across a call that may move memory or resize the list. Item 0, the browser's "no
// item", gives index -1 and so null.
FilterRule* Rule(PickerState* s, DataBrowserItemID item) {
  SInt32 index = SInt32(item) - 1;
  if (index < 0 || index >= FilterRuleCount(s->working)) return nullptr;
  return reinterpret_cast<FilterRule*>(*s->working) + index;
}

// A failed read and a really empty cell both come back as "". The string obtained from the browser
// belongs to this function, which releases it after copying.
std::string EditedText(DataBrowserItemDataRef data) {
  CFStringRef text = nullptr;
  if (GetDataBrowserItemDataText(data, &text) != noErr || text == nullptr) return "";
  char buffer[1024];
  CFStringToUTF8CString(text, buffer, sizeof buffer);
  CFRelease(text);
  return buffer;
}

void SetText(DataBrowserItemDataRef data, const std::string& text) {
  CFStringRef cf = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  (void)SetDataBrowserItemDataText(data, cf);
  // CFRelease must not be given null, which is what the creation returns for bytes that aren't
  // valid UTF-8.
  if (cf) CFRelease(cf);
}

// Serves both directions: with setValue false it fills a cell from the rule, with setValue true it
// stores the edited cell in the rule. Edits land in the working list immediately, so Cancel works
// by dropping that list and not by undoing anything.
OSStatus CellData(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
  PickerState* s = StateOf(browser);
  FilterRule* r = s ? Rule(s, item) : nullptr;
  if (r == nullptr) return errDataBrowserItemNotFound;
  if (!setValue) {
    switch (property) {
      // The check columns supply both a text and a numeric value, while the storing half below
      // reads the text alone.
      case kTypeCheck: SetText(data, (r->Kind & 1) ? "1" : "0"); return SetDataBrowserItemDataValue(data, r->Kind & 1);
      case kCreatorCheck:
        SetText(data, (r->Kind & 2) ? "1" : "0");
        // Kind & 2 is 0 or 2, so it is brought to 0 or 1 for the check box value.
        return SetDataBrowserItemDataValue(data, (r->Kind & 2) ? 1 : 0);
      case kTypeCode: SetText(data, CodeToText(r->FileType)); return noErr;
      case kCreatorCode: SetText(data, CodeToText(r->FileCreator)); return noErr;
      // A rule without a description shows four spaces instead of an empty cell.
      case kDescription: SetText(data, r->Pattern.length == 0 ? "    " : UniToUTF8(r->Pattern)); return noErr;
      default: return errDataBrowserPropertyNotFound;
    }
  }
  std::string text = EditedText(data);
  // Whatever is not "1" or "on" counts as off, including the empty text of a failed read.
  bool on = text == "1" || text == "on";
  switch (property) {
    // Each box changes its own bit and keeps the rest: Kind 3 with the type box turned off becomes
    // 2, and turning it on again gives 3.
    case kTypeCheck: r->Kind = on ? (r->Kind | 1) : (r->Kind & ~1); return noErr;
    case kCreatorCheck: r->Kind = on ? (r->Kind | 2) : (r->Kind & ~2); return noErr;
    case kTypeCode: r->FileType = TextToCode(text); return noErr;
    case kCreatorCode: r->FileCreator = TextToCode(text); return noErr;
    case kDescription: UTF8ToUni(text, &r->Pattern); return noErr;
    default: return errDataBrowserPropertyNotFound;
  }
}

// Asks the browser for the number of selected rows instead of keeping a count, so it can be called
// after any change to the table.
void UpdateRemoveButton(PickerState* s) {
  ItemCount selected = 0;
  (void)GetDataBrowserItemCount(GWGetControl(s->info, kTable), kDataBrowserNoItem, false,
                                kDataBrowserItemIsSelected, &selected);
  GWEnableControl(s->info, kRemove, selected > 0);
}

void Notification(ControlRef browser, DataBrowserItemID, DataBrowserItemNotification message) {
  PickerState* s = StateOf(browser);
  if (s != nullptr && (message == kDataBrowserItemSelected || message == kDataBrowserItemDeselected ||
                       message == kDataBrowserSelectionSetChanged))
    UpdateRemoveButton(s);
}

// The rule has to be in the working list before its row is added, since CellData looks it up when
// the browser asks for the cells. IDs start at 1 because 0 means "no item" to the browser.
void AddRow(PickerState* s, SInt32 index) {
  DataBrowserItemID id = DataBrowserItemID(index + 1);
  (void)AddDataBrowserItems(GWGetControl(s->info, kTable), kDataBrowserNoItem, 1, &id, kDataBrowserItemNoProperty);
}

void Setup(GeneralWindowInfo* info) {
  auto* s = static_cast<PickerState*>(info->userData);
  // Set before the callbacks and rows, because StateOf reaches the picker's state only through
  // this refcon.
  SetWindowRefConPtr(info->window, info);
  ControlRef table = GWGetControl(info, kTable);
  DataBrowserCallbacks callbacks{};
  (void)InitDataBrowserCallbacks(&callbacks);
  callbacks.itemDataCallback = CellData;
  callbacks.itemNotificationCallback = Notification;
  (void)SetDataBrowserCallbacks(table, &callbacks);
  (void)AddDataBrowserListViewColumn(table, kDescription, 240, false);
  (void)AddDataBrowserListViewColumn(table, kTypeCheck, 30, false);
  (void)AddDataBrowserListViewColumn(table, kTypeCode, 60, false);
  (void)AddDataBrowserListViewColumn(table, kCreatorCheck, 30, false);
  (void)AddDataBrowserListViewColumn(table, kCreatorCode, 60, false);
  for (SInt32 i = 0; i < FilterRuleCount(s->working); ++i) AddRow(s, i);
  // No row has been selected yet; Notification enables the button once one is.
  GWEnableControl(info, kRemove, false);
  if (s->callerWindow != nullptr) {
    Rect caller{}, mine{};
    (void)GetWindowBounds(s->callerWindow, kWindowContentRgn, &caller);
    (void)GetWindowBounds(info->window, kWindowContentRgn, &mine);
    // Centres on the caller: edges 100 and 500 with a window 200 wide give (600 - 200) / 2 = 200,
    // so the window spans 200 to 400 around the middle, 300.
    SInt16 left = SInt16((caller.left + caller.right - (mine.right - mine.left)) / 2);
    SInt16 top = SInt16((caller.top + caller.bottom - (mine.bottom - mine.top)) / 2);
    MoveWindow(info->window, left, top, false);
  }
}

void AppendEntry(PickerState* s, const FilterRule& rule) {
  // When the list can't grow no row is added either, which keeps row and rule counts equal.
  if (!AppendFilterRule(&s->working, rule)) return;
  AddRow(s, FilterRuleCount(s->working) - 1);
}

// Removes the first selected rule and stops there, so one command takes away at most one entry.
void RemoveSelected(PickerState* s) {
  ControlRef table = GWGetControl(s->info, kTable);
  SInt32 n = FilterRuleCount(s->working);
  for (SInt32 i = 0; i < n; ++i) {
    if (!IsDataBrowserItemSelected(table, DataBrowserItemID(i + 1))) continue;
    if (!RemoveFilterRule(s->working, i)) return;
    // The rules behind the removed one move down an index, so the highest ID goes and not the
    // selected one. With five rules and the second removed, row 5 disappears and rows 2 to 4 are
    // redrawn with the former rules 3 to 5.
    DataBrowserItemID last = DataBrowserItemID(n);
    (void)RemoveDataBrowserItems(table, kDataBrowserNoItem, 1, &last, kDataBrowserItemNoProperty);
    (void)UpdateDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty,
                                 kDataBrowserItemNoProperty);
    // The row taken away may have been the selected one, so the selection is counted again.
    UpdateRemoveButton(s);
    return;
  }
}

void ChooseFiles(PickerState* s) {
  std::vector<ChosenItem> items;
  // A nonzero result from the chooser leaves the list as it is.
  if (RunFilterChooser(ChooserKind::kFiles, true, nullptr, ChooserLogLines{}, &items) != 0) return;
  for (const ChosenItem& item : items) {
    FilterRule rule{};
    // Both match bits are set, so a chosen file's type and creator both take part; its name
    // becomes the description.
    rule.Kind = 3;
    rule.FileType = item.finderInfo.fileType;
    rule.FileCreator = item.finderInfo.fileCreator;
    rule.Pattern = item.name;
    AppendEntry(s, rule);
  }
}

// Commands carried out here set the status to noErr; OK and unknown commands leave it as it came.
void Command(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus* status) {
  auto* s = static_cast<PickerState*>(info->userData);
  switch (command->commandID) {
    case FourCC("neww"): {
      FilterRule rule{};
      rule.Kind = 3;
      rule.FileType = FourCC("TEXT");
      rule.FileCreator = FourCC("ttxt");
      AppendEntry(s, rule);
      (void)SetDataBrowserEditItem(GWGetControl(info, kTable), DataBrowserItemID(FilterRuleCount(s->working)),
                                   kDescription);
      *status = noErr;
      break;
    }
    case FourCC("remv"): RemoveSelected(s); *status = noErr; break;
    case FourCC("Chse"): ChooseFiles(s); *status = noErr; break;
    case FourCC("ft07"): ShowHelpDialog(kHelpID); *status = noErr; break;
    // This has to happen while the working list is still here: after Ok has cleared it, edited
    // text has no rule to go to.
    case kHICommandOK:
      // An open edit session hands its text over first.
      (void)SetDataBrowserEditItem(GWGetControl(info, kTable), kDataBrowserNoItem, kDataBrowserItemNoProperty);
      break;
    default: break;
  }
}

void Ok(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  auto* s = static_cast<PickerState*>(info->userData);
  if (*s->callerList != nullptr) DisposeHandle(*s->callerList);
  *s->callerList = s->working;
  // The caller owns the list now. Without this null, ShowTypeCreatorDialog would dispose of the
  // handle it has just handed over.
  s->working = nullptr;
}

}  // namespace type_creator_picker

Boolean ShowTypeCreatorDialog(WindowRef callerWindow, Handle* list, SInt16) {
  using namespace type_creator_picker;
  PickerState s;
  s.callerWindow = callerWindow;
  s.callerList = list;
  s.working = CopyFilterRuleList(*list);
  GeneralControl controls[8] = {};
  // Index and control ID agree from 1 to 7; entry 0 stays zeroed.
  for (SInt32 i = 1; i < 8; ++i) controls[i].id = i;
  controls[3].kind = kGCList;
  GeneralWindowInfo info{};
  info.userData = &s;
  info.nibName = CFSTR("FileType");
  info.windowName = CFSTR("GetTypeCreator");
  info.controlSignature = kTypeCreatorSignature;
  info.setupProc = Setup;
  info.commandProc = Command;
  info.okProc = Ok;
  info.controlCount = 8;
  info.controls = controls;
  // Needed before the window runs, because AddRow reaches the table through it as early as Setup.
  s.info = &info;
  Boolean ok = ShowGeneralWindow(&info);
  if (s.working != nullptr) DisposeHandle(s.working);  // Cancel: the copy goes
  return ok;
}

void TypeCreatorSummary(Handle list, Str255 out) {
  using namespace type_creator_picker;
  out[0] = 0;
  SInt32 n = FilterRuleCount(list);
  if (n == 0) return;
  const FilterRule& first = *reinterpret_cast<const FilterRule*>(*list);
  // Higher bits of Kind are ignored here, so 6 is treated like 2.
  SInt32 bits = first.Kind & 3;
  SInt16 item = bits == 2 ? 2 : bits == 3 ? 3 : 1;
  GetIndString(out, kTypeCreatorSummaryTexts, item);
  Str255 type, creator, none, more;
  // Makes a Pascal string with its length in the first byte, so the text must not exceed 255
  // bytes.
  auto toP = [](const std::string& s, StringPtr p) {
    p[0] = UInt8(s.size());
    std::memcpy(p + 1, s.data(), s.size());
  };
  toP(CodeToText(first.FileType), type);
  toP(CodeToText(first.FileCreator), creator);
  none[0] = 0;
  more[0] = 0;
  if (n > 1) GetIndString(more, kTypeCreatorSummaryTexts, 4);
  SubstituteCaretParamsP(out, type, creator, none, more);
}
