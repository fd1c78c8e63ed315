// The file-filter dialog.
#include "FileFilter2.h"

#include <cstring>
#include <string>
#include <vector>

#include "AddName.h"
#include "DataBrowser.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FilterChooser.h"
#include "FilterDialogUtils.h"
#include "FolderPath.h"
#include "FilterLists.h"
#include "FormatUtils.h"
#include "GeneralWindow.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "ToolboxFiles.h"
#include "TypeCreator.h"
#include "Utility.h"
#include "VolumeID.h"

namespace file_filter_dialog {

// Runs the dialog that edits one set of file criteria and connects it to the four sets kept in a
// document. ShowFileFilterDialog copies the caller's lists into a FileFilterState, describes the
// controls and hands Setup, Idle, Command and Ok to the general window as callbacks. These share
// the state through the window's userData; the list callbacks reach it through the window's
// refcon. Edits go to the working copies, and only Ok writes to the caller's variables and hands
// lists over. EditDocumentFileFilter picks a document's set and marks the document modified after
// OK.
constexpr OSType kFileFilterSignature = FourCC("cpyf");
constexpr SInt32 kControlCount = 51;
constexpr SInt16 kDescriptionTexts = 998, kTitleTexts = 1025, kAddNameTexts = 996;
constexpr SInt16 kHelpID = 10500;
constexpr DataBrowserPropertyID kRowText = FourCC("name");
constexpr const char* kFindFolderError =
    "FileFilter2:FindFolderInHandle: ERROR ^1 from 'MakeFolderPath' for the folder w/ dirID = ^2, vRef = ^3";

// Control IDs (= table indexes).
enum : SInt32 {
  // kFirstLabel heads a run of eight boxes, 35 to 42, which the loops address as kFirstLabel + n;
  // bit n of the label mask belongs to box n. The run must stay unbroken.
  kDescription = 3, kNamesOn = 6, kNameList = 8, kRemoveName = 9, kChangeName = 10, kAddNameButton = 11,
  kSpecificList = 12, kHelp = 13, kDateOn = 14, kDateKindPopup = 15, kLastSyncLabel = 16, kLastSyncText = 17,
  kAgeNumber = 18, kUnitSingular = 19, kUnitPlural = 20, kTimeClock = 21, kDateClock = 22,
  kApplicationsOn = 24, kAliasesOn = 25, kInvisibleOn = 26, kTypesOn = 28, kTypesButton = 29,
  kTypesSummary = 30, kMatchMode = 31, kCustomIconOn = 33, kLabelsOn = 34, kFirstLabel = 35,
  kSpecificOn = 43, kAddSpecific = 44, kChangeSpecific = 45, kRemoveSpecific = 46, kSizeOn = 47,
  kSizeLarger = 48, kSizeText = 49,
};

// Working record of one dialog run.
struct FileFilterState {
  // the caller's values
  SInt16* matchModeOut;
  FileFilterSettings* settings;
  Handle* nameRulesOut;
  UInt8* specificOnOut;
  Handle* specificFilesOut;
  Handle* typeRulesOut;
  UInt8* aliasesOnOut;
  FileFilterExtras* extras;
  UInt8* labelsOnOut;
  SInt16* labelMaskOut;
  // Packed size criterion: bit 31 is set when it is on, bit 30 when the second choice of the
  // kSizeLarger control is picked, and the low 30 bits hold the number from the size field.
  UInt32* sizeOut;
  UInt32 lastSyncTime;
  SInt16 dialogMode;
  // working values
  SInt16 matchMode;
  SInt16 lastPickedKind;
  SInt16 dateKind;
  SInt16 ageUnit;
  SInt32 ageNumber;
  // Working lists owned by this record. Ok sets a pointer to null when it passes the list on, so
  // that the clean-up in ShowFileFilterDialog disposes only what is left.
  Handle names = nullptr, specific = nullptr, types = nullptr;
  RuleWords words;
  std::string typesTitle;
  // Set once the type dialog has been accepted; without it Ok leaves the caller's type list as it
  // is.
  bool typeListChanged = false;
  // False until Setup is done. Idle and RowNotification do nothing before that, so they never act
  // on a half-filled window.
  bool ready = false;
  // The date kind the controls are currently laid out for; 0 matches no kind, so the first layout
  // always runs.
  SInt16 laidOutDateKind = 0;
  GeneralWindowInfo* info = nullptr;
};

// Finds the state from a list control: its window's refcon holds the GeneralWindowInfo, whose
// userData is the state. The refcon is set at the start of Setup, before the callbacks are
// installed.
FileFilterState* StateOf(ControlRef browser) {
  auto* info = static_cast<GeneralWindowInfo*>(GetWindowRefConPtr(GetControlOwner(browser)));
  return info ? static_cast<FileFilterState*>(info->userData) : nullptr;
}

void SetText(GeneralWindowInfo* info, SInt32 id, const std::string& text) {
  if (ControlRef c = GWGetControl(info, id)) {
    SetControlTextUTF8(c, text);
    Draw1Control(c);
  }
}

std::string GetText(GeneralWindowInfo* info, SInt32 id) {
  ControlRef c = GWGetControl(info, id);
  return c ? GetControlTextUTF8(c) : std::string();
}

void ShowIf(GeneralWindowInfo* info, SInt32 id, bool show) {
  if (ControlRef c = GWGetControl(info, id)) show ? ShowControl(c) : HideControl(c);
}

// The row ID of the first selected row, less 1; -1 for none.
SInt32 SelectedIndex(GeneralWindowInfo* info, SInt32 id) {
  ControlRef c = GWGetControl(info, id);
  ItemCount n = 0;
  (void)GetDataBrowserItemCount(c, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &n);
  for (ItemCount i = 1; i <= n; ++i)
    if (IsDataBrowserItemSelected(c, DataBrowserItemID(i))) return SInt32(i) - 1;
  return -1;
}

void UpdateListButtons(FileFilterState* s) {
  bool name = SelectedIndex(s->info, kNameList) >= 0;
  bool specific = SelectedIndex(s->info, kSpecificList) >= 0;
  GWEnableControl(s->info, kRemoveName, name);
  GWEnableControl(s->info, kChangeName, name);
  GWEnableControl(s->info, kRemoveSpecific, specific);
  GWEnableControl(s->info, kChangeSpecific, specific);
}

// The string created here is owned here, so it is released once the browser has been given it.
void SetCellText(DataBrowserItemDataRef data, const std::string& text) {
  CFStringRef cf = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  (void)SetDataBrowserItemDataText(data, cf);
  if (cf) CFRelease(cf);
}

// Supplies a row's text on demand. Rows store nothing themselves: row ID n shows entry n - 1 of
// the working list, so a changed list needs only a redraw. Requests to set a value are accepted
// and ignored.
OSStatus RowData(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID, DataBrowserItemDataRef data,
                 Boolean setValue) {
  FileFilterState* s = StateOf(browser);
  if (s == nullptr || setValue) return noErr;
  ControlID id{};
  (void)GetControlID(browser, &id);
  SInt32 index = SInt32(item) - 1;
  if (id.id == kNameList) {
    // The browser may ask for a row that the list no longer has, for example between removing an
    // entry and removing its row; the range check keeps the read inside the handle.
    if (index < 0 || index >= FilterRuleCount(s->names)) return errDataBrowserItemNotFound;
    SetCellText(data, RuleRowText(reinterpret_cast<FilterRule*>(*s->names)[index], s->lastPickedKind, s->words));
  } else {
    if (index < 0 || index >= FolderSpecCount(s->specific)) return errDataBrowserItemNotFound;
    SetCellText(data, UniToUTF8(reinterpret_cast<FolderSpec*>(*s->specific)[index].Name));
  }
  return noErr;
}

void Command(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus* status);

// Turns a double-click into the Change command of the list that was clicked, so that it takes the
// same path as the button. Selection changes only update which buttons are enabled.
void RowNotification(ControlRef browser, DataBrowserItemID, DataBrowserItemNotification message) {
  FileFilterState* s = StateOf(browser);
  if (s == nullptr || !s->ready) return;
  if (message == kDataBrowserItemDoubleClicked) {
    ControlID id{};
    (void)GetControlID(browser, &id);
    HICommand command{};
    command.commandID = id.id == kNameList ? FourCC("chg1") : FourCC("chg2");
    OSStatus status = eventNotHandledErr;
    Command(s->info, &command, nullptr, &status);
    return;
  }
  if (message == kDataBrowserItemSelected || message == kDataBrowserItemDeselected ||
      message == kDataBrowserSelectionSetChanged)
    UpdateListButtons(s);
}

// The help tag of a specific file's row: the entry's stored reference as a
// colon-separated path; an entry without one has no tag.
void SpecificFileHelp(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID, HMContentRequest request,
                      HMContentProvidedType* provided, HMHelpContentPtr content) {
  // The tag's string is created when content is requested and released on the later dispose
  // request. Slot 1 receives a copy of the same pointer, not a second reference, so only this slot
  // is released.
  HMHelpContent& tag = content->content[kHMMinimumContentIndex];
  if (request == kHMDisposeContent) {
    if (tag.tagCFString != nullptr) CFRelease(tag.tagCFString);
    tag.tagCFString = nullptr;
    return;
  }
  *provided = kHMContentNotProvided;
  FileFilterState* s = StateOf(browser);
  const SInt32 index = SInt32(item) - 1;
  if (s == nullptr || index < 0 || index >= FolderSpecCount(s->specific)) return;
  Handle path = MakeUniPathFromFolderPath(reinterpret_cast<FolderSpec*>(*s->specific)[index].pathH);
  if (path == nullptr) return;
  UInt16 count = 0;
  if (GetHandleSize(path) >= 2) std::memcpy(&count, *path, 2);
  // The path handle starts with a 16-bit count followed by that many UTF-16 units. The size is
  // checked against the count before copying: a count of 10 needs at least 22 bytes.
  if (count != 0 && GetHandleSize(path) >= Size(2 + 2 * size_t(count))) {
    std::vector<UniChar> units(count);
    std::memcpy(units.data(), *path + 2, 2 * size_t(count));
    tag.contentType = kHMCFStringContent;
    tag.tagCFString = CFStringCreateWithCharacters(nullptr, units.data(), count);
    content->content[1] = tag;
    if (tag.tagCFString != nullptr) *provided = kHMContentProvided;
  }
  // Both outcomes of the check above come through here, since the path handle belongs to this
  // function and the tag holds its own copy of the characters.
  DisposeHandle(path);
}

// Installs the callbacks before adding rows, because the browser gets the text of each row through
// RowData. Rows receive the IDs 1 to `rows`; the list itself must already be filled.
void InstallList(FileFilterState* s, SInt32 id, SInt32 rows) {
  ControlRef c = GWGetControl(s->info, id);
  if (c == nullptr) return;
  DataBrowserCallbacks callbacks{};
  (void)InitDataBrowserCallbacks(&callbacks);
  callbacks.itemDataCallback = RowData;
  callbacks.itemNotificationCallback = RowNotification;
  if (id == kSpecificList) callbacks.itemHelpContentCallback = SpecificFileHelp;
  (void)SetDataBrowserCallbacks(c, &callbacks);
  (void)AddDataBrowserListViewColumn(c, kRowText, 400, false);
  for (SInt32 i = 0; i < rows; ++i) {
    DataBrowserItemID row = DataBrowserItemID(i + 1);
    (void)AddDataBrowserItems(c, kDataBrowserNoItem, 1, &row, kDataBrowserItemNoProperty);
  }
}

// Call this after the entry has been appended to the list: RowData rejects an index at or beyond
// the count. The assign option makes the new row the whole selection.
void AddRowAndSelect(FileFilterState* s, SInt32 id, SInt32 index) {
  ControlRef c = GWGetControl(s->info, id);
  DataBrowserItemID row = DataBrowserItemID(index + 1);
  (void)AddDataBrowserItems(c, kDataBrowserNoItem, 1, &row, kDataBrowserItemNoProperty);
  (void)SetDataBrowserSelectedItems(c, 1, &row, kDataBrowserItemsAssign);
}

void RedrawRows(FileFilterState* s, SInt32 id) {
  (void)UpdateDataBrowserItems(GWGetControl(s->info, id), kDataBrowserNoItem, 0, nullptr,
                               kDataBrowserItemNoProperty, kDataBrowserItemNoProperty);
}

// Row IDs are positions, so whichever entry was deleted, it is the highest ID that has to go.
// Deleting entry 1 of 4 removes row 4, and the redraw shows the moved-up entries in rows 1 to 3.
// `formerCount` is the count before the deletion.
void RemoveLastRow(FileFilterState* s, SInt32 id, SInt32 formerCount) {
  DataBrowserItemID last = DataBrowserItemID(formerCount);
  (void)RemoveDataBrowserItems(GWGetControl(s->info, id), kDataBrowserNoItem, 1, &last, kDataBrowserItemNoProperty);
  RedrawRows(s, id);
  UpdateListButtons(s);
}

// --- date and age ---------------------------------------------------------------

void LayOutDateControls(FileFilterState* s) {
  if (s->dateKind == s->laidOutDateKind) return;
  s->laidOutDateKind = s->dateKind;
  GeneralWindowInfo* info = s->info;
  bool fixed = s->dateKind <= 2, age = s->dateKind == 3 || s->dateKind == 4, sync = s->dateKind >= 5;
  ShowIf(info, kTimeClock, fixed);
  ShowIf(info, kDateClock, fixed);
  ShowIf(info, kLastSyncLabel, sync);
  ShowIf(info, kLastSyncText, sync);
  ShowIf(info, kAgeNumber, age);
  ShowIf(info, kUnitSingular, age && s->ageNumber == 1);
  ShowIf(info, kUnitPlural, age && s->ageNumber != 1);
}

// The age field as the idle step reads it: a non-empty field outside 1..999
// beeps and becomes "1"; an empty one reads 0.
SInt32 ReadAgeNumber(FileFilterState* s) {
  std::string text = GetText(s->info, kAgeNumber);
  if (text.empty()) return 0;
  bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
  // Text with anything but digits counts as 0 and so takes the out-of-range path: "250" gives 250,
  // while "0", "1000" and "12a" all beep and give 1.
  SInt64 value = digitsOnly ? ReadDecimal(text, nullptr) : 0;
  if (value >= 1 && value <= 999) return SInt32(value);
  SysBeep(1);
  SetText(s->info, kAgeNumber, "1");
  // Selects the whole replacement text, so that the next typed digit replaces the 1 instead of
  // following it.
  if (ControlRef c = GWGetControl(s->info, kAgeNumber)) {
    ControlEditTextSelectionRec all{0, 32767};
    (void)SetControlData(c, 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
  return 1;
}

// Runs on the window's half-second timer and keeps the age and its unit popup in step while
// typing. It touches the popups only when the age moves to or from 1, which avoids redrawing on
// each tick.
void Idle(GeneralWindowInfo* info) {
  auto* s = static_cast<FileFilterState*>(info->userData);
  if (!s->ready || (s->dateKind != 3 && s->dateKind != 4)) return;
  SInt32 n = ReadAgeNumber(s);
  // An empty field is taken as typing in progress: the last valid age stays, and nothing beeps.
  if (n == 0) return;
  bool wasOne = s->ageNumber == 1;
  s->ageNumber = n;
  if (wasOne != (n == 1)) {
    ShowIf(info, kUnitSingular, n == 1);
    ShowIf(info, kUnitPlural, n != 1);
  }
}

// Gives both clocks the same complete local date and time; each shows its own part. If the
// conversion fails, the stored UTC value is shown unconverted, and ReadClocks falls back the same
// way.
void SetClocks(FileFilterState* s) {
  LocalDateTime local{};
  if (ConvertUTCToLocalDateTime(&s->settings->DateValue, &local) != noErr) {
    local.highSeconds = s->settings->DateValue.highSeconds;
    local.lowSeconds = s->settings->DateValue.lowSeconds;
  }
  // The seconds are split into a high 16-bit and a low 32-bit part, joined here into one 64-bit
  // number.
  LongDateTime seconds = (LongDateTime(local.highSeconds) << 32) | local.lowSeconds;
  LongDateRec date{};
  LongSecondsToDate(&seconds, &date);
  for (SInt32 id : {kTimeClock, kDateClock})
    if (ControlRef c = GWGetControl(s->info, id)) (void)SetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date);
}

UTCDateTime ReadClocks(FileFilterState* s) {
  LongDateRec date{}, time{};
  Size got = 0;
  if (ControlRef c = GWGetControl(s->info, kDateClock)) (void)GetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date, &got);
  if (ControlRef c = GWGetControl(s->info, kTimeClock)) (void)GetControlData(c, 0, kControlClockLongDateTag, sizeof time, &time, &got);
  // Each clock holds a full date and time, but only one part of each is meant: the day comes from
  // the date clock, and hour, minute and second from the time clock. The fraction of a second is
  // dropped.
  date.ld.hour = time.ld.hour;
  date.ld.minute = time.ld.minute;
  date.ld.second = time.ld.second;
  LongDateTime seconds = 0;
  LongDateToSeconds(&date, &seconds);
  LocalDateTime local{UInt16(UInt64(seconds) >> 32), UInt32(seconds), 0};
  UTCDateTime utc{};
  if (ConvertLocalToUTCDateTime(&local, &utc) != noErr) utc = UTCDateTime{local.highSeconds, local.lowSeconds, 0};
  return utc;
}

// A time of 0 means there has been no sync and gives a fixed text from the string list instead of
// a date.
std::string LastSyncText(UInt32 lastSync) {
  if (lastSync == 0) return IndStringOr(730, 10, 1);
  Str255 date, time;
  SecondsToDatePString(lastSync, 1, date);
  SecondsToTimePString(lastSync, 0, time);
  return std::string(reinterpret_cast<char*>(date + 1), date[0]) + "  " +
         std::string(reinterpret_cast<char*>(time + 1), time[0]);
}

// --- types ----------------------------------------------------------------------

void TitleTypesButton(FileFilterState* s) {
  ControlRef c = GWGetControl(s->info, kTypesButton);
  if (c == nullptr) return;
  // Builds the title from the saved plain title each time, so repeated calls never stack the
  // prefix. The prefix depends on whether a list exists, not on how many rules it holds.
  SetControlTextUTF8(c, s->types != nullptr ? std::string("\x13 ") + s->typesTitle : s->typesTitle);
  Draw1Control(c);
}

// Shows the type summary only while the types box is checked and clears the text otherwise. The
// text is cut to the width of its control.
void RefreshSummary(FileFilterState* s) {
  std::string text;
  if (GWGetCheck(s->info, kTypesOn)) {
    Str255 summary;
    TypeCreatorSummary(s->types, summary);
    text.assign(reinterpret_cast<char*>(summary + 1), summary[0]);
    Rect r{};
    if (ControlRef c = GWGetControl(s->info, kTypesSummary)) GetControlBounds(c, &r);
    text = TruncateToWidth(text, r.right - r.left, 12);
  }
  SetText(s->info, kTypesSummary, text);
}

// --- labels ---------------------------------------------------------------------

void EnableLabels(FileFilterState* s) {
  for (SInt32 id = kLabelsOn; id <= kFirstLabel + 7; ++id) GWEnableControl(s->info, id, s->matchMode == 2);
}

// --- set-up ---------------------------------------------------------------------

void Setup(GeneralWindowInfo* info) {
  auto* s = static_cast<FileFilterState*>(info->userData);
  SetWindowRefConPtr(info->window, info);
  SetText(info, kLastSyncText, LastSyncText(s->lastSyncTime));
  SetClocks(s);
  s->words = GetRuleWords();
  InstallList(s, kNameList, FilterRuleCount(s->names));
  RemoveUnnamedFolderSpecs(s->specific);
  InstallList(s, kSpecificList, FolderSpecCount(s->specific));
  // The plain title has to be read before TitleTypesButton can put its prefix in front of it.
  s->typesTitle = GetText(info, kTypesButton);
  TitleTypesButton(s);
  for (int n = 0; n < 8; ++n) {
    ControlRef box = GWGetControl(info, kFirstLabel + n);
    Rect r{};
    if (box != nullptr) GetControlBounds(box, &r);
    // the title fits the box less its 14-pixel check, at 9 points
    SetText(info, kFirstLabel + n, TruncateToWidth(LabelName(n), r.right - r.left - 14, 9));
    UseSmallSystemFont(box, 9);
    GWSetCheck(info, kFirstLabel + n, (*s->labelMaskOut >> n) & 1);
  }
  EnableLabels(s);
  // The flag bits are masked off for display: 0xC00001F4 selects the second choice and shows 500.
  // A criterion of 0 leaves the field empty.
  UInt32 size = *s->sizeOut;
  GWSetValue32(info, kSizeLarger, (size & 0x40000000u) ? 2 : 1);
  SetText(info, kSizeText, size == 0 ? "" : NumberText(size & 0x3FFFFFFFu));
  SetText(info, kDescription, IndString(kDescriptionTexts, s->dialogMode));
  RefreshSummary(s);
  GWSetValue32(info, kMatchMode, s->matchMode == 2 ? 2 : 1);
  for (SInt32 id : {kRemoveName, kChangeName, kChangeSpecific, kRemoveSpecific}) GWEnableControl(info, id, false);
  SetText(info, kAgeNumber, NumberText(s->ageNumber));
  GWSetValue32(info, kDateKindPopup, s->dateKind);
  LayOutDateControls(s);
  // Both unit popups get the same value, so that changing the age from 1 to 2 swaps the wording
  // without changing the unit.
  GWSetValue32(info, kUnitSingular, s->ageUnit);
  GWSetValue32(info, kUnitPlural, s->ageUnit);
  s->ready = true;
  // The copy mode keeps the title from the nib; the other modes take theirs from the string list,
  // cut to the 255 bytes a Pascal string can hold.
  if (s->dialogMode != kFileFilterCopy) {
    std::string title = IndString(kTitleTexts, s->dialogMode);
    Str255 p;
    p[0] = UInt8(std::min<size_t>(title.size(), 255));
    std::memcpy(p + 1, title.data(), p[0]);
    if (!title.empty()) SetWTitle(info->window, p);
  }
}

// --- name rules -----------------------------------------------------------------

void AddOrChangeRule(FileFilterState* s, SInt32 index) {
  AddNameRequest request{};
  request.textList = kAddNameTexts;
  request.textItem = s->dialogMode;
  request.positionKey = FourCC("cntr");
  if (index >= 0) {
    const FilterRule& r = reinterpret_cast<FilterRule*>(*s->names)[index];
    request.name = r.Pattern;
    // A rule of kind 0 has no kind of its own and opens with the last one picked.
    request.ruleKind = SInt16(r.Kind == 0 ? s->lastPickedKind : r.Kind);
  } else {
    request.ruleKind = s->lastPickedKind;
  }
  if (!GetAddName(&request)) return;
  s->lastPickedKind = request.ruleKind;
  if (index >= 0) {
    // The entry is looked up again instead of keeping the earlier reference, because the handle's
    // block can move while the name dialog runs.
    FilterRule& r = reinterpret_cast<FilterRule*>(*s->names)[index];
    r.Pattern = request.name;
    r.Kind = request.ruleKind;
    RedrawRows(s, kNameList);
    return;
  }
  FilterRule rule{};
  rule.Pattern = request.name;
  rule.Kind = request.ruleKind;
  // If the list cannot grow, no row is added either, so rows and entries stay equal in number.
  if (!AppendFilterRule(&s->names, rule)) return;
  AddRowAndSelect(s, kNameList, FilterRuleCount(s->names) - 1);
  GWSetCheck(s->info, kNamesOn, true);
  UpdateListButtons(s);
}

// --- specific files -------------------------------------------------------------

// Fills a zeroed entry from a chosen item; takes the reference.
void FillSpecificEntry(FolderSpec* e, const ChosenItem& item, UInt32 volumeID, Handle path) {
  std::memset(e, 0, sizeof *e);
  if (item.parentDirID == 0) {  // no parent folder: a name-only entry
    e->Name = item.name;
    e->SpecFlags = 4;
    if (path != nullptr) DisposeHandle(path);
    return;
  }
  e->VolumeID = volumeID;
  e->Name = item.name;
  e->DirID = item.nodeID;
  e->VRefNum = item.vRefNum;
  e->VolumeCreateDate = GetVolumeCreationDate(item.vRefNum);
  e->pathH = path;
}

// Adds the chosen files, or replaces entry `replace` when it is 0 or more. Returns -1 when the
// chooser yields no result and 0 otherwise, even if each file was already listed.
SInt32 DoAddSpecificFileFor(FileFilterState* s, SInt32 replace) {
  std::string start;
  if (replace >= 0) {
    const FolderSpec& e = reinterpret_cast<FolderSpec*>(*s->specific)[replace];
    FSRef ref{};
    UInt32 dirID = 0;
    FSVolumeRefNum v = 0;
    UInt8 buffer[4096];
    // When changing an entry, the chooser is given the path its stored reference resolves to; if
    // that fails, the start path stays empty.
    if (e.pathH != nullptr && FindUniDirectory(e.pathH, e.VolumeID, e.VolumeCreateDate, &dirID, &v, &ref) &&
        FSRefMakePath(&ref, buffer, sizeof buffer) == noErr)
      start = reinterpret_cast<char*>(buffer);
  }
  static const ChooserLogLines kLines{
      "FileFilter2:DoAddSpecificFile: ERROR ^1 from 'NavCreateChooseFileDialog'.",
      "FileFilter2:DoAddSpecificFile: ERROR ^1 from 'NavDialogRun'.",
      "FileFilter2:DoAddSpecificFile: ERROR ^1 from 'NavDialogGetReply'."};
  std::vector<ChosenItem> items;
  if (RunFilterChooser(ChooserKind::kFiles, replace < 0, start.c_str(), kLines, &items) != 0) return -1;
  // One entry can take only one file, so further choices are dropped when replacing.
  if (replace >= 0 && items.size() > 1) items.resize(1);
  for (const ChosenItem& item : items) {
    Handle path = nullptr;
    // A failed path is not fatal: the entry is still made, with a null reference and therefore no
    // help tag.
    if (MakeFolderPathFSRef(&path, &item.ref) != noErr) path = nullptr;
    UInt32 volumeID = MakeVolumeID(item.vRefNum);
    if (replace >= 0) {
      FolderSpec* e = reinterpret_cast<FolderSpec*>(*s->specific) + replace;
      // The old path is released first, because FillSpecificEntry clears the entry and with it the
      // only pointer to that handle.
      if (e->pathH != nullptr) DisposeHandle(e->pathH);
      FillSpecificEntry(e, item, volumeID, path);
      RedrawRows(s, kSpecificList);
      continue;
    }
    // The same file listed already: its row is selected, nothing added.
    SInt32 found = FindFolderSpecByPath(s->specific, volumeID, path);
    if (found >= 0) {
      // The listed entry has its own path handle, so the one made for this comparison is no longer
      // needed.
      if (path != nullptr) DisposeHandle(path);
      DataBrowserItemID row = DataBrowserItemID(found + 1);
      (void)SetDataBrowserSelectedItems(GWGetControl(s->info, kSpecificList), 1, &row, kDataBrowserItemsAssign);
      continue;
    }
    SInt32 index = AppendFolderSpec(&s->specific);
    if (index < 0) {
      if (path != nullptr) DisposeHandle(path);
      continue;
    }
    // The entry's address is taken only after the append, which may have moved the list.
    FillSpecificEntry(reinterpret_cast<FolderSpec*>(*s->specific) + index, item, volumeID, path);
    AddRowAndSelect(s, kSpecificList, index);
  }
  GWSetCheck(s->info, kSpecificOn, true);
  UpdateListButtons(s);
  return 0;
}

// --- commands -------------------------------------------------------------------

void Command(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus* status) {
  auto* s = static_cast<FileFilterState*>(info->userData);
  UInt32 id = command->commandID;
  auto handled = [&] { *status = noErr; };
  if (id == FourCC("add1")) {
    AddOrChangeRule(s, -1), handled();
  } else if (id == FourCC("chg1")) {
    if (SInt32 i = SelectedIndex(info, kNameList); i >= 0) AddOrChangeRule(s, i);
    handled();
  } else if (id == FourCC("rmv1")) {
    // The count has to be taken before the removal, since RemoveLastRow needs the former count as
    // the row ID to delete.
    SInt32 i = SelectedIndex(info, kNameList), n = FilterRuleCount(s->names);
    if (RemoveFilterRule(s->names, i)) RemoveLastRow(s, kNameList, n);
    handled();
  } else if (id == FourCC("add2")) {
    (void)DoAddSpecificFileFor(s, -1), handled();
  } else if (id == FourCC("chg2")) {
    if (SInt32 i = SelectedIndex(info, kSpecificList); i >= 0) (void)DoAddSpecificFileFor(s, i);
    handled();
  } else if (id == FourCC("rmv2")) {
    SInt32 i = SelectedIndex(info, kSpecificList), n = FolderSpecCount(s->specific);
    if (RemoveFolderSpec(s->specific, i)) RemoveLastRow(s, kSpecificList, n);
    handled();
  } else if (id == FourCC("TChC")) {
    // The type dialog edits the working list, so even after it is accepted, cancelling this dialog
    // leaves the caller's list unchanged.
    if (ShowTypeCreatorDialog(info->window, &s->types, s->dialogMode)) {
      s->typeListChanged = true;
      GWSetCheck(info, kTypesOn, true);
      TitleTypesButton(s);
      RefreshSummary(s);
    }
    handled();
  } else if (id == FourCC("CTsm")) {
    RefreshSummary(s), handled();
  } else if (id == FourCC("UN01") || id == FourCC("UN02")) {
    bool singular = id == FourCC("UN01");
    // Copies the unit picked in one popup to its hidden twin. Ok can then read the singular popup
    // whichever of the two was visible.
    s->ageUnit = GWGetValue32(info, singular ? kUnitSingular : kUnitPlural);
    GWSetValue32(info, singular ? kUnitPlural : kUnitSingular, s->ageUnit);
    handled();
  } else if (id == FourCC("fmdp")) {
    s->dateKind = GWGetValue32(info, kDateKindPopup);
    LayOutDateControls(s);
    // Picking a date kind, or setting either clock below, also turns the date criterion on.
    GWSetCheck(info, kDateOn, true);
    handled();
  } else if (id == FourCC("mt01") || id == FourCC("md01")) {
    GWSetCheck(info, kDateOn, true), handled();
  } else if (id >= FourCC("lb00") && id <= FourCC("lb07")) {
    // Checking a label turns the labels criterion on; unchecking the last one does not turn it
    // off.
    if (GWGetCheck(info, kFirstLabel + SInt32(id - FourCC("lb00")))) GWSetCheck(info, kLabelsOn, true);
    handled();
  } else if (id == FourCC("any1")) {
    SInt16 v = GWGetValue32(info, kMatchMode);
    s->matchMode = v == 1 ? 1 : 2;
    EnableLabels(s);
    handled();
  } else if (id == FourCC("hlp1")) {
    ShowHelpDialog(kHelpID), handled();
  }
}

// The size field: its digits only (at most 20; a line end after the eighth
// ends the text), saturated rather than wrapped, capped at 0x3FFFFFFF.
UInt32 ReadSizeKB(const std::string& text) {
  UInt64 value = 0;
  int digits = 0;
  for (char c : text) {
    if ((c == '\r' || c == '\n') && digits >= 8) break;
    // Other characters are skipped rather than ending the number, so "12,500" reads as 12500. Line
    // ends are skipped too before the eighth digit: "1234", a return and "5" give 12345.
    if (c < '0' || c > '9') continue;
    if (++digits > 20) break;
    // Once the value exceeds 0x3FFFFFFF (1073741823) it stops growing. The largest value that is
    // still multiplied gives about 10.7 billion, far from overflowing 64 bits.
    value = value > 0x3FFFFFFFull ? value : value * 10 + UInt64(c - '0');
  }
  return value > 0x3FFFFFFFull ? 0x3FFFFFFFu : UInt32(value);
}

// Writes the results to the caller's variables. Each list that is passed on replaces the caller's
// old one, which is disposed of first, and the working pointer is then set to null so that the
// list has one owner.
void Ok(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  auto* s = static_cast<FileFilterState*>(info->userData);
  GeneralControl* c = info->controls;
  FileFilterSettings* fs = s->settings;
  fs->DefaultRuleKind = s->lastPickedKind;
  fs->NameRulesOn = c[kNamesOn].result;
  *s->specificOnOut = c[kSpecificOn].result;
  fs->DateOn = c[kDateOn].result;
  *s->labelsOnOut = c[kLabelsOn].result;
  if (*s->nameRulesOut != nullptr) DisposeHandle(*s->nameRulesOut);
  *s->nameRulesOut = s->names;
  s->names = nullptr;
  DisposeFolderSpecList(*s->specificFilesOut);
  *s->specificFilesOut = s->specific;
  s->specific = nullptr;
  fs->TypesOn = c[kTypesOn].result;
  // An unchanged type list stays with the caller, and the working copy is disposed of after the
  // window closes.
  if (s->typeListChanged) {
    if (*s->typeRulesOut != nullptr) DisposeHandle(*s->typeRulesOut);
    *s->typeRulesOut = s->types;
    s->types = nullptr;
  }
  fs->DateKind = GWGetValue32(info, kDateKindPopup);
  // An empty age field is stored as 0; the next run opens it as 1.
  s->extras->AgeNumber = ReadAgeNumber(s);
  s->extras->AgeUnit = GWGetValue32(info, kUnitSingular);
  SInt16 mode = GWGetValue32(info, kMatchMode);
  *s->matchModeOut = mode == 1 ? 1 : 2;
  SInt16 mask = 0;
  for (int n = 0; n < 8; ++n)
    if (c[kFirstLabel + n].result) mask = SInt16(mask | (1 << n));
  *s->labelMaskOut = mask;
  fs->DateValue = ReadClocks(s);
  // Packs number and flags: 500 with the second choice picked and the box checked gives
  // 0xC00001F4. Without a number the criterion stays off even if its box is checked.
  UInt32 kb = ReadSizeKB(GetText(info, kSizeText));
  UInt32 size = kb;
  if (GWGetValue32(info, kSizeLarger) == 2) size |= 0x40000000u;
  if (c[kSizeOn].result && kb != 0) size |= 0x80000000u;
  *s->sizeOut = size;
  fs->ApplicationsOn = c[kApplicationsOn].result;
  *s->aliasesOnOut = c[kAliasesOn].result;
  s->extras->InvisibleOn = c[kInvisibleOn].result;
  s->extras->CustomIconOn = c[kCustomIconOn].result;
  // Combines the criteria into one flag. Size counts by its packed bit and not by its box, so a
  // checked size box with an empty field does not set it.
  fs->AnyChecked = (fs->NameRulesOn || fs->DateOn || fs->ApplicationsOn || *s->aliasesOnOut || *s->labelsOnOut ||
                    *s->specificOnOut || fs->TypesOn || s->extras->InvisibleOn || s->extras->CustomIconOn ||
                    (size & 0x80000000u))
                       ? 1
                       : 0;
}

}  // namespace file_filter_dialog

