// The start-options window and its time-window dialog.
#include "StartOptions.h"

#include <cstring>
#include <string>
#include <vector>

#include "AppHooks.h"
#include "Controls.h"
#include "DateTimeUtils.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "DocResources.h"
#include "FilterDialogUtils.h"
#include "FolderPath.h"
#include "GeneralWindow.h"
#include "KPPrefsCore.h"
#include "ListedDocs.h"
#include "ListedDocsOpen.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "NavDialogs.h"
#include "OptionSettings.h"
#include "Utility.h"
#include "VolumeID.h"

namespace start_options {

// Each value is a control id and also the index into the array that ShowStartOptions builds, so
// kControlCount must stay one above the highest id. ShowEnabling walks 7 to 13 as a range, so
// those ids must stay consecutive.
enum : SInt32 {
  kKindText = 1,
  kTrigger2 = 2,
  kWhenOpened = 3,
  kBox4 = 4,
  kTrigger5 = 5,
  kOnChanges = 6,
  kWatchA = 7,
  kChooseA = 8,
  kWatchB = 9,
  kChooseB = 10,
  kChangeLabel = 11,
  kChangeNumber = 12,
  kChangeUnitOne = 13,
  kAtTime = 14,
  kWeekdayName = 15,
  kTimeClock = 16,
  kDateClock = 17,
  kRepeat = 18,
  kRepeatCount = 19,
  kRepeatUnitOne = 20,
  kOnlyDays = 21,
  kDaysMenu = 22,
  kWindowButton = 23,
  kMissedLabel = 24,
  kScheduleMode = 25,
  kCountdownOn = 26,
  kCountdownSeconds = 27,
  kCountdownLabel = 28,
  kOpenBefore = 29,
  kChooseBefore = 30,
  kBeforeName = 31,
  kRepeatUnitMany = 34,
  kChangeUnitMany = 35,
  kControlCount = 36,
};

enum : SInt16 {
  kKindTexts = 130,
  kHelpID = 11300,
  kWindowDLOG = 193,
  kPastTimeDLOG = 205,
  kPreviewDLOG = 206,
};

// Counted from 1, like the day items 3 to 9.
constexpr MenuItemIndex kWorkingWeekItem = 11;
// The blank belongs to the mark: StripMark removes exactly these four bytes, three for the
// character and one for the blank.
constexpr char kCheckMark[] = "\xE2\x9C\x93 ";  // a check mark and a blank

// One watched folder as the window shows it; index 0 is side A and 1 is side B. LoadSide fills the
// names from the document, and ChooseWatchFolder replaces them together with path.
struct Side {
  Handle path = nullptr;      // the chosen watch path (ours until OK takes it)
  bool chosen = false;        // a folder was chosen in this run
  UInt32 volumeID = 0;
  UInt32 volumeDate = 0;      // creation date of that volume, 0 when not known
  std::string folderName, volumeName;
};

// The working state of one run, on the stack of ShowStartOptions and reached through
// info->userData. Setup fills the controls from o, Command and Idle react to the user, and Ok
// gathers the controls into o and writes the document. Until Ok runs, the choices made stay in
// this struct, so Cancel only has to dispose of the handles still held here. Some values, such as
// weekdays and the avoid window, are kept current in o while the window is open; the check boxes
// and typed numbers are read at Ok.
struct StartOptionsState {
  DocWinInfo* doc = nullptr;
  GeneralWindowInfo* info = nullptr;
  StartOptions o;
  Handle alias = nullptr;  // the file opened before a run (ours until OK takes it)
  HFSUniStr255 beforeName{};
  Side sides[2];
  std::string watchTitles[2];   // nib titles of 7 and 9
  std::string windowTitle;      // nib title of 23
  // Kept without the marks ShowDays adds, so that each redraw can start from clean titles.
  std::vector<std::string> dayItems;  // the weekday menu as the nib gives it
  SInt32 lastCount = -1;        // the repeat count last shown
  SInt32 lastChangeNumber = -1; // the change interval last shown
  UInt32 lastDate = 0;          // the date the weekday name was drawn for
  // Set as the last step of Setup. Idle does nothing before that, because the fields and the
  // last-shown values it compares are not filled yet.
  bool ready = false;
};

StartOptionsState* StateOf(GeneralWindowInfo* info) { return static_cast<StartOptionsState*>(info->userData); }

// A missing control reads as empty text, which ReadNumber then reports as an empty field.
std::string GetText(GeneralWindowInfo* info, SInt32 id) {
  ControlRef c = GWGetControl(info, id);
  return c ? GetControlTextUTF8(c) : std::string();
}

void SetText(GeneralWindowInfo* info, SInt32 id, const std::string& text) {
  if (ControlRef c = GWGetControl(info, id)) {
    SetControlTextUTF8(c, text);
    Draw1Control(c);
  }
}

void ShowIf(GeneralWindowInfo* info, SInt32 id, bool show) {
  if (ControlRef c = GWGetControl(info, id)) show ? ShowControl(c) : HideControl(c);
}

SInt32 ValueOf(GeneralWindowInfo* info, SInt32 id) {
  ControlRef c = GWGetControl(info, id);
  return c ? GetControl32BitValue(c) : 0;
}

void SetValue(GeneralWindowInfo* info, SInt32 id, SInt32 value) {
  if (ControlRef c = GWGetControl(info, id)) SetControl32BitValue(c, value);
}

// Used after a correction, so that the next keystroke replaces the corrected number instead of
// being added to it. The end 32767 is the largest value the selection record holds and reaches
// past the text of these short fields.
void SelectAll(GeneralWindowInfo* info, SInt32 id) {
  if (ControlRef c = GWGetControl(info, id)) {
    ControlEditTextSelectionRec all{0, 32767};
    (void)SetControlData(c, 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
}

// A number field: its value, or `empty` for an empty field; text that does
// not start with a digit reads 0 (refused by the range checks).
SInt64 ReadNumber(GeneralWindowInfo* info, SInt32 id, bool* empty) {
  std::string text = GetText(info, id);
  *empty = text.empty();
  return *empty ? 0 : ReadDecimal(text, nullptr);
}

// ---- clocks and weekdays -----------------------------------------------------

void SetClockSeconds(ControlRef c, UInt32 seconds) {
  if (c == nullptr) return;
  // The unsigned value is widened to 64 bits first, so seconds from 1972 on, which have the top
  // bit of 32 set, do not turn negative.
  LongDateTime s = seconds;
  LongDateRec date{};
  LongSecondsToDate(&s, &date);
  (void)SetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date);
}

// The record starts zeroed, so a missing clock gives a zero time rather than stray memory.
LongDateRec ClockDate(ControlRef c) {
  LongDateRec date{};
  Size got = 0;
  if (c != nullptr) (void)GetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date, &got);
  return date;
}

// The date of clock 17 with the time of clock 16, local seconds.
UInt32 ReadClocks(GeneralWindowInfo* info) {
  LongDateRec date = ClockDate(GWGetControl(info, kDateClock));
  const LongDateRec time = ClockDate(GWGetControl(info, kTimeClock));
  // Both clocks hold a full date and time, but only one half of each counts. If the date clock
  // holds 5 March 09:00 and the time clock 1 March 14:30, the result is 5 March 14:30.
  date.ld.hour = time.ld.hour;
  date.ld.minute = time.ld.minute;
  date.ld.second = time.ld.second;
  LongDateTime seconds = 0;
  LongDateToSeconds(&date, &seconds);
  // Mac seconds count from the start of 1904, and 32 unsigned bits carry them into February 2040.
  return UInt32(UInt64(seconds));
}

UInt32 Now() {
  UInt32 now = 0;
  GetDateTime(&now);
  return now;
}

// Text without the mark comes back as it is, so calling this on a plain item does no harm.
std::string StripMark(const std::string& item) {
  const size_t n = sizeof kCheckMark - 1;
  return item.compare(0, n, kCheckMark) == 0 ? item.substr(n) : item;
}

// The weekday name of `seconds` (Sunday = item 3 of the days menu).
std::string WeekdayName(StartOptionsState* s, UInt32 seconds) {
  DateTimeRec d{};
  SecondsToDate(seconds, &d);
  // dayOfWeek runs from 1 for Sunday to 7, and menu items count from 1 while the vector counts
  // from 0. Wednesday is day 4, hence item 6, held in dayItems[5].
  const size_t item = size_t(d.dayOfWeek) + 2;
  return item >= 3 && item <= s->dayItems.size() ? StripMark(s->dayItems[item - 1]) : std::string();
}

void ShowWeekdayName(StartOptionsState* s) {
  const UInt32 when = ReadClocks(s->info);
  // Whole days since 1904. Idle compares the clocks with this, so the name is redrawn only when
  // the date moves, not at each change of the time.
  s->lastDate = when / 86400;
  SetText(s->info, kWeekdayName, WeekdayName(s, when));
}

// The days menu: items 3..9 checked by mask bits 1..7; the pop-up shows the
// day's item when exactly one day is marked, else item 1.
void ShowDays(StartOptionsState* s) {
  ControlRef c = GWGetControl(s->info, kDaysMenu);
  if (c == nullptr) return;
  // Marks go into a copy. Writing them into dayItems would leave old marks behind when a day is
  // switched off.
  std::vector<std::string> items = s->dayItems;
  SInt32 marked = 0, only = 1;
  for (SInt32 day = 1; day <= 7; ++day) {
    const size_t item = size_t(day) + 2;
    if (item > items.size()) break;
    // Bit 0 of the word is not a day but the "only these days" switch, so the days start at bit 1.
    // A mask of 0x08 marks day 3, Tuesday, at item 5, and as the single marked day it is also the
    // item the pop-up shows.
    if ((s->o.weekdays & (1u << day)) != 0) {
      // An item that came marked from the nib is stripped first, so it does not get two marks.
      items[item - 1] = kCheckMark + StripMark(items[item - 1]);
      ++marked;
      only = SInt32(item);
    }
  }
  SetControlItemsUTF8(c, items);
  SetControl32BitValue(c, marked == 1 ? only : 1);
  Draw1Control(c);
}

// ---- titles ------------------------------------------------------------------

void Replace(std::string* text, const char* key, const std::string& by) {
  // Replaces the first occurrence only; a title without the key stays unchanged.
  const size_t at = text->find(key);
  if (at != std::string::npos) text->replace(at, std::strlen(key), by);
}

void ShowWatchTitle(StartOptionsState* s, int side) {
  // Starts from the nib title each time, because replacing uses up the ^0 and ^1 placeholders in
  // the text.
  std::string title = s->watchTitles[side];
  const Side& w = s->sides[side];
  // With no folder name the watched place is the volume itself, and its name stands alone instead
  // of in the title's pattern.
  if (w.folderName.empty()) {
    title = w.volumeName;
  } else {
    Replace(&title, "^0", w.folderName);
    Replace(&title, "^1", w.volumeName);
  }
  if (ControlRef c = GWGetControl(s->info, side == 0 ? kWatchA : kWatchB)) {
    SetControlTextUTF8(c, title);
    Draw1Control(c);
  }
}

void ShowWindowTitle(StartOptionsState* s) {
  // The in-effect bit shares the avoidFrom word with the seconds, so it has to be masked out here.
  const bool inEffect = (s->o.avoidFrom & kWindowInEffect) != 0;
  SetText(s->info, kWindowButton, inEffect ? kCheckMark + s->windowTitle : s->windowTitle);
}

void ShowBeforeName(StartOptionsState* s) {
  ControlRef c = GWGetControl(s->info, kBeforeName);
  if (c == nullptr) return;
  std::string name = UniToUTF8(s->beforeName);
  Rect r{};
  GetControlBounds(c, &r);
  // A rough width of 7 per UTF-8 byte, not a measurement. In a control 200 wide, a 10-byte name
  // gives 94 and is cut to 70; a 40-byte name gives 304, so the limit stays 200 and the name is
  // cut to 176.
  const SInt32 nameWidth = SInt32(name.size()) * 7;
  SInt32 width = r.right - r.left;
  if (nameWidth + 24 < width) width = nameWidth + 24;
  SetText(s->info, kBeforeName, TruncateToWidth(name, width - 24, 12));
}

// The names of a stored watch path, or folder A's (B's) when none is stored.
void LoadSide(StartOptionsState* s, int side) {
  DocWinInfo* doc = s->doc;
  Side& w = s->sides[side];
  Handle stored = side == 0 ? doc->watchPathA : doc->watchPathB;
  Handle folder = side == 0 ? doc->folderPathA : doc->folderPathB;
  // A stored watch path wins over the document's own folder. When neither handle exists, the names
  // kept in the document itself are used further down.
  Handle names = stored != nullptr ? stored : folder;
  HFSUniStr255 volume{}, item{};
  GetFolderPathNames(names, &volume, &item);
  w.volumeName = UniToUTF8(volume);
  // A reference of one element is the volume itself: no folder name.
  SInt32 count = 0;
  // The element count sits in bytes 4 to 7 of the path data, hence the check for at least 8 bytes.
  // A shorter handle leaves the count at 0 and is treated like a volume.
  if (names != nullptr && GetHandleSize(names) >= 8) std::memcpy(&count, *names + 4, 4);
  w.folderName = count > 1 ? UniToUTF8(item) : std::string();
  if (names == nullptr) {
    w.folderName = side == 0 ? UniToUTF8(doc->folderUniNameA) : UniToUTF8(doc->folderUniNameB);
    // A Pascal string: the first byte is the length and the text follows it without a terminator.
    const UInt8* p = side == 0 ? doc->volumeNameA : doc->volumeNameB;
    w.volumeName = std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  }
  w.volumeID = side == 0 ? doc->volumeIDA : doc->volumeIDB;
  w.volumeDate = side == 0 ? doc->volCreateDateA : doc->volCreateDateB;
}

// ---- enabling ----------------------------------------------------------------

void ShowEnabling(StartOptionsState* s) {
  // Reads the check boxes as they stand, so it has to run after they are set. The options nest:
  // the days menu needs the time box, the repeat box and the days box all ticked, while the watch
  // controls depend on the changes box alone.
  GeneralWindowInfo* info = s->info;
  const bool atTime = GWGetCheck(info, kAtTime), repeat = GWGetCheck(info, kRepeat);
  const bool only = GWGetCheck(info, kOnlyDays), changes = GWGetCheck(info, kOnChanges);
  for (SInt32 id : {kRepeat, kRepeatCount, kRepeatUnitOne, kRepeatUnitMany, kWindowButton, kMissedLabel,
                    kScheduleMode})
    GWEnableControl(info, id, atTime);
  GWEnableControl(info, kOnlyDays, atTime && repeat);
  GWEnableControl(info, kDaysMenu, atTime && repeat && only);
  // Covers ids 7 to 13 in one go; the plural unit pop-up, 35, lies outside that range and follows
  // separately.
  for (SInt32 id = kWatchA; id <= kChangeUnitOne; ++id) GWEnableControl(info, id, changes);
  GWEnableControl(info, kChangeUnitMany, changes);
  // Without repetition there is no next repetition to wait for.
  if (!repeat && ValueOf(info, kScheduleMode) == 3) SetValue(info, kScheduleMode, 1);
}

void ShowRepeatUnit(StartOptionsState* s, SInt32 count) {
  ShowIf(s->info, kRepeatUnitOne, count == 1);
  ShowIf(s->info, kRepeatUnitMany, count != 1);
}

void ShowChangeUnit(StartOptionsState* s, SInt32 number) {
  ShowIf(s->info, kChangeUnitOne, number == 1);
  ShowIf(s->info, kChangeUnitMany, number != 1);
}

// ---- the window's callbacks --------------------------------------------------

void Setup(GeneralWindowInfo* info) {
  StartOptionsState* s = StateOf(info);
  // Set before anything else, because the Show helpers called below reach their controls through
  // s->info.
  s->info = info;
  DocWinInfo* doc = s->doc;
  const StartOptions& o = s->o;
  if (doc->syncKind == kSyncKindMasterCopy || doc->syncKind == kSyncKindBackup)
    SetText(info, kKindText, IndString(kKindTexts, 1));
  else if (doc->syncKind == kSyncKindVerify)
    SetText(info, kKindText, IndString(kKindTexts, 2));
  GWSetCheck(info, kTrigger2, o.trigger2 != 0);
  GWSetCheck(info, kWhenOpened, o.whenOpened != 0);
  GWSetCheck(info, kBox4, (o.flags & kStartFlagBox4) != 0);
  GWSetCheck(info, kTrigger5, o.trigger5 != 0);
  GWSetCheck(info, kOnChanges, (o.flags & kStartOnChanges) != 0);
  GWSetCheck(info, kWatchA, (o.flags & kWatchFolderA) != 0);
  GWSetCheck(info, kWatchB, (o.flags & kWatchFolderB) != 0);
  GWSetCheck(info, kAtTime, (o.flags & kStartAtTime) != 0);
  GWSetCheck(info, kRepeat, o.repeatOn);
  GWSetCheck(info, kOnlyDays, (o.weekdays & 1) != 0);
  GWSetCheck(info, kCountdownOn, o.countdownOn);
  GWSetCheck(info, kOpenBefore, o.openBeforeRun != 0);
  // The change interval in its unit, the repeat count and unit.
  SetText(info, kChangeNumber, NumberText(o.changeNumber));
  // Singular and plural pop-ups always get the same value; only one of the two is visible,
  // depending on the number beside it.
  SetValue(info, kChangeUnitOne, o.changeUnit);
  SetValue(info, kChangeUnitMany, o.changeUnit);
  // Remembers what was just shown, so that the first Idle finds no difference and redraws nothing.
  s->lastChangeNumber = SInt32(o.changeNumber);
  ShowChangeUnit(s, s->lastChangeNumber);
  SetText(info, kRepeatCount, NumberText(o.repeatCount));
  SetValue(info, kRepeatUnitOne, o.repeatUnit);
  SetValue(info, kRepeatUnitMany, o.repeatUnit);
  s->lastCount = o.repeatCount;
  ShowRepeatUnit(s, o.repeatCount);
  SetValue(info, kScheduleMode, o.scheduleMode);
  SetText(info, kCountdownSeconds, NumberText(o.countdownSeconds));
  // The clocks, the weekday name and the days menu.
  SetClockSeconds(GWGetControl(info, kTimeClock), o.nextStartTime);
  // Both clocks get the full start time, though ReadClocks later takes only the date from one and
  // the time from the other.
  SetClockSeconds(GWGetControl(info, kDateClock), o.nextStartTime);
  // Has to be read before ShowWeekdayName, which looks the name up here, and before ShowDays,
  // which puts marks into the menu.
  if (ControlRef days = GWGetControl(info, kDaysMenu)) s->dayItems = GetControlItemsUTF8(days);
  ShowWeekdayName(s);
  ShowDays(s);
  // The titles the nib gives, then ours.
  if (ControlRef c = GWGetControl(info, kWindowButton)) s->windowTitle = GetControlTextUTF8(c);
  ShowWindowTitle(s);
  for (int side = 0; side < 2; ++side) {
    // The pattern is saved before ShowWatchTitle overwrites it in the control.
    if (ControlRef c = GWGetControl(info, side == 0 ? kWatchA : kWatchB)) s->watchTitles[side] = GetControlTextUTF8(c);
    LoadSide(s, side);
    ShowWatchTitle(s, side);
  }
  ShowBeforeName(s);
  ShowEnabling(s);
  s->ready = true;
}

void ChooseWatchFolder(StartOptionsState* s, int side) {
  DocWinInfo* doc = s->doc;
  Side& w = s->sides[side];
  Handle start = w.path;
  // The chooser starts at the folder chosen earlier in this run, else at the stored watch path,
  // else at the document's own folder.
  if (start == nullptr) start = side == 0 ? doc->watchPathA : doc->watchPathB;
  if (start == nullptr) start = side == 0 ? doc->folderPathA : doc->folderPathB;
  FolderPathHandle path = start;
  // SelectFolder works on a copy, so cancelling leaves the document's path alone. When HandToHand
  // fails the variable still holds the original handle; clearing it keeps the DisposeHandle below
  // from freeing a handle that belongs to the document or to w.
  if (path != nullptr && HandToHand(&path) != noErr) path = nullptr;
  UInt32 volumeID = w.volumeID, date = w.volumeDate, dirID = 0;
  FSVolumeRefNum vRefNum = 0;
  if (!SelectFolder(&path, &volumeID, &date, &dirID, &vRefNum, 0)) {
    if (path != nullptr) DisposeHandle(path);
    return;
  }
  // The earlier choice is released only now that a new one is certain.
  if (w.path != nullptr) DisposeHandle(w.path);
  w.path = path;
  w.chosen = true;
  w.volumeID = volumeID;
  w.volumeDate = date;
  HFSUniStr255 volume{}, item{};
  GetFolderPathNames(path, &volume, &item);
  SInt32 count = 0;
  if (path != nullptr && GetHandleSize(path) >= 8) std::memcpy(&count, *path + 4, 4);
  w.volumeName = UniToUTF8(volume);
  w.folderName = count > 1 ? UniToUTF8(item) : std::string();
  ShowWatchTitle(s, side);
}

void ChooseBeforeFile(StartOptionsState* s) {
  AliasHandle chosen = nullptr;
  FSRef ref{};
  if (UserChooseAnyDocOrApp(reinterpret_cast<AliasHandle>(s->alias), &chosen, 0, &ref) != 0 || chosen == nullptr)
    return;
  HFSUniStr255 name{};
  // The name is fetched before the old alias is given up, so a failure here keeps the previous
  // file and its name.
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr) {
    DisposeHandle(reinterpret_cast<Handle>(chosen));
    return;
  }
  if (s->alias != nullptr) DisposeHandle(s->alias);
  s->alias = reinterpret_cast<Handle>(chosen);
  s->beforeName = name;
  // Picking a file also ticks the box, since a file without the box would not be opened before a
  // run.
  GWSetCheck(s->info, kOpenBefore, true);
  ShowBeforeName(s);
}

