// The scheduled-documents list: one row per record of the companion's
// config, with its next start time (red once overdue) or the kind of its
// automatic start, and the repeat line of repeating schedules.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "AppInterfaces.h"
#include "AppMenus.h"
#include "HFSUniDraw.h"
#include "Icons.h"
#include "Lists.h"
#include "Menus.h"
#include "PathPopUps.h"
#include "Utility.h"
#include "WindowPositions.h"
#include "WindowResources.h"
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
// Indexed by the unit number from 0, so unit 2 is "hour" here and "hours" in the next table. Both
// have 16 entries, which is why GetRepeatUnitText refuses units above 15.
const char* const kUnitOne[16] = {"second", "minute", "hour", "day", "week", "month", "year", "weekday",
                                  "weekend day", "unit 10", "unit 11", "unit 12", "unit 13", "unit 14",
                                  "unit 15", "unit 16"};
const char* const kUnitMany[16] = {"seconds", "minutes", "hours", "days", "weeks", "months", "years", "weekdays",
                                   "weekend days", "units 10", "units 11", "units 12", "units 13", "units 14",
                                   "units 15", "units 16"};

constexpr OSType kListControlSignature = FourCC("Auto");
constexpr SInt32 kOpenButtonID = 160;
constexpr SInt32 kRemoveButtonID = 161;
// The third text line ends 46 pixels below the row's top and the separator takes the last pixel,
// so a lower row would cut them off.
constexpr SInt16 kRowHeight = 50;

constexpr SInt16 kScheduleWindowID = 6;
constexpr MenuID kUnitsOneMenuID = 131;
constexpr MenuID kUnitsManyMenuID = 133;
constexpr SInt16 kStoppedTextID = 220;
constexpr OSType kListPositionKey = FourCC("Awin");
constexpr OSType kListSizeKey = FourCC("Atsz");
constexpr SInt16 kBelowList = 40;   // the strip of the buttons
constexpr SInt16 kScrollBarWidth = 15;

