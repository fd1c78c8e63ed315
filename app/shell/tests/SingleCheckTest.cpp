// The single-check alert driven through the UI driver.
#include <cstring>

#include "ShellFixture.h"
#include "SingleCheck.h"

namespace {

// Runs the single-check alert through WaitUntil, which blocks until a button, a close or the
// deadline ends it. Actions are therefore registered with UIDriver::When beforehand and run while
// the alert is up, which is also the only time Control can find anything. The answer comes back as
// 1 for OK and 0 for Cancel or a close, while a deadline gives timeoutAnswer. The state of the box
// is returned separately in checkOut.
struct SingleCheckTest : ShellTest {
  SingleCheckParams params{};
  ControlRef Control(SInt32 id) {
    ControlID cid{kSingleCheckSignature, id};
    ControlRef c = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed("SingleCheck"), &cid, &c);
    return c;
  }
};

TEST_F(SingleCheckTest, ShowsTheListTextsAndAnswersWithTheBox) {
  params.strID = 129;
  struct Seen { std::string title, message, box, help, ok, cancel; bool okDefault; };
  Seen seen{};
  UIDriver driver;
  driver.When("SingleCheck", [&](UIDriver& d) {
    // The texts are copied out here because the window and its controls no longer exist once
    // WaitUntil returns.
    seen = Seen{GetWindowTitleUTF8(FrontWindow()), GetControlTextUTF8(Control(3)), GetControlTextUTF8(Control(4)),
                GetControlTextUTF8(Control(5)), GetControlTextUTF8(Control(1)), GetControlTextUTF8(Control(2)),
                IsDefaultButton(Control(1)) != 0};
    EXPECT_EQ(noErr, d.Click("SingleCheck", ControlID{kSingleCheckSignature, 4}));  // tick the box
    EXPECT_EQ(noErr, d.Click("SingleCheck", ControlID{kSingleCheckSignature, 2}));  // Cancel
  });
  EXPECT_EQ(0, WaitUntil(&params));
  EXPECT_EQ("Quick scan", seen.title);
  EXPECT_EQ("Use the quick scan for this document from now on?", seen.message);
  EXPECT_EQ("Don't ask again", seen.box);
  EXPECT_EQ("The quick scan reads the change history of the volume.", seen.help);
  EXPECT_EQ("OK", seen.ok);
  EXPECT_EQ("Cancel", seen.cancel);
  EXPECT_TRUE(seen.okDefault);
  EXPECT_EQ(0, params.result);
  EXPECT_EQ(1, params.checkOut);  // Cancel after ticking the box
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(SingleCheckTest, InlineTextsAndOK) {
  // With strID left at 0 the alert takes its texts from these fields instead of a string list.
  P("Title", params.title);
  P("Message", params.message);
  P("Box", params.checkTitle);
  params.checkIn = 1;
  UIDriver driver;
  std::string help;
  driver.When("SingleCheck", [&](UIDriver& d) {
    help = GetControlTextUTF8(Control(5));
    (void)d.Click("SingleCheck", ControlID{kSingleCheckSignature, 1});
  });
  EXPECT_EQ(1, WaitUntil(&params));
  // Nobody clicked the box, so its initial state from checkIn comes back.
  EXPECT_EQ(1, params.checkOut);
  EXPECT_EQ("", help);  // no help text without a list
}

TEST_F(SingleCheckTest, DeadlineAnswersOnTheVirtualClock) {
  params.strID = 129;
  params.checkIn = 1;
  params.timeoutAnswer = 1;
  UInt32 start = TickCount();
  params.deadline = start + 300;  // five seconds
  EXPECT_EQ(1, WaitUntil(&params));
  UInt32 waited = TickCount() - start;
  // Ticks run at 60 a second and the alert looks at its deadline once a second. A fire at exactly
  // 300 ticks is not yet past it, so the answer may come as late as tick 360.
  EXPECT_GT(waited, 300u);
  EXPECT_LE(waited, 360u);  // at the first one-second fire after the deadline
  EXPECT_EQ(1, params.checkOut);
}

TEST_F(SingleCheckTest, DeadlineAlreadyPastAnswersAtTheFirstFire) {
  params.strID = 129;
  params.timeoutAnswer = 0;
  AdvanceVirtualClock(10);  // tick 0 would mean "no deadline"
  params.deadline = TickCount();
  // The deadline now lies 60 ticks in the past before the alert is even shown.
  AdvanceVirtualClock(1);
  UInt32 start = TickCount();
  UIDriver driver;
  driver.When("SingleCheck", [](UIDriver& d) { (void)d.Click("SingleCheck", ControlID{kSingleCheckSignature, 4}); });
  EXPECT_EQ(0, WaitUntil(&params));
  // An expired deadline does not end the alert at once: it is noticed at the first timer fire, one
  // second in. That leaves the driver time to tick the box, which checkOut must then show.
  EXPECT_EQ(60u, TickCount() - start);
  EXPECT_EQ(1, params.checkOut);  // the box's state at that moment
}

TEST_F(SingleCheckTest, ClosingTheAlertEndsItsModalLoopAsCancel) {
  params.strID = 129;
  UIDriver driver;
  driver.When("SingleCheck", [](UIDriver& d) { EXPECT_EQ(noErr, d.CloseWindow("SingleCheck")); });
  UInt32 start = TickCount();
  EXPECT_EQ(0, WaitUntil(&params));
  // A modal loop left running would keep the rest of the application blocked after the window is
  // gone.
  EXPECT_EQ(0, GetAppModalDepth());
  EXPECT_EQ(start, TickCount());  // ended at once, not by a deadline
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(SingleCheckTest, MessageLinesGrowTheTextAndMoveWhatIsBelow) {
  params.strID = 129;
  params.messageLines = 3;
  // Filled in while the alert is up and compared after it has closed.
  Rect box{}, help{}, ok{}, content{};
  UIDriver driver;
  driver.When("SingleCheck", [&](UIDriver& d) {
    Rect msg;
    GetControlBounds(Control(3), &msg);
    EXPECT_EQ(50, msg.bottom - msg.top);
    GetControlBounds(Control(4), &box);
    GetControlBounds(Control(5), &help);
    GetControlBounds(Control(1), &ok);
    (void)GetWindowBounds(FrontWindow(), kWindowContentRgn, &content);
    (void)d.Click("SingleCheck", ControlID{kSingleCheckSignature, 1});
  });
  EXPECT_EQ(1, WaitUntil(&params));
  // The nib's message is 34 pixels high: everything below moves by 16.
  EXPECT_EQ(62 + 16, box.top);
  EXPECT_EQ(88 + 16, help.top);
  EXPECT_EQ(16, help.bottom - help.top);  // helpLines 0 leaves its height
  EXPECT_EQ(112 + 16, ok.top);
  // The window grows by the same 16 pixels, from 140 to 156, so the controls that moved down still
  // fit.
  EXPECT_EQ(140 + 16, content.bottom - content.top);
}

// No window ever appears here, so no driver is needed. The caller may read checkOut even after a
// failure, because it is then the value given in checkIn.
TEST_F(SingleCheckTest, MissingNibOrWindowReturnsZeroWithTheBoxAsGiven) {
  params.checkIn = 1;
  params.nibName = CFSTR("NoSuchNib");
  EXPECT_EQ(0, WaitUntil(&params));
  EXPECT_EQ(1, params.checkOut);
  // A null name selects the alert's usual nib, as in the other tests, so this time the window is
  // what cannot be found.
  params.nibName = nullptr;
  params.windowName = CFSTR("NoSuchWindow");
  EXPECT_EQ(0, WaitUntil(&params));
  EXPECT_EQ(1, params.checkOut);
}

}  // namespace
