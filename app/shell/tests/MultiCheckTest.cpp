// The multi-check alert driven through the UI driver.
#include "MultiCheck.h"
#include "ShellFixture.h"

namespace {

// The parameters point into the fixture's own arrays, so what WaitUntil writes back shows up in
// boxes. A test must register its handler before calling WaitUntil, because that call returns only
// once the alert is over.
struct MultiCheckTest : ShellTest {
  // Control ID, starting state, and the state read back.
  MultiCheckBox boxes[3] = {{4, 1, 0}, {5, 0, 0}, {6, 1, 0}};
  // Control ID, resource ID and string index. Control 0 stands for the window title, and index 0
  // takes a whole 'TEXT' resource instead of one string of a list.
  const MultiCheckText texts[6] = {{0, 131, 1}, {3, 130, 0}, {4, 131, 2}, {5, 131, 3}, {6, 131, 4}, {7, 132, 0}};
  MultiCheckParams params{};
  void SetUp() override {
    ShellTest::SetUp();
    params.boxCount = 3;
    params.boxes = boxes;
    params.textCount = 6;
    params.texts = texts;
  }
  // The window is looked up anew on each call and exists only while the alert is up, so this is
  // for use inside a handler. A failed lookup gives null.
  static ControlRef Control(SInt32 id) {
    ControlID cid{kMultiCheckSignature, id};
    ControlRef c = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed("MultiCheck"), &cid, &c);
    return c;
  }
  static ControlID Id(SInt32 id) { return ControlID{kMultiCheckSignature, id}; }
};

TEST_F(MultiCheckTest, FillsTheTextsFromListsAndTextResources) {
  std::string title, message, box4, box5, box6, note;
  std::vector<SInt32> states;
  UIDriver driver;
  driver.When("MultiCheck", [&](UIDriver& d) {
    // The texts are copied out here and checked later, since the controls are gone once WaitUntil
    // returns.
    title = GetWindowTitleUTF8(FrontWindow());
    message = GetControlTextUTF8(Control(3));
    box4 = GetControlTextUTF8(Control(4));
    box5 = GetControlTextUTF8(Control(5));
    box6 = GetControlTextUTF8(Control(6));
    note = GetControlTextUTF8(Control(7));
    for (SInt32 id : {4, 5, 6}) states.push_back(GetControl32BitValue(Control(id)));
    EXPECT_EQ(noErr, d.Click("MultiCheck", Id(1)));
  });
  EXPECT_EQ(1, WaitUntil(&params));
  EXPECT_EQ("Before the run", title);
  EXPECT_EQ("This note is here to be shown in a message dialog.", message);  // the whole 'TEXT'
  EXPECT_EQ("Warn when more than half of the files would be deleted", box4);
  EXPECT_EQ("Warn when files would be replaced", box5);
  EXPECT_EQ("Warn when bytes would be deleted", box6);
  EXPECT_EQ("", note);  // 'TEXT' 132 is missing: that entry is left out
  EXPECT_EQ((std::vector<SInt32>{1, 0, 1}), states);
  EXPECT_TRUE(GetWindowList().empty());
}