// Everything the list window shares. The entry at index i of rows and cell i of the list stand for
// the same document, so whoever changes rows must call RebuildListCells, or clicks and drawing
// would meet the wrong document.
struct ListState {
  WindowRef window = nullptr;
  DocWinInfo* record = nullptr;
  ControlRef openButton = nullptr;
  ControlRef removeButton = nullptr;
  ListHandle list = nullptr;        // one column; each cell holds a row's unique ID
  MenuRef unitsOne = nullptr;       // MENU 131
  MenuRef unitsMany = nullptr;      // MENU 133
  bool created = false;
  bool visible = false;
  // Starts true so that filling, opening and removing do nothing until the window's creation has
  // asked whether the companion runs.
  bool stopped = true;
  std::vector<ScheduleRow> rows;    // the rows' texts as last drawn, in list order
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
  // The built-in texts count from 0 and the resource items from 1, so n must lie between 1 and 5.
  if (text[0] == 0) return kRowTexts[n - 1];
  return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

// Replaces the first ^0 and then the first ^1: "Every ^0 ^1" with "2" and "hours" gives "Every 2
// hours". A text without a placeholder comes back unchanged.
std::string Substitute(std::string text, const std::string& p0, const std::string& p1 = std::string()) {
  if (size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, p0);
  if (size_t at = text.find("^1"); at != std::string::npos) text.replace(at, 2, p1);
  return text;
}

std::string StartTimeText(UInt32 macSeconds) {
  // Mac time counts seconds from 1904 and time_t from 1970; the constant is the distance between
  // them, so 2082844800 becomes 0, the first second of 1970.
  const std::time_t t = std::time_t(macSeconds) - std::time_t(2082844800);
  std::tm tm{};
  // Broken down without a time zone shift, because the value is in the same clock as GetDateTime,
  // which already gives local time.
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
  // The buffer starts zeroed and its last byte is held back, so the name is terminated even when
  // it fills the space.
  UniStrToUTF8Bytes(&info->docName, name, sizeof name - 1);
  row->name = name;
  row->line2.clear();
  row->line3.clear();
  row->overdue = false;
  const UInt32 f = info->schedule.flags;
  // The first matching flag decides the second line: a timed start wins over watched folders, and
  // those win over the two remaining start kinds. A record with none of them shows its name alone.
  if (f & kWendralTimedStart) {
    row->line2 = Substitute(RowText(1), StartTimeText(info->nextStartTime));
    // Two seconds of grace keep a start that is just happening from turning red: a start due at
    // 1000 is still normal at 1002 and overdue at 1003.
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
  // While the companion is stopped the buttons stay off whatever is selected, since opening and
  // removing would return at once.
  const bool selected = !gList.stopped && AnySelected();
  for (ControlRef button : {gList.openButton, gList.removeButton}) {
    if (button == nullptr) continue;
    if (selected) (void)EnableControl(button);
    else (void)DisableControl(button);
  }
}

// Only marks the whole content as needing an update; the drawing follows when the window's update
// is handled.
void Invalidate() {
  if (gList.window == nullptr) return;
  Rect bounds;
  GetPortBounds(gList.window, &bounds);
  InvalWindowRect(gList.window, &bounds);
}

// The vertical position is the text's baseline, not its top. Texts longer than 255 bytes are cut,
// the most that DrawString's length byte can express.
void DrawText(SInt16 h, SInt16 v, const std::string& text) {
  Str255 p;
  const size_t n = std::min<size_t>(text.size(), 255);
  p[0] = UInt8(n);
  std::memcpy(p + 1, text.data(), n);
  MoveTo(h, v);
  DrawString(p);
}

}  // namespace

// Only a count of exactly 1 takes the singular: unit 2 gives "hour" for 1 and "hours" for 0 or 3
// with the built-in texts. A unit above 15 gives an empty text.
void GetRepeatUnitText(UInt32 unit, SInt32 count, std::string* text) {
  // The unit comes from the companion's file: only the menus' items count.
  text->clear();
  if (unit > 15) return;
  MenuRef menu = count == 1 ? gList.unitsOne : gList.unitsMany;
  if (menu == nullptr) {
    *text = count == 1 ? kUnitOne[unit] : kUnitMany[unit];
    return;
  }
  // Menu items count from 1, so unit 2 is item 3. A menu with too few items leaves the text empty
  // instead of asking for an item that is not there.
  if (MenuItemIndex(unit + 1) <= CountMenuItems(menu)) *text = GetMenuItemTextUTF8(menu, MenuItemIndex(unit + 1));
}

namespace {

// The top and left edges belong to the rectangle, the bottom and right ones do not, so two
// touching rows never both claim a point and an empty rectangle claims none.
bool PointIn(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

Rect ContentRect() {
  Rect r{};
  if (gList.window != nullptr) GetPortBounds(gList.window, &r);
  return r;
}

// The list's area: the content less the buttons' strip and the scroll bar.
Rect ListViewRect() {
  // With a content of 360 by 300 the list gets 345 by 260. Creation, clicks and the divider take
  // their area from here, and ListResized subtracts the same two constants.
  Rect r = ContentRect();
  r.bottom = SInt16(r.bottom - kBelowList);
  r.right = SInt16(r.right - kScrollBarWidth);
  return r;
}

// Remove at the left and Open at the right, the gaps between them equal.
void LayoutScheduleListButtons() {
  // For a content of 360 by 300 and two buttons of 96 by 20, the gap is (360 - 192) / 3 = 56:
  // Remove starts at 56, Open at 56 + 96 + 56 = 208, and both tops are at 270.
  if (gList.openButton == nullptr || gList.removeButton == nullptr) return;
  const Rect content = ContentRect();
  Rect open, remove;
  GetControlBounds(gList.openButton, &open);
  GetControlBounds(gList.removeButton, &remove);
  const SInt16 openWidth = SInt16(open.right - open.left), removeWidth = SInt16(remove.right - remove.left);
  // Held at 0 or above, so a window narrower than both buttons does not push Remove out past the
  // left edge.
  const SInt16 gap = SInt16(std::max(0, (content.right - content.left - openWidth - removeWidth) / 3));
  const SInt16 top = SInt16(content.bottom - (open.bottom - open.top) - 10);
  MoveControl(gList.removeButton, gap, top);
  MoveControl(gList.openButton, SInt16(gap + removeWidth + gap), top);
}

ControlRef MakeButton(SInt16 resID, CFStringRef title) {
  ControlRef button = GetNewControl(resID, gList.window);
  if (button == nullptr) {
    // Only the size matters in this fallback; LayoutScheduleListButtons moves the button to its
    // place afterwards.
    const Rect bounds = {0, 0, 20, 96};
    if (CreateControl(gList.window, &bounds, kControlKindPushButton, title, 0, 0, 1, &button) != noErr) return nullptr;
  }
  const ControlID id{kListControlSignature, resID};
  (void)SetControlID(button, &id);
  return button;
}

// Needs the window at its final size, because the list's area and cell width are taken from it.
// Points hold the vertical value first, so the cell is the row height by the view's width. The
// list starts with no rows and one column, and scrolls only vertically. If creation fails the
// handle stays null, which the other methods test for.
void CreateScheduleList() {
  Rect view = ListViewRect();
  const ListBounds data = {0, 0, 0, 1};
  const Point cell = {kRowHeight, SInt16(view.right - view.left)};
  const ListDefSpec spec{kListDefUserProcType, NewListDefUPP(ScheduleListDefProc)};
  if (CreateCustomList(&view, &data, cell, &spec, gList.window, true, false, false, true, &gList.list) != noErr)
    gList.list = nullptr;
}

}  // namespace

void CreateScheduleListWindow() {
  // Set before anything can fail, so a failed creation is not tried again at each later show.
  gList.created = true;
  gList.unitsOne = LoadMenuResource(kUnitsOneMenuID);
  gList.unitsMany = LoadMenuResource(kUnitsManyMenuID);
  gList.window = GetNewCWindow(kScheduleWindowID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (gList.window == nullptr) {
    const Rect content = {80, 80, 380, 440};
    if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &content, &gList.window) != noErr) return;
    (void)SetWindowTitleWithCFString(gList.window, CFSTR("Scheduled Documents"));
  }
  // The order below matters: position and saved size come first, then the list and the buttons,
  // which are laid out from the content as it is at that moment.
  SetPort(gList.window);
  gList.record = NewDocWinInfoRecord();
  PlaceWindowAtSavedPosition(gList.window, kListPositionKey);
  const UInt32 size = GetSavedWindowSize(kListSizeKey);
  // Width is in the high half and height in the low half: 0x0168012C is 360 by 300. A value of 0
  // fails the limits below and leaves the window's size alone; a height above 90 leaves more than
  // one row of 50 over the 40 pixel strip.
  const SInt16 width = SInt16(size >> 16), height = SInt16(size & 0xFFFF);
  if (width >= 251 && height > 90) SizeWindow(gList.window, width, height, true);
  if (gList.record != nullptr) {
    gList.record->recordSignature = FourCC("Auto");
    gList.record->windowKind = kScheduleListWindowKind;
    gList.record->docWindow = gList.window;
    // The position is noted now so that ListMoved can tell a real move from a call without change.
    Point topLeft;
    GetWindowTopLeft(gList.window, &topLeft);
    gList.record->windowTop = topLeft.v;
    gList.record->windowLeft = topLeft.h;
    SetWindowRefConPtr(gList.window, gList.record);
  }
  SetWindowKind(gList.window, 12);
  CreateScheduleList();
  gList.openButton = MakeButton(kOpenButtonID, CFSTR("Open"));
  gList.removeButton = MakeButton(kRemoveButtonID, CFSTR("Remove"));
  LayoutScheduleListButtons();
  // Must be known before FillScheduleList, which returns at once while stopped is true. That call
  // also sets the buttons; in the stopped case they are switched off directly.
  gList.stopped = !IsWendralRunning(nullptr);
  if (gList.stopped) UpdateScheduleListButtons();
  else FillScheduleList();
}

void ShowScheduleListWindow() {
  // Closing only hides the window, so a later show finds it again with its rows and selection.
  if (!gList.created) CreateScheduleListWindow();
  gList.visible = true;
  if (gList.window != nullptr) {
    ShowWindow(gList.window);
    SelectWindow(gList.window);
    DrawScheduleList();  // at once, not only at the next update
  }
}

WindowRef ScheduleListWindow() { return gList.window; }

namespace {

// Text in the rectangle's first line (the toolkit's text box draws one
// line; the rows' texts are short).
void DrawTextIn(const Rect& box, const std::string& text) {
  FontInfo info{};
  GetFontInfo(&info);
  // DrawText wants a baseline, so the font's ascent is added to the rectangle's top.
  DrawText(box.left, SInt16(box.top + info.ascent), text);
}

// The pointer leads into gList.rows and is good only until the rows are refilled or replaced.
ScheduleRow* RowOf(UInt32 uniqueID) {
  for (ScheduleRow& row : gList.rows)
    if (row.uniqueID == uniqueID) return &row;
  return nullptr;
}

void DrawRowIcon(const WendralInfo* info, const Rect& box) {
  IconRef icon = nullptr;
  FSSpec spec{};
  SInt16 label = 0;
  // The steps run left to right and stop at the first failure: no location, no file or no icon of
  // its own all end in the generic document icon. If even that is missing, the row goes without
  // one.
  if (!WendralInfoHasLocation(info) ||
      GetUniFileFSS(&info->docName, info->vRefNum, SInt32(info->parentDirID), &spec) != noErr ||
      GetIconRefFromFile(&spec, &icon, &label) != noErr) {
    icon = nullptr;
    if (GetIconRef(kOnSystemDisk, FourCC("macs"), kGenericDocumentIcon, &icon) != noErr) return;
  }
  (void)PlotIconRef(&box, kAlignAbsoluteCenter, kTransformNone, kIconServicesNormalUsageFlag, icon);
  (void)ReleaseIconRef(icon);
}

// The grey line one pixel below the list, across the list and its scroll bar.
void DrawScheduleListDivider() {
  const Rect view = ListViewRect();
  const RGBColor grey{0x8080, 0x8080, 0x8080}, black{0, 0, 0};
  RGBForeColor(&grey);
  MoveTo(0, SInt16(view.bottom + 1));
  LineTo(SInt16(view.right + kScrollBarWidth), SInt16(view.bottom + 1));
  // Black is put back because the port's colour would otherwise carry over into whatever is drawn
  // next.
  RGBForeColor(&black);
}

// The message of 'TEXT' 220 in the list's area while the companion is stopped.
void DrawWendralStoppedMessage() {
  Handle text = GetResource(FourCC("TEXT"), kStoppedTextID);
  // With no such text resource the area simply stays empty.
  if (text == nullptr) return;
  Rect box = ListViewRect();
  box = Rect{SInt16(box.top + 4), SInt16(box.left + 4), SInt16(box.bottom - 4), SInt16(box.right - 4)};
  const std::string message(*text, size_t(GetHandleSize(text)));
  // Words wrapped to the box's width.
  std::string line;
  SInt16 v = box.top;
  FontInfo info{};
  GetFontInfo(&info);
  const SInt16 lineHeight = SInt16(info.ascent + info.descent + info.leading);
  // Moves down one line height even when there is no text to draw; v is the top of the line and
  // the ascent takes it to the baseline.
  const auto flush = [&]() {
    if (!line.empty()) DrawText(box.left, SInt16(v + info.ascent), line);
    v = SInt16(v + lineHeight);
    line.clear();
  };
  // Greedy wrapping: each word is tried at the end of the current line, and if the result is too
  // wide the line is drawn and the word begins the next one.
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find(' ', at);
    if (end == std::string::npos) end = message.size();
    const std::string word = message.substr(at, end - at);
    const std::string tried = line.empty() ? word : line + " " + word;
    Str255 p;
    p[0] = UInt8(std::min<size_t>(tried.size(), 255));
    std::memcpy(p + 1, tried.data(), p[0]);
    // The test for an empty line lets a word wider than the box take a line of its own instead of
    // being preceded by a blank one.
    if (!line.empty() && StringWidth(p) > box.right - box.left) {
      flush();
      line = word;
    } else {
      line = tried;
    }
    at = end + 1;
  }
  // The loop draws a line only when the next word does not fit, so the last line is still waiting
  // here.
  flush();
}

}  // namespace