void DaysCommand(StartOptionsState* s) {
  // The pop-up works as a list of switches: its value is the item just picked, and ShowDays then
  // sets it back to a value that fits the mask.
  const SInt32 item = ValueOf(s->info, kDaysMenu);
  // Picking a day flips its bit, so item 4, Monday, flips bit 2. The working-week item instead
  // replaces the days by 0x7C, bits 2 to 6 for Monday to Friday, and keeps bit 0.
  if (item >= 3 && item <= 9) s->o.weekdays ^= UInt16(1u << (item - 2));
  else if (item == kWorkingWeekItem) s->o.weekdays = UInt16((s->o.weekdays & 1) | 0x7C);
  // No weekday left would never start: all seven again.
  if ((s->o.weekdays & 0xFE) == 0) s->o.weekdays |= 0xFE;
  ShowDays(s);
}

void TwinPopUp(GeneralWindowInfo* info, SInt32 from, SInt32 to, UInt16* unit) {
  // Copies the value to the hidden twin, so that the unit stays the same when a changed number
  // swaps the two pop-ups.
  const SInt32 v = ValueOf(info, from);
  SetValue(info, to, v);
  *unit = UInt16(v);
}

void PastStartNote(SInt16 dlogID, UInt8 PrefsRecord::*silenced) {
  // The member pointer names the preference that silences this note, which lets one function serve
  // both notes. Without a preferences record the note still appears, but the wish not to see it
  // again cannot be kept.
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs != nullptr && prefs->*silenced != 0) return;
  Boolean never = false, dimmed = false;
  // The wish counts only when the dialog is left with button 1.
  if (CheckBoxDlogWPosition(dlogID, &never, &dimmed, FourCC("cntr")) == 1 && never && prefs != nullptr) {
    prefs->*silenced = 1;
    gPrefsChanged = true;
  }
}

