// The Edit menu, styled texts from resources and scroll-bar placement.
#include "DialogHelpers.h"
#include "Scrap.h"
#include "ShellFixture.h"

namespace {

int gLogCopies = 0;
int gPrefsShown = 0;

// A resizable window with one active text field holding "one two". The menu actions are plain
// functions without captures, which is why their counters are globals and are reset for each test.
struct EditMenuTest : ShellTest {
  WindowRef window = nullptr;
  TEHandle te = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    gLogCopies = gPrefsShown = 0;
    SetEditMenuActions(EditMenuActions{[] { ++gLogCopies; }, [] { ++gPrefsShown; }});
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowResizableAttribute, &r, &window));
    ShowWindow(window);
    SetPort(window);
    Rect box{10, 10, 60, 290};
    te = TENew(&box, &box);
    TESetText("one two", 7, te);
    TEActivate(te);
  }
  void TearDown() override {
    TEDispose(te);
    // Takes the counting actions out again, so that they do not outlast the test that installed
    // them.
    SetEditMenuActions(EditMenuActions{});
    SetPort(nullptr);
    ShellTest::TearDown();
  }
  // The characters in the handle are not terminated, so the length has to come from the field.
  std::string Text() { return std::string(*TEGetText(te), size_t(TEGetTextLength(te))); }
};

TEST_F(EditMenuTest, ItemsActOnTheFrontWindowsText) {
  struct Case {
    SInt16 item;
    SInt16 windowKind;
    const char* text;  // afterwards, the selection being 0..4 before each item
    int logCopies, prefsShown;
  };
  // The cases build on each other and must stay in this order. Cutting 0 to 4 takes "one " and
  // leaves "two", pasting puts it back, and Clear removes it again. The counters also run on from
  // case to case.
  const Case cases[] = {
      {1, 0, "one two", 0, 0},  // Undo does nothing
      {3, 0, "two", 0, 0},      // Cut
      {5, 0, "one two", 0, 0},  // Paste what was cut
      {6, 0, "two", 0, 0},      // Clear
      {4, 8, "two", 1, 0},      // Copy in a log window copies the log
      {8, 0, "two", 1, 1},      // preferences
      {2, 0, "two", 1, 1},
      {9, 0, "two", 1, 1},
  };
  for (const Case& c : cases) {
    SetWindowKind(window, c.windowKind);
    TESetSelect(0, 4, te);
    // Paste replaces the selection, so it gets an empty one at the start. With 0 to 4 selected it
    // would overwrite "two".
    if (c.item == 5) TESetSelect(0, 0, te);
    DoEditMenu(c.item);
    EXPECT_EQ(c.text, Text()) << "item " << c.item;
    EXPECT_EQ(c.logCopies, gLogCopies) << "item " << c.item;
    EXPECT_EQ(c.prefsShown, gPrefsShown) << "item " << c.item;
  }
  // The field is still there but no longer active, so Clear must find nothing to work on.
  TEDeactivate(te);
  DoEditMenu(6);  // no active text: nothing
  EXPECT_EQ("two", Text());
}

TEST_F(EditMenuTest, StyledTextNeedsBothResources) {
  Rect box{0, 0, 40, 300};
  TEHandle styled = nullptr;
  NewStyledTextFromResources(140, &box, &styled);
  ASSERT_NE(nullptr, styled);
  EXPECT_EQ("Pick the folder to copy from.", std::string(*TEGetText(styled), size_t(TEGetTextLength(styled))));
  std::vector<ScrpSTElement> runs = TEGetStyleRuns(styled);
  ASSERT_EQ(2u, runs.size());
  // Offset 9 is the f of "folder", where the second, bold run begins.
  EXPECT_EQ(9, runs[1].scrpStartChar);
  EXPECT_EQ(bold, runs[1].scrpFace);
  TEDispose(styled);
  TEHandle none = nullptr;
  NewStyledTextFromResources(130, &box, &none);  // a text without styles
  EXPECT_EQ(nullptr, none);
  NewStyledTextFromResources(999, &box, &none);
  EXPECT_EQ(nullptr, none);
}

TEST_F(EditMenuTest, ScrollBarsFollowTheWindowsSize) {
  ControlRef vertical, horizontal;
  // The bars start in the place that fits a window 300 wide and 200 high, overlapping its right
  // and bottom edges by one pixel.
  Rect v{0, 285, 186, 301}, h{185, 0, 201, 286};
  ASSERT_EQ(noErr, CreateControl(window, &v, kControlKindScrollBar, nullptr, 0, 0, 10, &vertical));
  ASSERT_EQ(noErr, CreateControl(window, &h, kControlKindScrollBar, nullptr, 0, 0, 10, &horizontal));
  SizeWindow(window, 400, 300, false);
  AdjustScrollBars();
  Rect r;
  GetControlBounds(vertical, &r);
  // The window is now 400 by 300. The vertical bar runs from 400 - 15 = 385 to 401 and ends at 300
  // - 14 = 286, which leaves the corner free for the grow box. The horizontal bar below follows
  // the same sums.
  EXPECT_EQ((std::vector<SInt16>{0, 385, 286, 401}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  GetControlBounds(horizontal, &r);
  EXPECT_EQ((std::vector<SInt16>{285, 0, 301, 386}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  EXPECT_FALSE(IsControlVisible(vertical));  // shown again by the caller
  EXPECT_FALSE(IsControlVisible(horizontal));
}

}  // namespace
