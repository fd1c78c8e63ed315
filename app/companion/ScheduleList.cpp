// The scheduled-documents list: one row per record of the companion's
// config, with its next start time (red once overdue) or the kind of its
// automatic start, and the repeat line of repeating schedules.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "AppInterfaces.h"
#include "CFString.h"
#include "CommandRunner.h"
#include "Controls.h"
#include "DocDefaults.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "DebugLog.h"
#include "DateTimeUtils.h"
#include "FileM.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "Wendral.h"
#include "WindowsM.h"

namespace {

// Row texts (items 1 to 5) and the repeat units for a count of 1 and for
// other counts.
const char* const kRowTexts[5] = {"Next start: ^0", "Every ^0 ^1", "Starts when the application starts",
                                  "Starts when a volume mounts", "Starts when watched folders change"};
const char* const kUnitOne[16] = {"second", "minute", "hour", "day", "week", "month", "year", "weekday",
                                  "weekend day", "unit 10", "unit 11", "unit 12", "unit 13", "unit 14",
                                  "unit 15", "unit 16"};
const char* const kUnitMany[16] = {"seconds", "minutes", "hours", "days", "weeks", "months", "years", "weekdays",
                                   "weekend days", "units 10", "units 11", "units 12", "units 13", "units 14",
                                   "units 15", "units 16"};

constexpr OSType kListControlSignature = FourCC("Auto");
constexpr SInt32 kOpenButtonID = 160;
constexpr SInt32 kRemoveButtonID = 161;
constexpr SInt16 kRowHeight = 50;

struct ListState {
  WindowRef window = nullptr;
  DocWinInfo* record = nullptr;
  ControlRef openButton = nullptr;
  ControlRef removeButton = nullptr;
  bool created = false;
  bool visible = false;
  bool stopped = true;
  std::vector<ScheduleRow> rows;
} gList;

UInt32 ListNow() {
  UInt32 secs = 0;
  GetDateTime(&secs);
  return secs;
}

// Item `n` of STR# 220, or the built-in text when the list is missing.
std::string RowText(SInt16 n) {
  Str255 text;
  GetIndString(text, 220, n);
  if (text[0] == 0) return kRowTexts[n - 1];
  return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

std::string Substitute(std::string text, const std::string& p0, const std::string& p1 = std::string()) {
  if (size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, p0);
  if (size_t at = text.find("^1"); at != std::string::npos) text.replace(at, 2, p1);
  return text;
}

std::string StartTimeText(UInt32 macSeconds) {
  const std::time_t t = std::time_t(macSeconds) - std::time_t(2082844800);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[64] = {}, time[16] = {};
  std::strftime(date, sizeof date, "%A, %B %e, %Y", &tm);
  std::strftime(time, sizeof time, "%H:%M", &tm);
  return std::string(date) + "  " + time;
}

// Draws the row of `id`: its texts, and the overdue mark on its record.
bool DrawRow(ScheduleRow* row) {
  WendralInfo* info = FindWendralInfoByID(row->uniqueID);
  if (info == nullptr) return false;
  char name[1024] = {};
  UniStrToUTF8Bytes(&info->docName, name, sizeof name - 1);
  row->name = name;
  row->line2.clear();
  row->line3.clear();
  row->overdue = false;
  const UInt32 f = info->schedule.flags;
  if (f & kWendralTimedStart) {
    row->line2 = Substitute(RowText(1), StartTimeText(info->nextStartTime));
    if (info->nextStartTime + 2 < ListNow()) {
      info->schedule.flags |= kWendralDrawnOverdue;
      row->overdue = true;
    }
    if (f & kWendralRepeating) {
      std::string unit;
      GetRepeatUnitText(info->schedule.repeatUnit, info->schedule.repeatCount, &unit);
      row->line3 = Substitute(RowText(2), std::to_string(info->schedule.repeatCount), unit);
    }
  } else if (f & kWendralStartOnChanges) {
    row->line2 = RowText(5);
  } else if (f & kWendralStartOption1) {
    row->line2 = RowText(3);
  } else if (f & kWendralStartOption8) {
    row->line2 = RowText(4);
  }
  return true;
}

bool AnySelected() {
  for (const ScheduleRow& row : gList.rows)
    if (row.selected) return true;
  return false;
}

// Both buttons are enabled while a row is selected and the companion runs.
void UpdateScheduleListButtons() {
  const bool selected = !gList.stopped && AnySelected();
  for (ControlRef button : {gList.openButton, gList.removeButton}) {
    if (button == nullptr) continue;
    if (selected) (void)EnableControl(button);
    else (void)DisableControl(button);
  }
}

void Invalidate() {
  if (gList.window == nullptr) return;
  Rect bounds;
  GetPortBounds(gList.window, &bounds);
  InvalWindowRect(gList.window, &bounds);
}

void DrawText(SInt16 h, SInt16 v, const std::string& text) {
  Str255 p;
  const size_t n = std::min<size_t>(text.size(), 255);
  p[0] = UInt8(n);
  std::memcpy(p + 1, text.data(), n);
  MoveTo(h, v);
  DrawString(p);
}

}  // namespace

void GetRepeatUnitText(UInt32 unit, SInt32 count, std::string* text) {
  // The unit comes from the companion's file: only the menus' items count.
  if (unit > 15) {
    text->clear();
    return;
  }
  *text = count == 1 ? kUnitOne[unit] : kUnitMany[unit];
}

void CreateScheduleListWindow() {
  gList.created = true;
  const Rect content = {80, 80, 380, 480};
  if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &content, &gList.window) == noErr) {
    (void)SetWindowTitleWithCFString(gList.window, CFSTR("Scheduled Documents"));
    gList.record = NewDocWinInfoRecord();
    if (gList.record != nullptr) {
      gList.record->recordSignature = FourCC("Auto");
      gList.record->windowKind = kScheduleListWindowKind;
      SetWindowRefConPtr(gList.window, gList.record);
    }
    SetWindowKind(gList.window, 12);
    // Remove at the left, Open at the right, below the list.
    const Rect remove = {260, 40, 280, 160}, open = {260, 240, 280, 360};
    ControlID id{kListControlSignature, kRemoveButtonID};
    if (CreateControl(gList.window, &remove, kControlKindPushButton, CFSTR("Remove"), 0, 0, 1, &gList.removeButton) == noErr)
      (void)SetControlID(gList.removeButton, &id);
    id.id = kOpenButtonID;
    if (CreateControl(gList.window, &open, kControlKindPushButton, CFSTR("Open"), 0, 0, 1, &gList.openButton) == noErr)
      (void)SetControlID(gList.openButton, &id);
  }
  gList.stopped = !IsWendralRunning(nullptr);
  if (gList.stopped) UpdateScheduleListButtons();
  else FillScheduleList();
}

