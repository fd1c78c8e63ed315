// The log window: drawing the visible lines, following the end of a growing
// log, the navigation keys, selecting with the mouse, and its bounds.
#include <string>
#include <vector>

#include "RunViewFixture.h"
#include "DialogHelpers.h"
#include "Drag.h"
#include "RunViewHooks.h"
#include "Scrap.h"
#include "UIDriver.h"

namespace {

// The range excludes `to`, so Lines(0, 100) and Lines(100, 110) join without a gap or a repeat.
// The bytes are big-endian UTF-16 units, and the line end needs its explicit length because its
// literal starts with a zero byte.
std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    std::string text = "entry " + std::to_string(i);
    for (char c : text) {
      out += '\0';
      out += c;
    }
    out += std::string("\0\x0D", 2);
  }
  return out;
}

class LogWindowTest : public RunViewTest {
 protected:
  // The log is written before the window opens, and ten virtual seconds then let the timer index
  // it, so a caller gets finished line counts. The result can be null.
  LogWindowState* OpenMain(int lines) {
    std::ofstream(folder_ + "/Velmar Log", std::ios::binary) << Lines(0, lines);
    OpenMainLogWindow();
    LogWindowState* s = GetLogWindowState(gMainLogWindow);
    if (s != nullptr) SelectLogWindow(s->window);
    AdvanceEventLoopClock(10);  // indexed
    return s;
  }
  // A quarter second is one timer tick, so the new lines are indexed, and a view that follows the
  // end has moved, when this returns.
  void Append(int from, int to) {
    std::ofstream(folder_ + "/Velmar Log", std::ios::binary | std::ios::app) << Lines(from, to);
    AdvanceEventLoopClock(0.25);
  }
  static std::vector<std::string> DrawnTexts(WindowRef w) {
    std::vector<std::string> texts;
    for (const DrawOp& op : GetWindowDisplayList(w))
      if (op.kind == DrawOp::kText) texts.push_back(op.text);
    return texts;
  }
  static SInt32 Value(LogWindowState* s) { return GetControl32BitValue(s->vScrollBar); }
  // A press at line `from`'s middle, moved to line `to`'s, then released.
  void Drag(LogWindowState* s, SInt32 from, SInt32 to, UInt32 modifiers = 0) {
    // Lines are placed relative to firstLine, so both lines must be in view. Half a line height
    // puts the point in the middle of the row.
    auto at = [s](SInt32 line) {
      Point p{SInt16(s->textRect.top + (line - s->firstLine) * s->lineHeight + s->lineHeight / 2),
              SInt16(s->textRect.left + 20)};
      LocalToGlobal(&p);
      return p;
    };
    SetPort(s->window);
    // LogWindowContentClick follows the mouse until it is released, so the samples must be queued
    // before the call. When both lines are the same there is no move, just press and release,
    // which makes a plain click. The samples are global and the click itself is local;
    // LocalToGlobal works in the current port, hence SetPort first.
    std::vector<MouseSample> samples{{at(from), true}};
    if (to != from) samples.push_back({at(to), true});
    samples.push_back({at(to), false});
    PushMouseSamples(samples);
    Point local{SInt16(s->textRect.top + (from - s->firstLine) * s->lineHeight + s->lineHeight / 2),
                SInt16(s->textRect.left + 20)};
    LogWindowContentClick(s, local, modifiers);
  }
};

TEST_F(LogWindowTest, VisibleLinesAreDrawnWithoutTheirCarriageReturns) {
  LogWindowState* s = OpenMain(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lineCount, 5);
  EXPECT_TRUE(s->vBarHidden);  // every line fits
  ClearWindowDisplayList(s->window);
  LogWindowUpdate(s->window);
  EXPECT_EQ(DrawnTexts(s->window), (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "entry 3", "entry 4"}));
}