void Command(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus* status) {
  StartOptionsState* s = StateOf(info);
  // Cases that end in break report noErr at the bottom. The OK command and the default return
  // early and leave status as it came in.
  switch (command->commandID) {
    case FourCC("Days"): DaysCommand(s); break;
    case FourCC("Sing"): TwinPopUp(info, kRepeatUnitOne, kRepeatUnitMany, &s->o.repeatUnit); break;
    case FourCC("Plur"): TwinPopUp(info, kRepeatUnitMany, kRepeatUnitOne, &s->o.repeatUnit); break;
    case FourCC("DSMs"): TwinPopUp(info, kChangeUnitOne, kChangeUnitMany, &s->o.changeUnit); break;
    case FourCC("DSMp"): TwinPopUp(info, kChangeUnitMany, kChangeUnitOne, &s->o.changeUnit); break;
    case FourCC("On  "):
      // Ticking the time box with a start already past moves it five minutes ahead. Both clocks
      // are set because that can cross midnight: at 23:58 the new start is 00:03 on the next day.
      if (GWGetCheck(info, kAtTime) && ReadClocks(info) < Now()) {
        SetClockSeconds(GWGetControl(info, kTimeClock), Now() + 300);
        SetClockSeconds(GWGetControl(info, kDateClock), Now() + 300);
        ShowWeekdayName(s);
      }
      ShowEnabling(s);
      break;
    case FourCC("DStr"): {
      // The dialog edits local copies, so cancelling it leaves the options untouched. The mask
      // strips the flag bits that share the two words with the seconds.
      UInt32 from = s->o.avoidFrom & kWindowSecondsMask, to = s->o.avoidTo & kWindowSecondsMask;
      bool inEffect = (s->o.avoidFrom & kWindowInEffect) != 0;
      if (RunAvoidWindowDialog(&from, &to, &inEffect, (s->o.avoidFrom & kWindowDefined) != 0, Now())) {
        SetAvoidWindow(&s->o, from, to, inEffect);
        ShowWindowTitle(s);
      }
      break;
    }
    case FourCC("fdrA"): ChooseWatchFolder(s, 0); break;
    case FourCC("fdrB"): ChooseWatchFolder(s, 1); break;
    case FourCC("befr"): ChooseBeforeFile(s); break;
    case FourCC("hlp1"): ShowHelpDialog(kHelpID); break;
    case FourCC("ok  "):
      // Only a note: the past time is still accepted and OK goes on.
      if (GWGetCheck(info, kAtTime) && ReadClocks(info) < Now())
        PastStartNote(kPastTimeDLOG, &PrefsRecord::pNoPastStartTimeNote);
      return;
    default:
      ShowEnabling(s);  // 'chgs', 'Evry', 'Only', 'Pssd' and the rest re-evaluate the enabling
      return;
  }
  *status = noErr;
}

