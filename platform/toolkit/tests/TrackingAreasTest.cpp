// Tracking areas and tool tips of controls: the mouse moved by the driver
// tells each area when it comes in and goes out, and shows the tip of the
// control under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appearance.h"
#include "ProcessClock.h"
#include "TrackingAreas.h"
#include "UIDriver.h"
#include "WindowResources.h"

namespace {

// Each test starts with no windows, no tag showing, a virtual clock and the mouse parked, so the
// events it sees come from its own moves. OnArea and the test bodies share `events`, which the
// tests clear between steps.
struct TrackingAreaTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    (void)HMHideTag();
    // The global origin lies outside the windows the tests open, so the first move onto a control
    // is an entry and not a move within it.
    MoveMouseTo(Point{0, 0});
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    (void)HMHideTag();
    ResetEventLoopForTesting();
    UseRealClock();
  }
  WindowRef MakeWindow(const char* title, Rect bounds) {
    WindowRef w = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so can't
    // be used in a function that returns one.
    EXPECT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &bounds, &w));
    CFStringRef t = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    (void)SetWindowTitleWithCFString(w, t);
    CFRelease(t);
    ShowWindow(w);
    return w;
  }
  // `r` is in the window's content coordinates. The signature 'trak' together with `id` is what
  // the driver's script uses to find the button, as in "hover <Main> 'trak' 1".
  ControlRef MakeButton(WindowRef w, SInt32 id, Rect r) {
    ControlRef c = nullptr;
    CFStringRef t = CFStringCreateWithCString(nullptr, "B", kCFStringEncodingUTF8);
    EXPECT_EQ(noErr, CreatePushButtonControl(w, &r, t, &c));
    CFRelease(t);
    const ControlID cid{FourCC("trak"), id};
    (void)SetControlID(c, &cid);
    return c;
  }
  // Records "in N" / "out N" (the area's ID) for every area event of `c`.
  void Track(ControlRef c, HIViewTrackingAreaID id, const Rect* area = nullptr) {
    HIViewTrackingAreaRef ref = nullptr;
    // A null `area` stands for the control's whole bounds. The reference isn't kept, because the
    // area goes when its control is disposed.
    ASSERT_EQ(noErr, HIViewNewTrackingArea(c, area, id, &ref));
    static const EventTypeSpec kTypes[] = {{kEventClassControl, kEventControlTrackingAreaEntered},
                                           {kEventClassControl, kEventControlTrackingAreaExited}};
    ASSERT_EQ(noErr, InstallEventHandler(GetControlEventTarget(c), NewEventHandlerUPP(OnArea), 2, kTypes, &events,
                                         nullptr));
  }
  // Static, so that it can serve as a plain callback; `self` is the `events` vector and not the
  // fixture. It returns noErr once the event is recorded, which ends the event's dispatch, so when
  // Track has put two handlers on one control an event is still recorded once.
  static OSStatus OnArea(EventHandlerCallRef, EventRef event, void* self) {
    HIViewTrackingAreaRef ref = nullptr;
    HIViewTrackingAreaID id = 0;
    if (GetEventParameter(event, kEventParamHIViewTrackingArea, typeHIViewTrackingAreaRef, nullptr, sizeof ref,
                          nullptr, &ref) != noErr ||
        HIViewGetTrackingAreaID(ref, &id) != noErr)
      return eventNotHandledErr;
    // The handler is registered for two kinds only, so anything that isn't an entry is an exit.
    const bool in = GetEventKind(event) == kEventControlTrackingAreaEntered;
    static_cast<std::vector<std::string>*>(self)->push_back((in ? "in " : "out ") + std::to_string(id));
    return noErr;
  }
  std::vector<std::string> events;
};

TEST_F(TrackingAreaTest, TheMouseEntersAndLeavesAreasAsItMoves) {
  // Content at global (100, 200): local (v, h) maps to (v + 100, h + 200).
  WindowRef w = MakeWindow("Main", Rect{100, 200, 300, 600});
  ControlRef one = MakeButton(w, 1, Rect{10, 10, 30, 110});
  ControlRef two = MakeButton(w, 2, Rect{10, 200, 30, 300});
  Track(one, 1);
  Track(two, 2);
  struct Move {
    Point global;
    std::vector<std::string> expected;
  };
  // The moves build on each other, so their order matters. Global (120, 260) is content (20, 60),
  // inside one's {10, 10, 30, 110}; (120, 450) is content (20, 250), inside two's, and the exit is
  // expected before the entry. The last point is content (30, 110), which is outside because
  // bottom and right are exclusive.
  const Move moves[] = {
      {{120, 260}, {"in 1"}},            // over one
      {{125, 300}, {}},                  // still over one: nothing new
      {{120, 450}, {"out 1", "in 2"}},   // straight to two
      {{200, 450}, {"out 2"}},           // empty space
      {{110, 210}, {"in 1"}},            // one's top-left corner is inside
      {{130, 310}, {"out 1"}},           // its bottom-right corner is not
  };
  for (const Move& m : moves) {
    events.clear();
    MoveMouseTo(m.global);
    EXPECT_EQ(events, m.expected) << m.global.v << "," << m.global.h;
  }
}

