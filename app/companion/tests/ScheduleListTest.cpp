// The scheduled-documents list: its rows' texts, removing and opening
// schedules, and the companion stopping.
#include "CompanionFixture.h"
#include "Controls.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace {

// Runs the list window of scheduled documents against records put straight into the global record
// list. Add appends a record, FillScheduleList turns the records into rows, DrawScheduleList draws
// those into the window's display list, and the handlers take clicks, moves and resizing as the
// program would pass them on. Removing a schedule shows up as a file in the updates folder, which
// Updates lists. SetUp opens the resources and registers a running companion before it creates the
// window, as the window is built from the first and its state depends on the second.
class ScheduleListTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_COMPANION_TEST_RSRC));
    SetWindowPositionsFromPrefs(nullptr);
    ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/x"));
    CreateScheduleListWindow();
    ASSERT_FALSE(ScheduleListCompanionStopped());
  }
  void TearDown() override {
    UnregisterProcess();
    // The window goes before the resource file its parts came from is closed.
    ResetScheduleListForTesting();
    SetWindowPositionsFromPrefs(nullptr);
    CloseResFile(ApplicationResFile());
    CompanionTest::TearDown();
  }
  static Rect Content() {
    Rect r{};
    (void)GetWindowBounds(ScheduleListWindow(), kWindowContentRgn, &r);
    return r;
  }
  // Records are appended, so the rows come in the order of the calls and row 0 is the first one
  // added. The pointer stays in the list's hands, and a test may use it to fill in more fields.
  WendralInfo* Add(UInt32 id, UInt32 flags, UInt32 next, UInt32 unit = 0, SInt32 count = 0) {
    WendralInfo* info = NewWendralInfo();
    info->uniqueID = id;
    info->schedule.flags = flags;
    info->schedule.repeatUnit = unit;
    info->schedule.repeatCount = count;
    info->nextStartTime = next;
    UTF8ToUniStr(("Doc " + std::to_string(id)).c_str(), &info->docName);
    AppendWendralInfo(info);
    return info;
  }
  std::vector<std::string> Updates() {
    std::vector<std::string> names;
    // The folder may not exist before the first update, and a directory iterator would throw on a
    // missing one.
    if (!std::filesystem::exists(prefs_ + "/Wendral Updates")) return names;
    for (const auto& e : std::filesystem::directory_iterator(prefs_ + "/Wendral Updates"))
      names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(ScheduleListTest, RowTextsFollowTheScheduleKind) {
  const UInt32 now = Now();
  Add(1, kWendralTimedStart, now + 100);
  Add(2, kWendralTimedStart | kWendralRepeating, now + 100, 3, 1);
  Add(3, kWendralTimedStart | kWendralRepeating, now - 3, 3, 2);
  // Two start reasons at once: the row names the watched folders, so that one goes before the
  // application start.
  Add(4, kWendralStartOnChanges | kWendralStartOption1, 0);
  Add(5, kWendralStartOption1, 0);
  Add(6, kWendralStartOption8, 0);
  Add(7, 0, 0);
  Add(8, kWendralTimedStart | kWendralRepeating, now + 100, 99, 2);  // a unit beyond the menus
  FillScheduleList();
  const std::vector<ScheduleRow>& rows = ScheduleListRows();
  ASSERT_EQ(8u, rows.size());
  // Tests the beginning only, since the date that follows depends on the clock and its format.
  EXPECT_EQ(0u, rows[0].line2.rfind("Next start: ", 0));
  EXPECT_TRUE(rows[0].line3.empty()) << "a one-time schedule has no repeat line";
  EXPECT_EQ("Every 1 day", rows[1].line3);
  EXPECT_EQ("Every 2 days", rows[2].line3);
  EXPECT_TRUE(rows[2].overdue) << "three seconds past";
  // Filling the list also marks the record itself as shown overdue, not just the row.
  EXPECT_NE(0u, FindWendralInfoByID(3)->schedule.flags & kWendralDrawnOverdue);
  EXPECT_EQ("Starts when watched folders change", rows[3].line2);
  EXPECT_EQ("Starts when the application starts", rows[4].line2);
  EXPECT_EQ("Starts when a volume mounts", rows[5].line2);
  EXPECT_TRUE(rows[6].line2.empty());
  // The unit has no text, so the line ends with the space after the number.
  EXPECT_EQ("Every 2 ", rows[7].line3);
}

TEST_F(ScheduleListTest, RefillingKeepsTheSelection) {
  Add(1, kWendralStartOption1, 0);
  Add(2, kWendralStartOption1, 0);
  FillScheduleList();
  // The second row, Doc 2. The refill builds the rows anew, so the selection has to be carried
  // over by document.
  SelectScheduleListRow(1, true);
  FillScheduleList();
  EXPECT_FALSE(ScheduleListRows()[0].selected);
  EXPECT_TRUE(ScheduleListRows()[1].selected);
  // The mark on the record must be gone after the refill, or a later one could select a row the
  // user had since left.
  EXPECT_EQ(0u, FindWendralInfoByID(2)->schedule.flags & kWendralSelectionMark);
}

TEST_F(ScheduleListTest, RemovingWritesRemoveUpdatesAndDeletesPackagesWhenAsked) {
  const std::string package = root_.Home() + "/Night.talvane";
  std::filesystem::create_directories(package + "/Contents");
  // A file inside the folder makes sure the removal has to go down into the package.
  WriteBytes(package + "/Contents/data", {1});
  FSRef ref{};
  Boolean isDir = false;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &ref, &isDir));
  FSCatalogInfo catalog{};
  WendralInfo* saved = Add(1, kWendralTimedStart, Now() + 60);
  // The catalog's name replaces the Doc 1 that Add gave the record. With volume and folder it
  // leads to the real package, which deleting needs.
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &catalog, &saved->docName, nullptr, nullptr));
  saved->vRefNum = catalog.volume;
  saved->parentDirID = catalog.parentDirID;
  Add(2, kWendralStartOption1, 0);  // an unsaved document's schedule
  Add(3, kWendralStartOption1, 0);
  FillScheduleList();
  SelectScheduleListRow(0, true);
  SelectScheduleListRow(1, true);
  // True asks for the files to go too. The second selected record has no file and must still be
  // removed.
  RemoveSelectedSchedules(true);
  EXPECT_FALSE(std::filesystem::exists(package)) << "the package goes as a whole";
  ASSERT_EQ(1u, ScheduleListRows().size());
  EXPECT_EQ(3u, ScheduleListRows()[0].uniqueID);
  // One remove update for each selected schedule, none for the row that stays.
  EXPECT_EQ(2u, Updates().size());
}