// Returns the general window's result. The handles passed in must hold lists the caller owns,
// because Ok disposes of them and stores new ones in their place.
Boolean ShowFileFilterDialog(UInt32 lastSyncTime, SInt16* matchMode, FileFilterSettings* settings,
                             Handle* nameRules, UInt8* specificOn, Handle* specificFiles, Handle* typeRules,
                             UInt8* aliasesOn, FileFilterExtras* extras, UInt8* labelsOn, SInt16* labelMask,
                             UInt32* sizeCriterion, SInt16 dialogMode) {
  using namespace file_filter_dialog;
  // The values are matched by position, so their order must follow the fields of FileFilterState.
  // The five zeros are placeholders for working values set just below.
  FileFilterState s{matchMode, settings, nameRules, specificOn, specificFiles, typeRules, aliasesOn, extras,
                    labelsOn,  labelMask, sizeCriterion, lastSyncTime, dialogMode, 0, 0, 0, 0, 0};
  s.matchMode = *matchMode;
  s.lastPickedKind = settings->DefaultRuleKind;
  // Stored values outside their range are replaced so that each popup has a valid choice: a date
  // kind outside 1 to 6 becomes 1, a unit outside 1 to 6 becomes 3. The age is held to 1 to 999,
  // so 0 opens as 1 and 1500 as 999.
  s.dateKind = settings->DateKind >= 1 && settings->DateKind <= 6 ? settings->DateKind : 1;
  s.ageUnit = extras->AgeUnit >= 1 && extras->AgeUnit <= 6 ? extras->AgeUnit : 3;
  s.ageNumber = extras->AgeNumber <= 0 ? 1 : extras->AgeNumber >= 1000 ? 999 : extras->AgeNumber;
  s.names = CopyFilterRuleList(*nameRules);
  s.specific = CopyFolderSpecList(*specificFiles);
  s.types = CopyFilterRuleList(*typeRules);

  GeneralControl controls[kControlCount] = {};
  // The index in this table doubles as the control ID, which lets Ok read results as c[kNamesOn].
  // Slots without a control get the ID 0.
  for (SInt32 i = 0; i < kControlCount; ++i) controls[i].id = i;
  for (SInt32 unused : {0, 1, 2, 4, 5, 7, 23, 27, 32, 50}) controls[unused].id = 0;
  auto box = [&](SInt32 id, bool on) {
    controls[id].kind = kGCCheckBox;
    controls[id].initial = on ? 1 : 0;
  };
  box(kNamesOn, settings->NameRulesOn);
  box(kDateOn, settings->DateOn);
  box(kApplicationsOn, settings->ApplicationsOn);
  box(kAliasesOn, *aliasesOn);
  box(kInvisibleOn, extras->InvisibleOn);
  box(kTypesOn, settings->TypesOn);
  box(kCustomIconOn, extras->CustomIconOn);
  box(kLabelsOn, *labelsOn);
  for (int n = 0; n < 8; ++n) box(kFirstLabel + n, (*labelMask >> n) & 1);
  box(kSpecificOn, *specificOn);
  box(kSizeOn, (*sizeCriterion & 0x80000000u) != 0);

  // The window record, the control table and the state are all locals that point to one another,
  // so none may be used after this function returns.
  GeneralWindowInfo info{};
  info.userData = &s;
  info.nibName = CFSTR("SyncRsrc");
  info.windowName = CFSTR("CopyFiles");
  info.controlSignature = kFileFilterSignature;
  info.setupProc = Setup;
  info.idleProc = Idle;
  info.commandProc = Command;
  info.okProc = Ok;
  info.controlCount = kControlCount;
  info.controls = controls;
  info.useTimer = 1;
  info.timerDelay = 0.5;
  info.timerInterval = 0.5;
  s.info = &info;
  Boolean ok = ShowGeneralWindow(&info);
  // Whatever the dialog still holds goes (after OK the lists moved to the caller).
  if (s.names != nullptr) DisposeHandle(s.names);
  DisposeFolderSpecList(s.specific);
  if (s.types != nullptr) DisposeHandle(s.types);
  return ok;
}