void DrawScheduleListCell(Boolean selected, const Rect* cellRect, Cell cell, ListHandle list) {
  UInt32 uniqueID = 0;
  SInt16 length = sizeof uniqueID;
  LGetCell(&uniqueID, &length, cell, list);
  // A cell without a complete ID has nothing to look up and is left undrawn.
  if (length != sizeof uniqueID) return;
  WendralInfo* info = FindWendralInfoByID(uniqueID);
  ScheduleRow* row = RowOf(uniqueID);
  // Both are needed: the record gives the file and its name, the row gives the texts. A record can
  // vanish before the list is refilled, and the cell is then skipped.
  if (info == nullptr || row == nullptr) return;
  // Refreshed at each drawing, so a start time that has passed since the last one turns red
  // without a refill.
  DrawRow(row);
  const Rect& r = *cellRect;
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0}, red{0xFFFF, 0, 0};
  const RGBColor highlight{0xB5B5, 0xD5D5, 0xFFFF};
  // EraseRect fills with the background colour, so that colour must be set first; this is how the
  // selection becomes visible.
  RGBBackColor(selected ? &highlight : &white);
  EraseRect(&r);
  const Rect icon = {SInt16(r.top + 2), SInt16(r.left + 4), SInt16(r.top + 18), SInt16(r.left + 20)};
  DrawRowIcon(info, icon);
  const Rect name = {SInt16(r.top + 2), SInt16(r.left + 24), SInt16(r.top + 18), SInt16(r.right - 2)};
  RGBForeColor(&black);
  DrawUniText(&info->docName, &name);
  TextFont(1);
  TextSize(10);
  const Rect line2 = {SInt16(r.top + 20), SInt16(r.left + 8), SInt16(r.top + 32), SInt16(r.right - 2)};
  if (row->overdue) RGBForeColor(&red);
  if (!row->line2.empty()) DrawTextIn(line2, row->line2);
  // Ends the red after the start time, so the repeat line is black even in an overdue row.
  RGBForeColor(&black);
  const Rect line3 = {SInt16(r.top + 34), SInt16(r.left + 8), SInt16(r.top + 46), SInt16(r.right - 2)};
  if (!row->line3.empty()) DrawTextIn(line3, row->line3);
  Point size{};
  GetListCellSize(list, &size);
  // The separator is drawn only in a rectangle of full cell height; a row handed over shorter gets
  // none.
  if (r.bottom - r.top == size.v) {
    const RGBColor grey{0x8080, 0x8080, 0x8080};
    RGBForeColor(&grey);
    MoveTo(r.left, SInt16(r.bottom - 1));
    LineTo(SInt16(r.right - 1), SInt16(r.bottom - 1));
  }
  // The port as the next drawing expects it.
  RGBForeColor(&black);
  RGBBackColor(&white);
  TextFont(0);
  TextSize(12);
}