// The repeat count, the change interval and the countdown as they are
// typed: a changed count swaps the unit pop-ups; an interval outside 1..999
// becomes 1, and in seconds 1 or less becomes 2, with a beep; a countdown
// outside 0..999 becomes 6 with a beep.
void Idle(GeneralWindowInfo* info) {
  StartOptionsState* s = StateOf(info);
  if (!s->ready) return;
  bool empty = false;
  const SInt64 count = ReadNumber(info, kRepeatCount, &empty);
  // An empty field is left alone, so the user can clear it and type a new number without the units
  // jumping.
  if (!empty && count != s->lastCount) {
    // The pop-ups swap only when the count passes between 1 and something else: 1 to 2 swaps them,
    // 2 to 3 does not.
    if ((count == 1) != (s->lastCount == 1)) ShowRepeatUnit(s, SInt32(count));
    s->lastCount = SInt32(count);
  }
  const SInt64 number = ReadNumber(info, kChangeNumber, &empty);
  if (!empty) {
    // Both twins must say seconds before the stricter lower limit is applied to what is being
    // typed.
    const bool seconds = ValueOf(info, kChangeUnitOne) == 1 && ValueOf(info, kChangeUnitMany) == 1;
    bool corrected = false;
    // Tested in 64 bits before narrowing, because 4294967301 cut to 32 bits would pass as 5. Any
    // such number becomes 0, which the check then corrects.
    const SInt32 typed = number > 999 || number < 0 ? 0 : SInt32(number);
    const UInt32 checked = CheckChangeNumber(typed, seconds ? 1 : 2, &corrected);
    if (corrected) {
      SysBeep(1);
      SetText(info, kChangeNumber, NumberText(checked));
      SelectAll(info, kChangeNumber);
    }
    // Compares the checked number, not the typed one, so the unit matches what the field shows
    // after a correction.
    if (SInt32(checked) != s->lastChangeNumber) {
      ShowChangeUnit(s, SInt32(checked));
      s->lastChangeNumber = SInt32(checked);
    }
  }
  // The countdown: a number outside 0..999 would overflow the stored word.
  const SInt64 seconds = ReadNumber(info, kCountdownSeconds, &empty);
  if (!empty) {
    bool corrected = false;
    // Here -1 stands for out of range, because 0 is itself a permitted countdown.
    const SInt32 checked = CheckCountdownSeconds(seconds > 999 || seconds < 0 ? -1 : SInt32(seconds), &corrected);
    if (corrected) {
      SysBeep(1);
      SetText(info, kCountdownSeconds, NumberText(checked));
      SelectAll(info, kCountdownSeconds);
    }
  }
  // The clocks are polled as well, so the weekday name follows a date the user changes.
  if (ReadClocks(info) / 86400 != s->lastDate) ShowWeekdayName(s);
}