void ShowScheduleListWindow() {
  if (!gList.created) CreateScheduleListWindow();
  gList.visible = true;
  if (gList.window != nullptr) {
    ShowWindow(gList.window);
    SelectWindow(gList.window);
  }
}

WindowRef ScheduleListWindow() { return gList.window; }

void DrawScheduleList() {
  if (gList.window == nullptr) return;
  GrafPtr saved;
  GetPort(&saved);
  SetPort(gList.window);
  Rect bounds;
  GetPortBounds(gList.window, &bounds);
  Rect list = bounds;
  list.bottom = SInt16(list.bottom - 40);
  EraseRect(&list);
  if (gList.stopped) {
    DrawText(8, 20, "Wendral is not running. Scheduled documents are shown while it runs.");
  } else {
    SInt16 top = 0;
    const RGBColor black{0, 0, 0}, red{0xFFFF, 0, 0};
    for (const ScheduleRow& row : gList.rows) {
      RGBForeColor(&black);
      TextFont(0);
      TextSize(12);
      DrawText(24, SInt16(top + 16), row.name);
      TextFont(1);
      TextSize(10);
      if (row.overdue) RGBForeColor(&red);
      DrawText(8, SInt16(top + 30), row.line2);
      RGBForeColor(&black);
      if (!row.line3.empty()) DrawText(8, SInt16(top + 44), row.line3);
      top = SInt16(top + kRowHeight);
    }
    TextFont(0);
    TextSize(12);
  }
  SetPort(saved);
}