// Returns the index of the folder in the list, or -1 if it is not there, the list is null or its
// path cannot be built. Only the path failure is logged, with `errorLine` or, if that is null, the
// default text.
SInt32 FindFolderInHandle(Handle list, UInt32 volumeID, UInt32 dirID, SInt16 vRefNum, const char* errorLine) {
  using namespace file_filter_dialog;
  if (list == nullptr) return -1;
  FolderPathHandle path = nullptr;
  OSErr err = MakeFolderPath(&path, dirID, vRefNum);
  if (err != noErr || path == nullptr) {
    LogMessage(kLogClassError, errorLine ? errorLine : kFindFolderError, err, dirID, vRefNum);
    return -1;
  }
  SInt32 found = FindFolderSpecByPath(list, volumeID, path);
  // The path was made only for the comparison and is released whether or not a match was found.
  DisposeHandle(path);
  return found;
}

// Collects pointers to the document's own fields, so edits through the set go straight into the
// document, which must outlive it. The initialisers are positional: each case must list its fields
// in the same order.
FileFilterSetFields DocumentFileFilterSet(DocWinInfo* d, FileFilterSetKind kind) {
  using namespace file_filter_dialog;
  switch (kind) {
    case FileFilterSetKind::kCopy:
      return {&d->scanWord3, &d->fileFilterCopy, &d->fileNameList, &d->specificFilesCopy, &d->copySpecificFiles,
              &d->typeCreatorList, &d->scanByte4, &d->copyCriteriaA, &d->scanByte1, &d->scanWord1, &d->scanLong1};
    case FileFilterSetKind::kDontCopy:
      return {&d->scanWord4, &d->fileFilterDontCopy, &d->notFileNameList, &d->specificFilesDontCopy,
              &d->dontCopySpecificFiles, &d->notTypeCreatorList, &d->scanByte3, &d->copyCriteriaB, &d->scanByte2,
              &d->scanWord2, &d->scanLong2};
    case FileFilterSetKind::kArchive:
      return {&d->archiveWord1, &d->archiveFileFilter, &d->archiveFileNameList, &d->specificByte3,
              &d->archiveSpecificFiles, &d->archiveTypeCreatorList, &d->archiveByte1, &d->archiveCriteriaA,
              &d->scanByte5, &d->scanWord5, &d->scanLong3};
    case FileFilterSetKind::kDontArchive:
      return {&d->archiveWord2, &d->archiveFileFilterNot, &d->dontArchiveFileNameList, &d->specificByte4,
              &d->dontArchiveSpecificFiles, &d->dontArchiveTypeCreatorList, &d->archiveByte2, &d->archiveCriteriaB,
              &d->scanByte6, &d->scanWord6, &d->scanLong4};
  }
  // Reached only for a value outside the four kinds. The pointers are then null, and the functions
  // below dereference them, so `kind` must be a real enumerator.
  return {};
}