TEST_F(ScheduleListTest, WhenTheCompanionStopsTheListEmptiesAndNothingCanBeRemoved) {
  Add(1, kWendralStartOption1, 0);
  FillScheduleList();
  SelectScheduleListRow(0, true);
  ScheduleListWendralStopped();
  EXPECT_TRUE(ScheduleListRows().empty());
  // Neither removing nor filling may have an effect now: an update would be written for a
  // companion that is not there, and a refill would bring back the row.
  RemoveSelectedSchedules(false);
  FillScheduleList();
  EXPECT_TRUE(ScheduleListRows().empty());
  EXPECT_TRUE(Updates().empty());
}

TEST_F(ScheduleListTest, TheCloseOnlyHidesTheList) {
  ShowScheduleListWindow();
  EXPECT_TRUE(ScheduleListVisible());
  const WindowKindHandlers handlers = ScheduleListHandlers();
  handlers.close(nullptr);
  EXPECT_FALSE(ScheduleListVisible());
}

}  // namespace

namespace {

// Finds a button by its number in the window: 160 opens the selected schedules and 161 removes
// them. A missing one is reported here and comes back as null.
ControlRef Button(SInt32 id) {
  ControlRef control = nullptr;
  const ControlID cid{FourCC("Auto"), id};
  EXPECT_EQ(noErr, GetControlByID(ScheduleListWindow(), &cid, &control));
  return control;
}

TEST_F(ScheduleListTest, TheWindowDrawsItsRowsWithOverdueStartsInRedAndItsButtonsFollowTheSelection) {
  const UInt32 now = Now();
  Add(1, kWendralTimedStart, now + 100);
  Add(2, kWendralTimedStart, now - 10);
  FillScheduleList();
  ShowScheduleListWindow();
  WindowRef window = ScheduleListWindow();
  ASSERT_NE(nullptr, window);
  EXPECT_TRUE(IsWindowVisible(window));
  // The window's reference value leads to a document record, and its kind is what tells this
  // window from others.
  EXPECT_EQ(kScheduleListWindowKind, static_cast<DocWinInfo*>(GetWindowRefConPtr(window))->windowKind);
  EXPECT_FALSE(IsControlEnabled(Button(160)));
  EXPECT_FALSE(IsControlEnabled(Button(161)));

  // Empties the list of drawing steps, so the texts found below come from this one drawing.
  ClearWindowDisplayList(window);
  DrawScheduleList();
  bool sawName = false, sawRed = false, sawBlackStart = false;
  for (const DrawOp& op : GetWindowDisplayList(window)) {
    if (op.kind != DrawOp::kText) continue;
    sawName |= op.text == "Doc 1";
    if (op.text.rfind("Next start: ", 0) == 0) {
      // One start lies ahead and one ten seconds back, so both colours have to appear. Red alone
      // would also pass if all starts were drawn that way.
      if (op.fore.red == 0xFFFF && op.fore.green == 0) sawRed = true;
      else sawBlackStart = true;
    }
  }
  EXPECT_TRUE(sawName);
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBlackStart);

