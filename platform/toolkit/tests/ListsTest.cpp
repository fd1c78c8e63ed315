// The List Manager model: cells, rows, selection, clicks, scrolling and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lists.h"
#include "ProcessClock.h"

namespace {

// The clock is virtual, so time between clicks passes when a test advances it and double-click
// results don't depend on the speed of the machine. TearDown disposes the list before the window
// it draws in, and puts the real clock back for later tests.
struct ListsTest : ::testing::Test {
  WindowRef window = nullptr;
  ListHandle list = nullptr;
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &window));
    Rect view{10, 10, 70, 210};  // three rows of 20
    // No rows and one column: the tests add their own rows.
    ListBounds data{0, 0, 0, 1};
    list = LNew(&view, &data, Point{20, 0}, 0, window, true, false, false, true);
    ASSERT_NE(nullptr, list);
  }
  void TearDown() override {
    LDispose(list);
    DisposeWindow(window);
    ResetEventLoopForTesting();
    UseRealClock();
  }
  // The row number 0x7FFF lies past the end, so the row is appended. LAddRow returns the index the
  // row really got, and the text is stored there.
  void Fill(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      SInt16 row = LAddRow(1, 0x7FFF, list);
      LSetCell(t.data(), SInt16(t.size()), Cell{row, 0}, list);
    }
  }
  // n goes in as the size of the buffer and comes back as the number of bytes copied, so a text
  // over 64 bytes would come back cut.
  std::string Text(SInt16 row) {
    char buffer[64];
    SInt16 n = sizeof buffer;
    LGetCell(buffer, &n, Cell{row, 0}, list);
    return std::string(buffer, size_t(n));
  }
  // LGetSelect searches from c onwards and moves c to the row it finds. Without the step to the
  // next row the loop would find the same one forever.
  std::vector<SInt16> Selected() {
    std::vector<SInt16> rows;
    Cell c{0, 0};
    while (LGetSelect(true, &c, list)) {
      rows.push_back(c.v);
      c.v++;
    }
    return rows;
  }
  // Counts rows from the top of the view, not of the data, and aims 5 pixels into the row: row 2
  // gives 10 + 40 + 5 = 55, inside its 50 to 70.
  static Point RowPoint(SInt16 row) { return Point{SInt16(10 + row * 20 + 5), 50}; }
};

TEST_F(ListsTest, RowsAreAddedDeletedAndHoldTheirBytes) {
  Fill({"alpha", "beta", "gamma"});
  EXPECT_EQ(1, LAddRow(1, 1, list));  // inserted before row 1
  LSetCell("new", 3, Cell{1, 0}, list);
  EXPECT_EQ((std::vector<std::string>{"alpha", "new", "beta", "gamma"}),
            (std::vector<std::string>{Text(0), Text(1), Text(2), Text(3)}));
  // Takes out two rows from row 1 on, "new" and "beta", so "gamma" moves up to row 1.
  LDelRow(2, 1, list);
  ListBounds b;
  EXPECT_EQ(2, GetListDataBounds(list, &b)->bottom);
  EXPECT_EQ("gamma", Text(1));
  // A short buffer gets what fits; a cell outside the data gets nothing.
  char small[3];
  SInt16 n = sizeof small;
  LGetCell(small, &n, Cell{0, 0}, list);
  EXPECT_EQ(3, n);
  EXPECT_EQ(0, std::memcmp(small, "alp", 3));
  n = sizeof small;
  LGetCell(small, &n, Cell{5, 0}, list);
  EXPECT_EQ(0, n);
  LSetCell("x", 1, Cell{9, 0}, list);  // ignored
  LDelRow(0, 0, list);                 // every row
  EXPECT_EQ(0, GetListDataBounds(list, &b)->bottom);
}

TEST_F(ListsTest, ClicksSelectLikeTheUser) {
  struct Case {
    const char* name;
    std::vector<std::pair<SInt16, UInt32>> clicks;  // row (9 = below the rows), modifiers
    std::vector<SInt16> selected;
  };
  // In the command case the clicks leave {0}, then {0, 2}, then {2}, as the second click on row 0
  // takes it out again.
  const Case cases[] = {
      {"plain click selects one", {{0, 0}, {2, 0}}, {2}},
      {"command toggles", {{0, 0}, {2, cmdKey}, {0, cmdKey}}, {2}},
      {"shift extends from the last click", {{0, 0}, {2, shiftKey}}, {0, 1, 2}},
      {"below the rows deselects", {{1, 0}, {9, 0}}, {}},
  };
  Fill({"a", "b", "c"});
  for (const Case& c : cases) {
    // The cases share one list, so what the last one selected has to go first.
    for (SInt16 row = 0; row < 3; ++row) LSetSelect(false, Cell{row, 0}, list);
    for (auto [row, mods] : c.clicks) {
      Point p = row == 9 ? Point{65, 50} : RowPoint(row);
      // The point at 65 would otherwise hit row 2, which covers 50 to 70. With two rows left the
      // data ends at 50 and the click falls below it.
      if (row == 9) LDelRow(1, 2, list);  // leave the third row empty
      (void)LClick(p, mods, list);
      AdvanceVirtualClock(2);  // no double-clicks here
      if (row == 9) Fill({"c"});
    }
    EXPECT_EQ(c.selected, Selected()) << c.name;
  }
}