// Tests three of the criteria directly besides the combined flag, so a set counts as filled even
// if AnyChecked is 0 while one of those is on.
Boolean FileFilterSetHasCriterion(const FileFilterSetFields& set) {
  using namespace file_filter_dialog;
  return set.settings->AnyChecked || set.extras->InvisibleOn || set.extras->CustomIconOn || *set.specificOn;
}

Boolean EditFileFilterSet(const FileFilterSetFields& set, UInt32 lastSyncTime, SInt16 dialogMode) {
  using namespace file_filter_dialog;
  // The set's match mode and label mask are converted to SInt16 for the dialog, so they go through
  // locals, which are written back only after OK.
  SInt16 matchMode = SInt16(*set.matchMode);
  SInt16 labelMask = SInt16(*set.labelMask);
  if (!ShowFileFilterDialog(lastSyncTime, &matchMode, set.settings, set.nameRules, set.specificOn,
                            set.specificFiles, set.typeRules, set.aliasesOn, set.extras, set.labelsOn, &labelMask,
                            set.sizeCriterion, dialogMode))
    return false;
  *set.matchMode = UInt16(matchMode);
  *set.labelMask = UInt16(labelMask);
  return true;
}

Boolean EditDocumentFileFilter(DocWinInfo* doc, Boolean dontCopySet) {
  using namespace file_filter_dialog;
  // A reversed direction changes only the dialog mode, and with it the wording; the set being
  // edited is the same for copying and moving.
  bool move = doc->directionReversed != 0;
  SInt16 mode = dontCopySet ? (move ? kFileFilterDontMove : kFileFilterDontCopy)
                            : (move ? kFileFilterMove : kFileFilterCopy);
  FileFilterSetFields set =
      DocumentFileFilterSet(doc, dontCopySet ? FileFilterSetKind::kDontCopy : FileFilterSetKind::kCopy);
  if (!EditFileFilterSet(set, doc->lastSyncTime, mode)) return false;
  // OK marks the document modified even when no value was changed; Cancel returns before this.
  doc->docModified = 1;
  return true;
}