void ScheduleListDefProc(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset,
                         SInt16 dataLength, ListHandle list) {
  (void)dataOffset;
  (void)dataLength;
  // A change of highlight redraws the whole cell in its new background, so it takes the same path
  // as plain drawing. Other list messages need no work, as this procedure keeps nothing of its
  // own.
  if (message == lDrawMsg || message == lHiliteMsg) DrawScheduleListCell(selected, cellRect, cell, list);
}

void DrawScheduleList() {
  if (gList.window == nullptr) return;
  GrafPtr saved;
  GetPort(&saved);
  SetPort(gList.window);
  Rect area = ContentRect();
  // The buttons' strip is left out of the erasing, so the controls there are not wiped.
  area.bottom = SInt16(area.bottom - kBelowList);
  EraseRect(&area);
  if (gList.list != nullptr) LUpdate(nullptr, gList.list);
  DrawScheduleListDivider();
  // Comes last so that the erasing and the list's own update do not cover the message; the rows
  // were emptied when the companion stopped.
  if (gList.stopped) DrawWendralStoppedMessage();
  SetPort(saved);
}

namespace {

// The List Manager's rows, rebuilt from gList.rows with their selection.
void RebuildListCells() {
  if (gList.list == nullptr) return;
  // Drawing is off during the rebuild, so the cells are not painted one by one in half-finished
  // states; it must be switched on again at the end.
  LSetDrawingMode(false, gList.list);
  // A count of 0 tells the List Manager to delete all rows.
  LDelRow(0, 0, gList.list);
  for (size_t i = 0; i < gList.rows.size(); ++i) {
    const SInt16 row = LAddRow(1, SInt16(i), gList.list);
    const Cell cell = {row, 0};
    // The cell stores the ID and not a pointer, so a cell drawn after its record has gone finds
    // nothing instead of following a dead address.
    const UInt32 id = gList.rows[i].uniqueID;
    LSetCell(&id, sizeof id, cell, gList.list);
    if (gList.rows[i].selected) LSetSelect(true, cell, gList.list);
  }
  LSetDrawingMode(true, gList.list);
}

// The rows take the List Manager's selection (after a click).
void TakeListSelection() {
  if (gList.list == nullptr) return;
  for (size_t i = 0; i < gList.rows.size(); ++i) {
    // With false, LGetSelect tests just this cell; with true it would search onward to the next
    // selected one.
    Cell cell = {SInt16(i), 0};
    gList.rows[i].selected = LGetSelect(false, &cell, gList.list);
  }
}

}  // namespace