void Ok(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  // Gathers the controls into o, stores o in the document, then hands over the alias and the watch
  // paths, and last updates the document's listing. Numbers are checked again here because OK can
  // come before Idle has seen the latest keystroke.
  StartOptionsState* s = StateOf(info);
  StartOptions& o = s->o;
  DocWinInfo* doc = s->doc;
  o.whenOpened = GWGetCheck(info, kWhenOpened) ? 1 : 0;
  o.trigger5 = GWGetCheck(info, kTrigger5) ? 1 : 0;
  o.trigger2 = GWGetCheck(info, kTrigger2) ? 1 : 0;
  UInt16 flags = 0;
  if (GWGetCheck(info, kBox4)) flags |= kStartFlagBox4;
  if (GWGetCheck(info, kAtTime)) flags |= kStartAtTime;
  if (GWGetCheck(info, kOnChanges)) flags |= kStartOnChanges;
  if (GWGetCheck(info, kWatchA)) flags |= kWatchFolderA;
  if (GWGetCheck(info, kWatchB)) flags |= kWatchFolderB;
  o.flags = flags;
  // The day bits were kept current by DaysCommand; only bit 0 comes from the check box. Monday to
  // Friday with the box ticked gives 0x7D.
  o.weekdays = UInt16((o.weekdays & 0xFE) | (GWGetCheck(info, kOnlyDays) ? 1 : 0));
  o.repeatOn = GWGetCheck(info, kRepeat);
  bool empty = false;
  const SInt64 count = ReadNumber(info, kRepeatCount, &empty);
  // An empty field reads 0 and so becomes 1, without a beep.
  o.repeatCount = count >= 1 && count <= 999 ? SInt16(count) : 1;
  o.nextStartTime = ReadClocks(info);
  o.scheduleMode = SInt16(ValueOf(info, kScheduleMode));
  // A missing control reads 0 and falls back to mode 1 as well.
  if (o.scheduleMode < 1 || o.scheduleMode > 3) o.scheduleMode = 1;
  o.countdownOn = GWGetCheck(info, kCountdownOn);
  const SInt64 seconds = ReadNumber(info, kCountdownSeconds, &empty);
  bool corrected = false;
  o.countdownSeconds = CheckCountdownSeconds(seconds > 999 || seconds < 0 ? -1 : SInt32(seconds), &corrected);
  o.openBeforeRun = GWGetCheck(info, kOpenBefore) ? 1 : 0;
  const SInt64 number = ReadNumber(info, kChangeNumber, &empty);
  const bool inSeconds = ValueOf(info, kChangeUnitOne) == 1;
  o.changeUnit = UInt16(ValueOf(info, kChangeUnitOne));
  if (o.changeUnit < 1 || o.changeUnit > 3) o.changeUnit = 2;
  // An empty interval falls back to the last one shown, or to 1 if that is not positive.
  o.changeNumber = empty ? UInt32(s->lastChangeNumber > 0 ? s->lastChangeNumber : 1)
                         : CheckChangeNumber(number > 999 || number < 0 ? 0 : SInt32(number), inSeconds ? 1 : 2,
                                             &corrected);
  const bool folderChosen = s->sides[0].chosen || s->sides[1].chosen;
  const UInt32 now = Now();
  StoreStartOptions(o, doc, now);
  // Set only when changes are watched and a folder was picked in this run; ticking a watch box
  // alone does not touch it.
  if ((flags & kStartOnChanges) != 0 && folderChosen) doc->startLong6 = now;
  doc->timedStartPending = 0;  // the companion's pending timed start is cleared
  // The file opened before a run.
  if (doc->beforeStartAlias != nullptr && doc->beforeStartAlias != s->alias) DisposeHandle(doc->beforeStartAlias);
  // Ownership passes to the document. Clearing s->alias keeps ShowStartOptions from disposing of
  // the same handle afterwards.
  doc->beforeStartAlias = s->alias;
  s->alias = nullptr;
  // The watched folders: the chosen one, else folder A's (B's) own path.
  for (int side = 0; side < 2; ++side) {
    Side& w = s->sides[side];
    const bool on = (flags & (side == 0 ? kWatchFolderA : kWatchFolderB)) != 0;
    // A side that is neither ticked nor newly chosen keeps the path stored in the document.
    if (!on && !w.chosen) continue;
    Handle& stored = side == 0 ? doc->watchPathA : doc->watchPathB;
    Handle path = w.path;
    // Cleared because the document owns the path from here on; otherwise the cleanup in
    // ShowStartOptions would free it.
    w.path = nullptr;
    if (path == nullptr) {
      path = side == 0 ? doc->folderPathA : doc->folderPathB;
      // The folder path is duplicated so that the document never holds one handle under two
      // fields, where disposing of one would break the other. A failed copy gives no path rather
      // than a shared one.
      if (path != nullptr && HandToHand(&path) != noErr) path = nullptr;
    }
    if (stored != nullptr && stored != path) DisposeHandle(stored);
    stored = path;
  }
  // Listed in the preferences while a trigger keeps it there.
  if (doc->dataForkRef != 0) {
    // A package is listed by the folder it lies in, a flat document by its own.
    FSVolumeRefNum vRefNum = doc->docVRefNum;
    UInt32 dirID = UInt32(doc->docDirID);
    FSCatalogInfo package{};
    bool located = true;
    // The parent directory is looked up from the package's own reference, because docDirID is used
    // only for flat documents. If the lookup fails, the entry is not listed.
    if (doc->inPackage) {
      located = FSGetCatalogInfo(&doc->packageRef, kFSCatInfoVolume | kFSCatInfoParentDirID, &package, nullptr,
                                 nullptr, nullptr) == noErr;
      vRefNum = package.volume;
      dirID = package.parentDirID;
    }
    // Zeroed first, so that the path handle is null on the branch that disposes of it without
    // having filled the entry.
    ListedDocEntry entry{};
    entry.name = doc->docName;
    if (located && FillListedDocEntry(entry, vRefNum, dirID) == noErr) UpdateListedDocument(doc, entry);
    else DisposeHandle(entry.pathH);
  }
  if (doc->previewBeforeCopy != 0 && (flags & kStartAtTime) != 0)
    PastStartNote(kPreviewDLOG, &PrefsRecord::pNoPreviewTimedStartNote);
}

}  // namespace start_options