TEST_F(ListsTest, DoubleClickIsTheSameCellSoonAfter) {
  Fill({"a", "b"});
  EXPECT_FALSE(LClick(RowPoint(0), 0, list));
  EXPECT_TRUE(LClick(RowPoint(0), 0, list));
  AdvanceVirtualClock(1);  // 60 ticks: too late
  EXPECT_FALSE(LClick(RowPoint(0), 0, list));
  // This click follows the one before at once, so the different cell is what keeps it from being a
  // double-click.
  EXPECT_FALSE(LClick(RowPoint(1), 0, list));  // another cell
  EXPECT_EQ(1, LLastClick(list).v);
}

TEST_F(ListsTest, AutoScrollShowsTheSelectionAndClicksFollowTheScroll) {
  Fill({"0", "1", "2", "3", "4", "5"});
  LSetSelect(true, Cell{5, 0}, list);
  // Scrolls no further than needed: row 5 becomes the last of three shown, so the top row is 5 - 2
  // = 3.
  LAutoScroll(list);
  ListBounds visible;
  GetListVisibleCells(list, &visible);
  EXPECT_EQ(3, visible.top);  // the last three rows fill the view
  EXPECT_EQ(6, visible.bottom);
  (void)LClick(RowPoint(0), 0, list);  // the top row shown is row 3
  EXPECT_EQ((std::vector<SInt16>{3}), Selected());
  Rect r;
  ASSERT_TRUE(LRect(&r, Cell{4, 0}, list));
  // Row 4 is the second one shown: 10 + (4 - 3) * 20 = 30.
  EXPECT_EQ(30, r.top);
  LDelRow(4, 2, list);  // two rows left: scrolled back to the top
  GetListVisibleCells(list, &visible);
  EXPECT_EQ(0, visible.top);
}

// A global, because the definition is a plain function without a context argument of the test's
// own.
std::vector<std::pair<SInt16, SInt16>> gMessages;  // (message, row) seen by the custom definition
void RecordingDef(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16, SInt16 dataLen,
                  ListHandle) {
  gMessages.emplace_back(message, cell.v);
  if (message == lDrawMsg) FrameRect(cellRect);
}

TEST_F(ListsTest, DrawingGoesToTheDefinitionAndTheDisplayList) {
  Fill({"first", "second"});
  // Drops whatever creating and filling the list has drawn, so the count below covers the one
  // update.
  ClearWindowDisplayList(window);
  LUpdate(nullptr, list);
  size_t texts = 0;
  for (const DrawOp& op : GetWindowDisplayList(window))
    if (op.kind == DrawOp::kText) ++texts;
  EXPECT_EQ(2u, texts);  // the standard definition draws each cell's text

  ListHandle custom;
  ListDefSpec spec{kListDefUserProcType, RecordingDef};
  Rect view{80, 10, 180, 210};
  ListBounds data{0, 0, 0, 1};
  ASSERT_EQ(noErr, CreateCustomList(&view, &data, Point{50, 0}, &spec, window, true, false, false, true, &custom));
  // Messages sent during creation are left out of the expected sequence.
  gMessages.clear();
  LAddRow(3, 0, custom);
  LUpdate(nullptr, custom);  // two rows of 50 fit
  LSetSelect(true, Cell{1, 0}, custom);
  LSetSelect(true, Cell{1, 0}, custom);  // already selected: no message
  LDispose(custom);
  // Row 2 exists but lies outside the view of 100 pixels, so it gets no draw message.
  EXPECT_EQ((std::vector<std::pair<SInt16, SInt16>>{{lDrawMsg, 0}, {lDrawMsg, 1}, {lHiliteMsg, 1}, {lCloseMsg, 0}}),
            gMessages);
  ListDefSpec none{kListDefUserProcType, nullptr};
  EXPECT_EQ(paramErr, CreateCustomList(&view, &data, Point{50, 0}, &none, window, true, false, false, true, &custom));
  // The failed call also clears the result, which until here still held the disposed list.
  EXPECT_EQ(nullptr, custom);
}

}  // namespace