void FillScheduleList() {
  if (gList.stopped) return;
  // The selection crosses the rebuild as a mark on the records: old marks are cleared, the records
  // of selected rows are marked, and the new rows read the marks and clear them. With row 7
  // selected and records now in the order 9, 7, 12, the second row is the selected one.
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
    // The texts must be filled in before the row is copied into the vector.
    DrawRow(&row);
    gList.rows.push_back(row);
  }
  // Cells first, then the buttons, which depend on the rows' selection, and at last the request to
  // redraw.
  RebuildListCells();
  UpdateScheduleListButtons();
  Invalidate();
}

// Cheaper than a refill when one record changed, and it leaves selection and order alone. The
// texts are renewed even without a window; an unknown ID does nothing.
void RedrawScheduleListRow(UInt32 uniqueID) {
  for (size_t i = 0; i < gList.rows.size(); ++i) {
    if (gList.rows[i].uniqueID != uniqueID) continue;
    DrawRow(&gList.rows[i]);
    if (gList.list != nullptr && gList.window != nullptr) {
      GrafPtr saved;
      GetPort(&saved);
      SetPort(gList.window);
      LDraw(Cell{SInt16(i), 0}, gList.list);
      SetPort(saved);
    }
    return;
  }
}

void ScheduleListWendralStopped() {
  if (gList.stopped) return;
  gList.stopped = true;
  // The selection goes with the rows, so after a restart the list comes back with nothing
  // selected.
  gList.rows.clear();
  RebuildListCells();
  UpdateScheduleListButtons();
  Invalidate();
}