void FillScheduleList() {
  if (gList.stopped) return;
  for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next) i->schedule.flags &= ~kWendralSelectionMark;
  for (const ScheduleRow& row : gList.rows)
    if (row.selected)
      if (WendralInfo* info = FindWendralInfoByID(row.uniqueID)) info->schedule.flags |= kWendralSelectionMark;
  gList.rows.clear();
  for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next) {
    ScheduleRow row;
    row.uniqueID = i->uniqueID;
    row.selected = (i->schedule.flags & kWendralSelectionMark) != 0;
    i->schedule.flags &= ~kWendralSelectionMark;
    DrawRow(&row);
    gList.rows.push_back(row);
  }
  UpdateScheduleListButtons();
  Invalidate();
}

void RedrawScheduleListRow(UInt32 uniqueID) {
  for (ScheduleRow& row : gList.rows) {
    if (row.uniqueID == uniqueID) {
      DrawRow(&row);
      Invalidate();
      return;
    }
  }
}

void ScheduleListWendralStopped() {
  if (gList.stopped) return;
  gList.stopped = true;
  gList.rows.clear();
  UpdateScheduleListButtons();
  Invalidate();
}

void ScheduleListWendralStarted() {
  if (!gList.stopped) return;
  gList.stopped = false;
  (void)ReadWendralConfig(true);
  if (Companion().updateNextStartTimes) Companion().updateNextStartTimes();
  // The records just read are shown now; otherwise the list would stay
  // empty until the companion writes another config.
  FillScheduleList();
}

Boolean ScheduleListCompanionStopped() { return gList.stopped; }

const std::vector<ScheduleRow>& ScheduleListRows() { return gList.rows; }

void SelectScheduleListRow(SInt32 row, Boolean selected) {
  if (row >= 0 && size_t(row) < gList.rows.size()) gList.rows[size_t(row)].selected = selected;
  UpdateScheduleListButtons();
}

namespace {

WindowRef WindowOfDocument(const DocWinInfo* doc) {
  for (WindowRef window : GetWindowList())
    if (GetWindowRefConPtr(window) == doc) return window;
  return nullptr;
}

// Removes a document file, or a document package as a whole (never
// following a link out of it).
OSErr DeleteScheduledDocumentFile(const WendralInfo* info) {
  if (!WendralInfoHasLocation(info)) return noErr;
  FSRef ref{};
  OSErr err = GetFileFSRef(info->vRefNum, SInt32(info->parentDirID), &info->docName, &ref);
  if (err != noErr) return err;
  UInt8 path[4096];
  if ((err = FSRefMakePath(&ref, path, sizeof path)) != noErr) return err;
  struct stat st {};
  if (lstat(reinterpret_cast<char*>(path), &st) == 0 && S_ISDIR(st.st_mode))
    return RunCommand({"rm", "-rf", "--one-file-system", "--", reinterpret_cast<char*>(path)}) == 0 ? noErr : ioErr;
  return FSDeleteObject(&ref);
}

}  // namespace