TEST_F(LogWindowTest, ViewFollowsTheEndUntilTheUserScrollsAway) {
  LogWindowState* s = OpenMain(100);
  ASSERT_GT(s->visibleLines, 10);
  EXPECT_FALSE(s->vBarHidden);
  // The scroll bar's value is the top line. With 20 visible lines, for example, 100 lines put it
  // at 80 and 110 lines at 90.
  EXPECT_EQ(Value(s), 100 - s->visibleLines);
  Append(100, 110);
  EXPECT_EQ(Value(s), 110 - s->visibleLines);
  EXPECT_EQ(s->firstLine, 110 - s->visibleLines);
  ClearWindowDisplayList(s->window);
  Append(110, 111);
  std::vector<std::string> drawn = DrawnTexts(s->window);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), "entry 110");

  ScrollLogLines(s, -3);
  SInt32 kept = Value(s);
  Append(111, 130);
  EXPECT_EQ(Value(s), kept);  // the view stays where the user put it
}

TEST_F(LogWindowTest, NavigationKeysMoveTheViewAndOthersPassOn) {
  LogWindowState* s = OpenMain(200);
  SInt32 end = 200 - s->visibleLines;
  // The key codes are told apart by where they lead: 1 to the top, 4 to the last page, 12 and 11
  // down and up by a full page. A false result, as for the letter, means the key was not used.
  EXPECT_TRUE(LogWindowKey(s, 1));
  EXPECT_EQ(Value(s), 0);
  EXPECT_TRUE(LogWindowKey(s, 12));
  EXPECT_EQ(Value(s), s->visibleLines);
  EXPECT_TRUE(LogWindowKey(s, 11));
  EXPECT_EQ(Value(s), 0);
  EXPECT_TRUE(LogWindowKey(s, 4));
  EXPECT_EQ(Value(s), end);
  EXPECT_FALSE(LogWindowKey(s, 'a'));
}

TEST_F(LogWindowTest, ClickSelectsNothingDragSelectsShiftExtends) {
  LogWindowState* s = OpenMain(5);
  Drag(s, 1, 1);
  EXPECT_FALSE(s->selExists);
  Drag(s, 1, 3);
  ASSERT_TRUE(s->selExists);
  EXPECT_EQ(s->selFirst, 1);
  EXPECT_EQ(s->selLast, 3);
  EXPECT_EQ(s->tracking, 0);
  Drag(s, 0, 0, shiftKey);
  EXPECT_EQ(s->selFirst, 0);
  EXPECT_EQ(s->selLast, 1);  // from the line first clicked
}

TEST_F(LogWindowTest, SelectionOfAnInactiveWindowIsDrawnOnGrey) {
  LogWindowState* s = OpenMain(5);
  LogWindowActivate(s->window, true);
  SetLogSelection(s, 2, 2);
  LogWindowActivate(s->window, false);
  ClearWindowDisplayList(s->window);
  LogWindowUpdate(s->window);
  // 216 * 257 is 55,512, the 8-bit level 216 spread over a 16-bit colour component.
  bool grey = false;
  for (const DrawOp& op : GetWindowDisplayList(s->window))
    if (op.kind == DrawOp::kText && op.text == "entry 2") grey = op.back.red == 216 * 257;
  EXPECT_TRUE(grey);
}

TEST_F(LogWindowTest, ResizedMainLogWindowKeepsItsBoundsInThePreferences) {
  LogWindowState* s = OpenMain(5);
  gPrefsChanged = false;
  SizeWindow(s->window, 500, 300, true);
  LogWindowResized(s->window, true);
  Rect b;
  ASSERT_EQ(GetWindowBounds(s->window, kWindowContentRgn, &b), noErr);
  // The four values are top, left, bottom and right, so the differences below give the height and
  // the width.
  const SInt16* saved = GetPrefsRecord()->pLogWindowBounds;
  EXPECT_EQ(saved[0], b.top);
  EXPECT_EQ(saved[3] - saved[1], 500);
  EXPECT_EQ(saved[2] - saved[0], 300);
  EXPECT_TRUE(gPrefsChanged);
  // 15 of the 300 pixels are not for lines, and the division leaves out a line that fits only in
  // part.
  EXPECT_EQ(s->visibleLines, (300 - 15) / s->lineHeight);
}