void ScheduleListWendralStarted() {
  if (!gList.stopped) return;
  // Must be false before FillScheduleList below, which would otherwise return without adding a
  // row.
  gList.stopped = false;
  (void)ReadWendralConfig(true);
  // The hook may be unset. It runs before the fill so that the rows show newly worked out times.
  if (Companion().updateNextStartTimes) Companion().updateNextStartTimes();
  // The records just read are shown now; otherwise the list would stay
  // empty until the companion writes another config.
  FillScheduleList();
}

Boolean ScheduleListCompanionStopped() { return gList.stopped; }

const std::vector<ScheduleRow>& ScheduleListRows() { return gList.rows; }

// Changes the row and its cell together to keep them in step. A row out of range, such as -1,
// changes no selection and only brings the buttons up to date.
void SelectScheduleListRow(SInt32 row, Boolean selected) {
  if (row >= 0 && size_t(row) < gList.rows.size()) {
    gList.rows[size_t(row)].selected = selected;
    if (gList.list != nullptr) LSetSelect(selected, Cell{SInt16(row), 0}, gList.list);
  }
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
  // A record without a location has no file to delete, which counts as success.
  if (!WendralInfoHasLocation(info)) return noErr;
  FSRef ref{};
  OSErr err = GetFileFSRef(info->vRefNum, SInt32(info->parentDirID), &info->docName, &ref);
  if (err != noErr) return err;
  UInt8 path[4096];
  if ((err = FSRefMakePath(&ref, path, sizeof path)) != noErr) return err;
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link to a folder is not taken for a folder and
  // goes to FSDeleteObject. For a real folder, rm stays on its own file system and takes what
  // follows "--" as a path, never as an option.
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
    // A missing prompt counts as a refusal.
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
    // A row whose record is already gone is just dropped from the list.
    if (WendralInfo* info = FindWendralInfoByID(row.uniqueID)) {
      if (deleteFiles) {
        // A failed deletion is only logged: the schedule is removed all the same and the file
        // stays on disk.
        if (const OSErr err = DeleteScheduledDocumentFile(info); err != noErr)
          LogMessage(256, "ScheduleList:DeleteScheduledDocumentFile: ERROR ^1 deleting the document.", SInt32(err));
      }
      // Comes after the deletion, which still needs the record for the file's name and folder.
      NoteWendralDocRemoved(row.uniqueID);
    }
  }
  // Only unselected rows are kept, so the update below switches both buttons off.
  gList.rows = kept;
  RebuildListCells();
  UpdateScheduleListButtons();
  Invalidate();
}