  const WindowKindHandlers handlers = ScheduleListHandlers();
  // A Point holds the vertical part first, so this is 60 down and 20 across.
  handlers.contentClick(window, Point{60, 20}, 0);  // the second row
  EXPECT_TRUE(ScheduleListRows()[1].selected);
  EXPECT_FALSE(ScheduleListRows()[0].selected);
  EXPECT_TRUE(IsControlEnabled(Button(160)));
  EXPECT_TRUE(IsControlEnabled(Button(161)));

  // Remove, confirmed without deleting files: a remove update, one row left.
  WendralPrompts prompts;
  prompts.confirmRemove = [](Boolean* deleteFiles) {
    *deleteFiles = false;
    return Boolean(true);
  };
  SetWendralPrompts(prompts);
  // The click goes through the prompt before anything is removed, so the answer has to be in place
  // by now.
  handlers.controlClick(window, Button(161), 0, Point{});
  ASSERT_EQ(1u, ScheduleListRows().size());
  EXPECT_EQ(1u, ScheduleListRows()[0].uniqueID);
  EXPECT_EQ(1u, Updates().size());
  // The selected row is gone and the one left was not selected, so the button has nothing to act
  // on.
  EXPECT_FALSE(IsControlEnabled(Button(161)));

  handlers.close(window);
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(ScheduleListTest, CancellingTheRemoveQuestionRemovesNothing) {
  Add(1, kWendralStartOption1, 0);
  FillScheduleList();
  SelectScheduleListRow(0, true);
  WendralPrompts prompts;
  // Leaves the delete choice untouched: the false answer alone has to stop the removal.
  prompts.confirmRemove = [](Boolean*) { return Boolean(false); };
  SetWendralPrompts(prompts);
  ScheduleListHandlers().controlClick(ScheduleListWindow(), Button(161), 0, Point{});
  EXPECT_EQ(1u, ScheduleListRows().size());
  EXPECT_TRUE(Updates().empty());
}

TEST_F(ScheduleListTest, TheWindowTakesItsSavedPlaceAndASavedSizeOnlyWhenLargeEnough) {
  struct Case {
    SInt16 width, height;
    bool used;
  };
  // A saved size counts only above 250 wide and 90 high. 250 by 200 fails on the width and 400 by
  // 90 on the height, while 251 by 91 just passes.
  for (const Case c : {Case{250, 200, false}, Case{251, 91, true}, Case{400, 90, false}, Case{500, 300, true}}) {
    SCOPED_TRACE(c.width);
    // SetUp has already made a window, and saved values are taken up when one is created, so it
    // has to go first.
    ResetScheduleListForTesting();
    // Width sits in the high half and height in the low, so 500 by 300 is 0x01F4012C.
    ASSERT_EQ(noErr, SetSavedWindowPosition((UInt32(c.width) << 16) | UInt16(c.height), FourCC("Atsz")));
    // The left edge, 140, is in the high half and the top, 120, in the low. The place is used in
    // all four cases, even where the size is refused.
    ASSERT_EQ(noErr, SetSavedWindowPosition((UInt32(140) << 16) | 120, FourCC("Awin")));
    CreateScheduleListWindow();
    ASSERT_NE(nullptr, ScheduleListWindow());
    const Rect r = Content();
    EXPECT_EQ(120, r.top);
    EXPECT_EQ(140, r.left);
    if (c.used) {
      EXPECT_EQ(c.width, r.right - r.left);
      EXPECT_EQ(c.height, r.bottom - r.top);
    } else {
      EXPECT_EQ(360, r.right - r.left) << "the size of 'WIND' 6";
      EXPECT_EQ(300, r.bottom - r.top);
    }
  }
}

TEST_F(ScheduleListTest, MovingAndResizingAreSavedAndTheButtonsStayBelowTheList) {
  WindowRef window = ScheduleListWindow();
  const WindowKindHandlers handlers = ScheduleListHandlers();
  MoveWindow(window, 200, 150, false);
  // MoveWindow is called directly here, so the handler that saves the new place is called by hand,
  // as is the one for the size below.
  handlers.moved(window, static_cast<DocWinInfo*>(GetWindowRefConPtr(window)));
  EXPECT_EQ((UInt32(200) << 16) | 150, GetSavedWindowPosition(FourCC("Awin")));
  SizeWindow(window, 420, 260, true);
  handlers.resized(window);
  EXPECT_EQ((UInt32(420) << 16) | 260, GetSavedWindowSize(FourCC("Atsz")));
  Rect open, remove;
  GetControlBounds(Button(160), &open);
  GetControlBounds(Button(161), &remove);
  // The width left over is split into three equal gaps, rounded down, with Remove on the left and
  // Open on the right. With two buttons of 80, for example, (420 - 160) / 3 is 86, which puts them
  // at 86 and 252.
  const SInt16 gap = SInt16((420 - (open.right - open.left) - (remove.right - remove.left)) / 3);
  EXPECT_EQ(gap, remove.left);
  EXPECT_EQ(gap + (remove.right - remove.left) + gap, open.left);
  EXPECT_EQ(260 - 10, open.bottom);
}

TEST_F(ScheduleListTest, RepeatUnitsComeFromTheUnitMenus) {
  std::string text;
  // The count picks the singular or the plural text, and the unit the item within it.
  GetRepeatUnitText(1, 1, &text);
  EXPECT_EQ("minute", text);
  GetRepeatUnitText(1, 2, &text);
  EXPECT_EQ("minutes", text);
  // The text still holds "minutes" from the call before, so the function has to clear it and not
  // just leave it alone.
  GetRepeatUnitText(14, 2, &text);
  EXPECT_EQ("", text) << "past the menu's items";
}

TEST_F(ScheduleListTest, WhileTheCompanionIsStoppedTheListShowsItsMessage) {
  ScheduleListWendralStopped();
  WindowRef window = ScheduleListWindow();
  ClearWindowDisplayList(window);
  DrawScheduleList();
  std::string drawn;
  // The message may be drawn in several pieces, so they are joined before the search.
  for (const DrawOp& op : GetWindowDisplayList(window))
    if (op.kind == DrawOp::kText) drawn += op.text + " ";
  EXPECT_NE(std::string::npos, drawn.find("is not running")) << drawn;
}

}  // namespace