TEST_F(LogWindowTest, CloseBoxHidesTheWindowWhichKeepsIndexing) {
  LogWindowState* s = OpenMain(5);
  UIDriver driver;
  ASSERT_EQ(driver.CloseWindow("Log1"), noErr);
  EXPECT_FALSE(IsWindowVisible(s->window));
  EXPECT_TRUE(IsValidWindowPtr(s->window));
  // The window is hidden, not disposed of, so its timer goes on, and selecting by key 0 brings the
  // same window back.
  Append(5, 8);
  EXPECT_EQ(s->lineCount, 8);
  SelectLogWindowByKey(0);
  EXPECT_TRUE(IsWindowVisible(s->window));
}

}  // namespace

namespace {

std::string gDropped;  // the 'utxt' and 'TEXT' of the last drop, as "utxt|TEXT"

// A flavor that is missing leaves its side of the bar empty, so one string shows both. The char
// cast loses a unit's high byte, which does no harm to the ASCII entries used here.
OSErr ReceiveText(WindowRef, void*, DragRef drag) {
  DragItemRef item = 0;
  if (GetDragItemReferenceNumber(drag, 1, &item) != noErr) return dragNotAcceptedErr;
  Size size = 0;
  std::string utxt, text;
  if (GetFlavorDataSize(drag, item, FourCC("utxt"), &size) == noErr) {
    std::vector<UniChar> units(size_t(size) / 2);
    (void)GetFlavorData(drag, item, FourCC("utxt"), units.data(), &size, 0);
    for (UniChar u : units) utxt += u == 0x0D ? '\r' : char(u);
  }
  if (GetFlavorDataSize(drag, item, FourCC("TEXT"), &size) == noErr) {
    text.resize(size_t(size));
    (void)GetFlavorData(drag, item, FourCC("TEXT"), text.data(), &size, 0);
  }
  gDropped = utxt + "|" + text;
  return noErr;
}

TEST_F(LogWindowTest, SelectionDraggedIntoAnotherWindowDeliversItsLines) {
  LogWindowState* s = OpenMain(5);
  Drag(s, 1, 2);
  ASSERT_TRUE(s->selExists);
  WindowRef editor = nullptr;
  Rect bounds{300, 700, 500, 1000};
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &editor), noErr);
  ShowWindow(editor);
  ASSERT_EQ(InstallReceiveHandler(ReceiveText, editor, nullptr), noErr);
  gDropped.clear();
  // The destination is set ahead because the whole drag runs inside the click. The point is global
  // and lies within the editor's bounds: v 400 between 300 and 500, h 800 between 700 and 1000.
  SetNextDragDestination(editor, Point{400, 800});
  Drag(s, 2, 4);  // pressed inside the selection and moved: a drag
  EXPECT_EQ(gDropped, "entry 1\rentry 2\r|entry 1\rentry 2\r");
  EXPECT_EQ(s->selFirst, 1);  // the selection stays
  EXPECT_EQ(s->selLast, 2);
  EXPECT_EQ(s->tracking, 0);
  // Afterwards the viewer still follows the log.
  Append(5, 6);
  EXPECT_EQ(s->lineCount, 6);
  // A press inside the selection released without moving clears it.
  Drag(s, 1, 1);
  EXPECT_FALSE(s->selExists);
  DisposeWindow(editor);
}

}  // namespace