// Each box reads back its own state, whichever button ends the alert.
TEST_F(MultiCheckTest, EveryBoxReadsBackItsState) {
  struct Case {
    std::vector<SInt32> clicks;  // boxes ticked before the button
    SInt32 button;               // 1 OK, 2 Cancel
    UInt8 result;
    std::vector<UInt8> out;
  };
  // A click flips a box from its starting state of 1, 0, 1. In the last case box 5 is flipped
  // twice and ends at 0, while 4 and 6 go from 1 to 0. Cancel still reports the flipped states.
  const Case cases[] = {
      {{}, 1, 1, {1, 0, 1}},
      {{5}, 1, 1, {1, 1, 1}},
      {{4, 6}, 2, 0, {0, 0, 0}},
      {{4, 5, 6, 5}, 2, 0, {0, 0, 0}},
  };
  // The starting states are not altered by a run, so each case begins again from 1, 0, 1 with a
  // driver of its own.
  for (const Case& c : cases) {
    UIDriver driver;
    driver.When("MultiCheck", [&](UIDriver& d) {
      for (SInt32 id : c.clicks) EXPECT_EQ(noErr, d.Click("MultiCheck", Id(id)));
      EXPECT_EQ(noErr, d.Click("MultiCheck", Id(c.button)));
    });
    EXPECT_EQ(c.result, WaitUntil(&params));
    std::vector<UInt8> out;
    for (const MultiCheckBox& b : boxes) out.push_back(b.checkOut);
    EXPECT_EQ(c.out, out) << "button " << c.button << ", " << c.clicks.size() << " clicks";
  }
}

TEST_F(MultiCheckTest, DeadlineAnswersTheDefaultWithTheBoxesAsTheyAre) {
  params.timeoutAnswer = 1;
  UInt32 start = TickCount();
  // Two seconds at 60 ticks each. A timer fire at exactly 120 ticks is not yet past the deadline,
  // so the answer comes with the one at 180.
  params.deadline = start + 120;
  UIDriver driver;
  // Only a box is ticked and no button is pressed, which leaves the deadline as the one thing that
  // can end the alert.
  driver.When("MultiCheck", [](UIDriver& d) { (void)d.Click("MultiCheck", Id(5)); });
  EXPECT_EQ(1, WaitUntil(&params));
  EXPECT_EQ(180u, TickCount() - start);  // the first one-second fire after the deadline
  EXPECT_EQ(1, boxes[1].checkOut);
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(MultiCheckTest, ClosingTheWindowAnswersCancel) {
  UIDriver driver;
  driver.When("MultiCheck", [](UIDriver& d) { EXPECT_EQ(noErr, d.CloseWindow("MultiCheck")); });
  EXPECT_EQ(0, WaitUntil(&params));
  // Closing the window must also leave the modal state, or the depth would stay above 0.
  EXPECT_EQ(0, GetAppModalDepth());
}

TEST_F(MultiCheckTest, AlertThatCannotBeShownKeepsTheBoxesAsGiven) {
  params.windowName = CFSTR("NoSuchWindow");
  // The 7 is a marker: it must be replaced by the starting state even though no window ever
  // opened.
  boxes[0].checkOut = 7;
  EXPECT_EQ(0, WaitUntil(&params));
  EXPECT_EQ(1, boxes[0].checkOut);
  EXPECT_EQ(0, boxes[1].checkOut);
  EXPECT_EQ(1, boxes[2].checkOut);
}

TEST_F(MultiCheckTest, SavedPositionIsUsedAndKept) {
  SetWindowPositionsFromPrefs(NewHandle(0));
  // The left edge goes in the high 16 bits and the top in the low 16, so 300 and 200 pack to
  // 19661000.
  ASSERT_EQ(noErr, SetSavedWindowPosition(UInt32(300) << 16 | 200, FourCC("Mchk")));  // top 200, left 300
  params.positionKey = FourCC("Mchk");
  Rect seen{};
  UIDriver driver;
  driver.When("MultiCheck", [&](UIDriver& d) {
    (void)GetWindowBounds(FrontWindow(), kWindowGlobalPortRgn, &seen);
    // MoveWindow takes the horizontal place first, so this is left 310, top 220. The move comes
    // before the OK click because the place is read back after the alert ends.
    MoveWindow(FrontWindow(), 310, 220, false);
    (void)d.Click("MultiCheck", Id(1));
  });
  EXPECT_EQ(1, WaitUntil(&params));
  EXPECT_EQ(200, seen.top);
  EXPECT_EQ(300, seen.left);
  EXPECT_EQ((UInt32(310) << 16) | 220, GetSavedWindowPosition(FourCC("Mchk")));
}

}  // namespace