void RemoveSelectedSchedules(Boolean deleteFiles) {
  if (gList.stopped) return;
  const WendralPrompts& prompts = GetWendralPrompts();
  // An open document of a selected row is closed first; anything but OK, or
  // a close the user cancels, ends the whole removal.
  for (const ScheduleRow& row : gList.rows) {
    if (!row.selected) continue;
    DocWinInfo* doc = FindDocumentByUniqueID(row.uniqueID);
    if (doc == nullptr) continue;
    if (prompts.confirmRemoveOpen == nullptr || !prompts.confirmRemoveOpen()) return;
    WindowRef window = WindowOfDocument(doc);
    if (window != nullptr && !DoCloseWindow(window)) return;
  }
  std::vector<ScheduleRow> kept;
  for (const ScheduleRow& row : gList.rows) {
    if (!row.selected) {
      kept.push_back(row);
      continue;
    }
    if (WendralInfo* info = FindWendralInfoByID(row.uniqueID)) {
      if (deleteFiles) {
        if (const OSErr err = DeleteScheduledDocumentFile(info); err != noErr)
          LogMessage(256, "ScheduleList:DeleteScheduledDocumentFile: ERROR ^1 deleting the document.", SInt32(err));
      }
      NoteWendralDocRemoved(row.uniqueID);
    }
  }
  gList.rows = kept;
  UpdateScheduleListButtons();
  Invalidate();
}

void OpenSelectedSchedules() {
  if (gList.stopped) return;
  for (const ScheduleRow& row : gList.rows) {
    if (!row.selected) continue;
    const WendralInfo* info = FindWendralInfoByID(row.uniqueID);
    if (info == nullptr) continue;
    if (WendralInfoHasLocation(info)) {
      OpenDocument(&info->docName, info->vRefNum, SInt32(info->parentDirID), false, false, 0, true);
    } else if (DocWinInfo* doc = FindDocumentByUniqueID(info->uniqueID)) {
      if (WindowRef window = WindowOfDocument(doc)) {
        ShowWindow(window);
        SelectWindow(window);
      }
    }
  }
}

namespace {

void ListClose(WindowRef window) {
  gList.visible = false;
  if (window != nullptr) HideWindow(window);
}

void ListUpdate(WindowRef) { DrawScheduleList(); }

// A click on a row selects it alone (Shift adds it); a double-click opens.
void ListContentClick(WindowRef window, Point where, EventModifiers modifiers) {
  if (gList.stopped) return;
  const SInt32 row = where.v / kRowHeight;
  if (row < 0 || size_t(row) >= gList.rows.size()) return;
  if (!(modifiers & shiftKey))
    for (ScheduleRow& r : gList.rows) r.selected = false;
  gList.rows[size_t(row)].selected = true;
  UpdateScheduleListButtons();
  Invalidate();
}

void ListControlClick(WindowRef, ControlRef control, ControlPartCode, Point) {
  if (gList.stopped || !AnySelected()) return;
  if (control == gList.openButton) {
    OpenSelectedSchedules();
  } else if (control == gList.removeButton) {
    Boolean deleteFiles = false;
    const WendralPrompts& prompts = GetWendralPrompts();
    if (prompts.confirmRemove == nullptr || !prompts.confirmRemove(&deleteFiles)) return;
    RemoveSelectedSchedules(deleteFiles);
  }
}

void ListKeyDown(WindowRef, char charCode, EventModifiers) {
  if (charCode == 13 || charCode == 3) OpenSelectedSchedules();
  else SysBeep(1);
}

}  // namespace

Boolean ScheduleListVisible() { return gList.visible; }

WindowKindHandlers ScheduleListHandlers() {
  WindowKindHandlers handlers{};
  handlers.close = ListClose;
  handlers.keyDown = ListKeyDown;
  handlers.update = ListUpdate;
  handlers.contentClick = ListContentClick;
  handlers.controlClick = ListControlClick;
  return handlers;
}

void ResetScheduleListForTesting() {
  if (gList.window != nullptr) {
    SetWindowRefConPtr(gList.window, nullptr);
    DisposeWindow(gList.window);
  }
  if (gList.record != nullptr) DisposeDocWinInfoRecord(gList.record);
  gList = ListState{};
}