Boolean RunAvoidWindowDialog(UInt32* from, UInt32* to, bool* inEffect, bool defined, UInt32 now) {
  using namespace start_options;
  InitCursor();
  DialogRef d = GetNewDialog(kWindowDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return false;
  // With no window defined yet, the dialog proposes one hour from the current minute. At 12:34:56
  // that is 12:34:00 to 13:34:00, or 45240 to 48840 seconds; at 23:30 the end wraps past midnight
  // to 00:30, or 1800.
  if (!defined) {
    *from = (now % 86400) / 60 * 60;
    *to = (*from + 3600) % 86400;
  }
  ControlRef fromClock = nullptr, toClock = nullptr;
  (void)GetDialogItemAsControl(d, 5, &fromClock);
  (void)GetDialogItemAsControl(d, 7, &toClock);
  // The clocks show a time of day: any date will do, the start of 1904's.
  SetClockSeconds(fromClock, *from);
  SetClockSeconds(toClock, *to);
  // The tick is kept in a local, so that *inEffect changes only on OK.
  bool box = *inEffect;
  SetDialogItemCheck(d, 3, box);
  WindowRef w = GetDialogWindow(d);
  if (WindowRef front = FrontWindow(); front != nullptr && front != w)
    (void)RepositionWindow(w, front, kWindowCenterOnParentWindow);
  ShowWindow(w);
  SelectWindow(w);
  DialogItemIndex hit = 0;
  // Items 1 and 2 end the loop, item 3 flips the box, and hits on other items, such as the clocks,
  // just go round again.
  for (;;) {
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) break;
    if (hit == 3) {
      box = !box;
      SetDialogItemCheck(d, 3, box);
    }
  }
  if (hit == 1) {
    // Only the time of day is taken, so the result lies between 0 and 86399 whatever date the
    // clock carries. It has to be read before DisposeDialog, which destroys the clocks.
    auto secondsOf = [](ControlRef c) {
      const LongDateRec t = ClockDate(c);
      return UInt32(t.ld.hour) * 3600 + UInt32(t.ld.minute) * 60 + UInt32(t.ld.second);
    };
    *from = secondsOf(fromClock);
    *to = secondsOf(toClock);
    *inEffect = box;
  }
  DisposeDialog(d);
  return hit == 1;
}