namespace {

TEST_F(LogWindowTest, ScrollBarsMoveByLinesPagesAndPixels) {
  LogWindowState* s = OpenMain(200);
  // With v visible lines the value starts at 200 - v. The arrow gives 199 - v, the page up 199 -
  // 2v and the first page down 199 - v again; the second would reach 199 and is held at 200 - v.
  LogScrollBarAction(s, s->vScrollBar, kLogBarUpArrow);
  EXPECT_EQ(Value(s), 199 - s->visibleLines);
  LogScrollBarAction(s, s->vScrollBar, kLogBarPageUp);
  EXPECT_EQ(Value(s), 199 - 2 * s->visibleLines);
  EXPECT_EQ(s->firstLine, Value(s));
  LogScrollBarAction(s, s->vScrollBar, kLogBarPageDown);
  LogScrollBarAction(s, s->vScrollBar, kLogBarPageDown);
  EXPECT_EQ(Value(s), 200 - s->visibleLines);  // kept in range
  LogWindowWheel(s, 3);
  EXPECT_EQ(Value(s), 197 - s->visibleLines);
  // A page click in the horizontal bar shifts the text by the text area's width.
  LogScrollBarAction(s, s->hScrollBar, kLogBarPageDown);
  EXPECT_EQ(s->hOffset, s->textRect.right - s->textRect.left);
  ClearWindowDisplayList(s->window);
  LogScrollBarAction(s, s->hScrollBar, kLogBarUpArrow);
  EXPECT_EQ(s->hOffset, s->textRect.right - s->textRect.left - 10);
  bool shifted = false;
  for (const DrawOp& op : GetWindowDisplayList(s->window))
    if (op.kind == DrawOp::kText) shifted = op.rect.left == s->textRect.left - s->hOffset;
  EXPECT_TRUE(shifted);
}

}  // namespace

namespace {

TEST_F(LogWindowTest, SavedBoundsTooLargeForTheScreenKeepTheNibSize) {
  // The record must be filled before OpenMain, since the window takes its bounds from it while
  // opening. Size and position are judged apart: 2,000 pixels of height are refused, the top-left
  // is used.
  SInt16* saved = GetPrefsRecord()->pLogWindowBounds;
  saved[0] = 100;
  saved[1] = 50;
  saved[2] = 100 + 2000;  // taller than the desktop
  saved[3] = 50 + 400;
  LogWindowState* s = OpenMain(3);
  Rect b;
  ASSERT_EQ(GetWindowBounds(s->window, kWindowContentRgn, &b), noErr);
  EXPECT_EQ(b.bottom - b.top, 400);  // the nib's height
  EXPECT_EQ(b.top, 100);             // moved to the saved top-left all the same
  EXPECT_EQ(b.left, 50);
}

TEST_F(LogWindowTest, SavedBoundsThatFitSizeTheMainLogWindow) {
  SInt16* saved = GetPrefsRecord()->pLogWindowBounds;
  saved[0] = 120;
  saved[1] = 60;
  saved[2] = 420;
  saved[3] = 560;
  LogWindowState* s = OpenMain(3);
  Rect b;
  ASSERT_EQ(GetWindowBounds(s->window, kWindowContentRgn, &b), noErr);
  EXPECT_EQ(b.top, 120);
  EXPECT_EQ(b.left, 60);
  EXPECT_EQ(b.bottom, 420);
  EXPECT_EQ(b.right, 560);
}

TEST_F(LogWindowTest, TimerLeavesTheTableAloneWhileAClickIsTracked) {
  LogWindowState* s = OpenMain(3);
  // Set by hand in place of a real press. The ticks in the meantime skip the log without losing
  // anything: the first one after tracking ends adds all six lines.
  s->tracking = 1;
  Append(3, 9);
  AdvanceEventLoopClock(1.0);
  EXPECT_EQ(s->lineCount, 3);
  s->tracking = 0;
  AdvanceEventLoopClock(0.25);
  EXPECT_EQ(s->lineCount, 9);
}

}  // namespace

namespace {

TEST_F(LogWindowTest, EditMenuCopyCopiesTheFrontLogWindowsSelection) {
  EditMenuActions actions{};
  AddRunViewEditActions(&actions);
  SetEditMenuActions(actions);
  LogWindowState* s = OpenMain(4);
  SetLogSelection(s, 0, 1);
  DoEditMenu(4);
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  Size size = 0;
  ASSERT_EQ(GetScrapFlavorSize(scrap, FourCC("TEXT"), &size), noErr);
  std::string text(size_t(size), '\0');
  ASSERT_EQ(GetScrapFlavorData(scrap, FourCC("TEXT"), &size, text.data()), noErr);
  EXPECT_EQ(text, "entry 0\rentry 1\r");
  // The actions are set for the whole program, so they are emptied again, or the log view's would
  // stay in place for later tests.
  SetEditMenuActions(EditMenuActions{});
}

}  // namespace