TEST_F(TrackingAreaTest, HiddenCoveredAndDisposedControlsAreNeverEntered) {
  WindowRef back = MakeWindow("Back", Rect{100, 100, 300, 500});
  ControlRef button = MakeButton(back, 1, Rect{10, 10, 30, 110});
  Track(button, 7);
  // The rectangle is in the window's content coordinates, not the button's own: global (102, 102)
  // is content (2, 2), inside `part` but outside the button at {10, 10, 30, 110}, so area 8 is
  // entered alone.
  const Rect part{0, 0, 5, 5};
  Track(button, 8, &part);  // an area of its own, not the control's bounds
  HideControl(button);
  // Content (20, 60), which is inside the button, so only its being hidden keeps area 7 silent.
  MoveMouseTo(Point{120, 160});
  EXPECT_TRUE(events.empty());
  ShowControl(button);
  MoveMouseTo(Point{102, 102});
  EXPECT_EQ(events, (std::vector<std::string>{"in 8"}));
  // The list isn't cleared after the previous move, so the expected events run on from "in 8".
  MoveMouseTo(Point{120, 160});
  EXPECT_EQ(events, (std::vector<std::string>{"in 8", "out 8", "in 7"}));
  events.clear();
  // A window in front covers the button: the mouse is over that window.
  WindowRef front = MakeWindow("Front", Rect{90, 90, 200, 300});
  SelectWindow(front);
  // This point is inside both the front window {90, 90, 200, 300} and the button's global bounds
  // {110, 110, 130, 210}.
  MoveMouseTo(Point{121, 161});
  EXPECT_EQ(events, (std::vector<std::string>{"out 7"}));
  DisposeWindow(front);
  DisposeControl(button);
  // Cleared after both disposals, so only what the next move causes is judged.
  events.clear();
  MoveMouseTo(Point{120, 160});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(GetControlTrackingAreas(button).empty());
}

TEST_F(TrackingAreaTest, AControlsToolTipShowsWhileTheMouseIsOverIt) {
  WindowRef w = MakeWindow("Main", Rect{100, 200, 300, 600});
  ControlRef button = MakeButton(w, 1, Rect{10, 10, 30, 110});
  HMHelpContentRec help{};
  help.content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
  help.content[kHMMinimumContentIndex].tagCFString =
      CFStringCreateWithCString(nullptr, "Installs the program", kCFStringEncodingUTF8);
  ASSERT_EQ(noErr, HMSetControlHelpContent(button, &help));
  CFRelease(help.content[kHMMinimumContentIndex].tagCFString);
  // Read back after the caller's reference was released, so the control has to hold the text by
  // itself.
  EXPECT_EQ(GetControlHelpTextUTF8(button), "Installs the program");
  std::string text;
  Rect hot{};
  EXPECT_FALSE(GetCurrentHelpTag(&text, &hot));
  // Through the driver's script, as a program's test would.
  UIDriver driver;
  std::string out, error;
  // The tag's expected bounds are the button's {10, 10, 30, 110} moved by the content origin (100,
  // 200).
  ASSERT_EQ(noErr, driver.RunScript("hover <Main> 'trak' 1\nsnapshot\n", &out, &error)) << error;
  EXPECT_NE(out.find("tag <Installs the program> bounds 110 210 130 310"), std::string::npos) << out;
  ASSERT_EQ(noErr, driver.RunScript("hover <Main> 150 100\nsnapshot\n", &out, &error)) << error;
  EXPECT_FALSE(GetCurrentHelpTag(&text, &hot));
  // The record still carries the string pointer released above, so its type has to change before
  // it is handed over again.
  help.content[kHMMinimumContentIndex].contentType = kHMNoContent;
  ASSERT_EQ(noErr, HMSetControlHelpContent(button, &help));
  EXPECT_EQ(GetControlHelpTextUTF8(button), "");
  // No control has the ID 9, so the script has to report an error instead of hovering somewhere
  // else.
  EXPECT_NE(noErr, driver.RunScript("hover <Main> 'trak' 9\n", &out, &error));
}

}  // namespace