Boolean ShowStartOptions(DocWinInfo* doc) {
  using namespace start_options;
  if (doc == nullptr) return false;
  StartOptionsState s;
  s.doc = doc;
  s.o = LoadStartOptions(doc);
  s.alias = doc->beforeStartAlias;
  // The window works on its own copy, so that Cancel can throw it away. On failure the variable
  // still holds the document's handle and must be cleared, or the cleanup below would free it.
  if (s.alias != nullptr && HandToHand(&s.alias) != noErr) s.alias = nullptr;
  if (s.alias != nullptr) {
    FSRef target;
    Boolean changed = false;
    // An alias that cannot be resolved is kept; only its name stays empty in the window.
    if (FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(s.alias), &target, &changed) == noErr)
      (void)FSGetCatalogInfo(&target, kFSCatInfoNone, nullptr, &s.beforeName, nullptr, nullptr);
  }
  GeneralControl controls[kControlCount] = {};
  // Slot and id are the same number. Slots 0, 32 and 33 have no control and stay zeroed.
  for (SInt32 i = 1; i < kControlCount; ++i)
    if (i != 32 && i != 33) controls[i].id = i;
  for (SInt32 i : {kTrigger2, kWhenOpened, kBox4, kTrigger5, kOnChanges, kWatchA, kWatchB, kAtTime, kRepeat,
                   kOnlyDays, kCountdownOn, kOpenBefore})
    controls[i].kind = kGCCheckBox;
  for (SInt32 i : {kChangeNumber, kRepeatCount, kCountdownSeconds}) controls[i].kind = kGCEditText;
  for (SInt32 i : {kChangeUnitOne, kChangeUnitMany, kRepeatUnitOne, kRepeatUnitMany, kDaysMenu})
    controls[i].kind = kGCPopupButton;
  controls[kScheduleMode].kind = kGCValue;
  controls[kTimeClock].kind = kGCTimeClock;
  controls[kDateClock].kind = kGCDateClock;
  for (SInt32 i : {kChooseA, kChooseB, kWindowButton, kChooseBefore}) controls[i].kind = kGCPushButton;
  GeneralWindowInfo info{};
  info.userData = &s;
  info.nibName = CFSTR("StartOptions");
  info.windowName = CFSTR("StartOptions");
  info.controlSignature = FourCC("strt");
  info.setupProc = Setup;
  info.commandProc = Command;
  info.okProc = Ok;
  info.idleProc = Idle;
  // Idle watches the typed numbers and the clocks, which have no case of their own in Command.
  info.useTimer = 1;
  info.timerDelay = 0.5;
  info.timerInterval = 0.5;
  info.controlCount = kControlCount;
  info.controls = controls;
  info.positionKey = FourCC("Strt");
  const Boolean ok = ShowGeneralWindow(&info);
  // After OK these are null, because Ok has passed the handles to the document; after Cancel the
  // copies and choices of this run are still here and are freed.
  if (s.alias != nullptr) DisposeHandle(s.alias);
  for (Side& w : s.sides)
    if (w.path != nullptr) DisposeHandle(w.path);
  if (!ok) return false;
  // Reached only after OK, when Ok has already put the new values into the document.
  WriteNextStartTime(doc);
  GetAppHooks().noteWendralDocChanged(doc);
  GetAppHooks().documentWindowChange(doc, kDocWindowDates);
  return true;
}