void OpenSelectedSchedules() {
  if (gList.stopped) return;
  for (const ScheduleRow& row : gList.rows) {
    if (!row.selected) continue;
    const WendralInfo* info = FindWendralInfoByID(row.uniqueID);
    if (info == nullptr) continue;
    // A record with a location is opened from its file. One without can still belong to an open
    // document, whose window is then brought to the front.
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

// The rectangle of a row's name line.
Rect GetRowNameRect(SInt32 row) {
  Rect r{};
  // A row that LRect does not report as visible gets an empty rectangle, which no click can hit.
  if (gList.list == nullptr || !LRect(&r, Cell{SInt16(row), 0}, gList.list)) return Rect{};
  return Rect{SInt16(r.top + 2), SInt16(r.left + 4), SInt16(r.top + 18), SInt16(r.right - 4)};
}

// A click selects through the List Manager (a double-click opens); with the
// command key, a click on a row's name pops up its document's folder path.
void ListContentClick(WindowRef window, Point where, EventModifiers modifiers) {
  const Rect view = ListViewRect();
  if (!PointIn(where, view) || gList.list == nullptr) return;
  if (!(modifiers & cmdKey)) {
    // LClick follows the mouse until it is released and returns true for a double-click. The rows
    // must take over the new selection before OpenSelectedSchedules reads it.
    const Boolean twice = LClick(where, modifiers, gList.list);
    TakeListSelection();
    if (twice) OpenSelectedSchedules();
    UpdateScheduleListButtons();
    return;
  }
  for (size_t i = 0; i < gList.rows.size(); ++i) {
    const Rect name = GetRowNameRect(SInt32(i));
    if (!PointIn(where, name)) continue;
    const WendralInfo* info = FindWendralInfoByID(gList.rows[i].uniqueID);
    FSSpec spec{};
    if (info == nullptr || GetUniFileFSS(&info->docName, info->vRefNum, SInt32(info->parentDirID), &spec) != noErr)
      return;
    Point global = where;
    Rect content;
    (void)GetWindowBounds(window, kWindowContentRgn, &content);
    // The click is in window coordinates and the menu needs screen ones: 100 in a window whose
    // content starts at 80 becomes 180.
    global.h = SInt16(global.h + content.left);
    global.v = SInt16(global.v + content.top);
    (void)PopUpFolderPathMenuForFSSpec(&spec, global.v, global.h);
    return;
  }
}

// The window's top-left is kept under 'Awin' when it changed.
void ListMoved(WindowRef window, DocWinInfo* record) {
  Point topLeft;
  GetWindowTopLeft(window, &topLeft);
  // Nothing is saved when the position is unchanged; the record is then brought up to date so that
  // the next call compares with the new place.
  if (record == nullptr || (record->windowTop == topLeft.v && record->windowLeft == topLeft.h)) return;
  record->windowTop = topLeft.v;
  record->windowLeft = topLeft.h;
  SaveWindowPosition(window, kListPositionKey);
}

// The content size is kept under 'Atsz' (width high, height low); the list
// and the buttons follow it.
void ListResized(WindowRef window) {
  // Read after the window has its new size; both halves are packed the way
  // CreateScheduleListWindow unpacks them, so 360 by 300 is kept as 0x0168012C.
  const Rect content = ContentRect();
  const SInt16 width = SInt16(content.right - content.left), height = SInt16(content.bottom - content.top);
  (void)SetSavedWindowPosition((UInt32(UInt16(width)) << 16) | UInt16(height), kListSizeKey);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(window);
  if (gList.list != nullptr) {
    LSize(SInt16(width - kScrollBarWidth), SInt16(height - kBelowList), gList.list);
    // LSize changes only the visible area, so the cell width is set as well; at a width of 400
    // both become 385 and the rows still reach the scroll bar.
    LCellSize(Point{kRowHeight, SInt16(width - kScrollBarWidth)}, gList.list);
  }
  LayoutScheduleListButtons();
  Invalidate();
  SetPort(saved);
}

// Activation is separate from enabling: a button switched off for lack of a selection stays so
// when the window comes to the front.
void ListActivate(WindowRef, Boolean active) {
  for (ControlRef button : {gList.openButton, gList.removeButton}) {
    if (button == nullptr) continue;
    if (active) (void)ActivateControl(button);
    else (void)DeactivateControl(button);
  }
}

void ListControlClick(WindowRef, ControlRef control, ControlPartCode, Point) {
  // The same condition that enables the buttons, tested again so that a click arriving in another
  // state does nothing.
  if (gList.stopped || !AnySelected()) return;
  if (control == gList.openButton) {
    OpenSelectedSchedules();
  } else if (control == gList.removeButton) {
    Boolean deleteFiles = false;
    const WendralPrompts& prompts = GetWendralPrompts();
    // Without a prompt, or with any answer but OK, nothing is removed. The prompt also fills in
    // whether the files go too.
    if (prompts.confirmRemove == nullptr || !prompts.confirmRemove(&deleteFiles)) return;
    RemoveSelectedSchedules(deleteFiles);
  }
}

void ListKeyDown(WindowRef, char charCode, EventModifiers) {
  // 13 is Return and 3 is Enter on the keypad; both act like the Open button, and other keys beep.
  if (charCode == 13 || charCode == 3) OpenSelectedSchedules();
  else SysBeep(1);
}

}  // namespace

Boolean ScheduleListVisible() { return gList.visible; }

WindowKindHandlers ScheduleListHandlers() {
  // Starts out empty, so events without a handler below have a null entry.
  WindowKindHandlers handlers{};
  handlers.close = ListClose;
  handlers.keyDown = ListKeyDown;
  handlers.update = ListUpdate;
  handlers.contentClick = ListContentClick;
  handlers.controlClick = ListControlClick;
  handlers.moved = ListMoved;
  handlers.resized = ListResized;
  handlers.activate = ListActivate;
  return handlers;
}

void ResetScheduleListForTesting() {
  // The list goes before the window it lives in.
  if (gList.list != nullptr) LDispose(gList.list);
  for (MenuRef menu : {gList.unitsOne, gList.unitsMany})
    if (menu != nullptr) DisposeMenu(menu);
  if (gList.window != nullptr) {
    // The window lets go of the record before either is disposed, so no lookup through the window
    // can reach it while they are taken down.
    SetWindowRefConPtr(gList.window, nullptr);
    DisposeWindow(gList.window);
  }
  if (gList.record != nullptr) DisposeDocWinInfoRecord(gList.record);
  // Back to the first state, with created false, so the next show builds the window anew.
  gList = ListState{};
}
