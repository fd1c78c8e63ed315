// Resource windows and controls, hit-testing, dragging and tracking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "CFString.h"
#include "Menus.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "ResourceFile.h"
#include "Resources.h"
#include "RezCompiler.h"
#include "WindowResources.h"

namespace {

// Windows, menu bar, event queue, mouse samples and clock are global to the process. They are
// reset on both sides of a test, so that neither an earlier test nor this one leaks into the next.
struct HitTestingTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearMenuBarForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    // Leaves no current port that could still refer to a window just disposed of.
    SetPort(nullptr);
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    // Samples or a menu choice that a test queued but didn't use up would steer the next test's
    // tracking.
    PushMouseSamples({});
    SetNextMenuChoice(0, 0);
    ClearMenuBarForTesting();
    ResetEventLoopForTesting();
    UseRealClock();
  }
  // The rectangle is the content area; the title bar lies above it. The window is shown at once
  // because hidden windows aren't hit, and a window made later lies in front of earlier ones.
  WindowRef Make(Rect r, WindowAttributes a) {
    WindowRef w = nullptr;
    EXPECT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, a, &r, &w));
    ShowWindow(w);
    return w;
  }
};

TEST_F(HitTestingTest, FindWindowNamesEachPart) {
  WindowRef back = Make(Rect{100, 100, 300, 400}, kWindowCloseBoxAttribute | kWindowResizableAttribute);
  WindowRef front = Make(Rect{200, 300, 260, 500}, 0);
  struct Case {
    Point where;
    WindowPartCode part;
    WindowRef window;
  };
  // Points are given as vertical, horizontal. With the back window's left edge at 100, 110 is 10
  // into the title bar and hits the close box, while 125 is 25 in and drags. The point (190, 308)
  // is 8 from the front window's left edge, where a close box would begin if it had one.
  const Case cases[] = {
      {{10, 50}, inMenuBar, nullptr},
      {{90, 110}, inGoAway, back},    // close box: 8 to 20 from the title bar's left
      {{90, 125}, inDrag, back},
      {{150, 150}, inContent, back},
      {{295, 395}, inGrow, back},     // bottom-right 15 x 15
      {{190, 308}, inDrag, front},    // front window without a close box
      {{250, 350}, inContent, front}, // over the back window's content
      {{500, 900}, inDesk, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the menu bar and desktop cases prove that FindWindow stores
    // null.
    WindowRef w = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(c.part, FindWindow(c.where, &w)) << c.where.v << "," << c.where.h;
    EXPECT_EQ(c.window, w) << c.where.v << "," << c.where.h;
  }
  HideWindow(front);
  WindowRef w;
  // The same point gave the front window before; once that is hidden, the search falls through to
  // the one behind.
  EXPECT_EQ(inContent, FindWindow(Point{250, 350}, &w));
  EXPECT_EQ(back, w);
}

TEST_F(HitTestingTest, DragWindowFollowsTheMouseWithinItsBounds) {
  WindowRef w = Make(Rect{100, 100, 300, 400}, 0);
  // Samples are global positions with the button state; the one with false ends the drag. The
  // window moves by end minus start, (140 - 90, 260 - 150) = (50, 110), so its content goes from
  // (100, 100) to (150, 210).
  PushMouseSamples({{{90, 150}, true}, {{120, 200}, true}, {{140, 260}, false}});
  DragWindow(w, Point{90, 150}, nullptr);
  Rect r;
  (void)GetWindowBounds(w, kWindowContentRgn, &r);
  EXPECT_EQ(150, r.top);
  EXPECT_EQ(210, r.left);
  // Released beyond the limit: the end point is kept inside it.
  Rect limit{22, 0, 500, 600};
  PushMouseSamples({{{140, 160}, true}, {{900, 1000}, false}});
  DragWindow(w, Point{140, 160}, &limit);
  (void)GetWindowBounds(w, kWindowContentRgn, &r);
  // The bottom and right of the limit are exclusive, so the end point (900, 1000) becomes (499,
  // 599). Only the mouse is held inside the limit: the content moves to (509, 649), which lies
  // beyond it.
  EXPECT_EQ(150 + 499 - 140, r.top);
  EXPECT_EQ(210 + 599 - 160, r.left);
}

TEST_F(HitTestingTest, TrackControlAnswersWhereTheButtonIsReleased) {
  WindowRef w = Make(Rect{100, 100, 300, 400}, 0);
  ControlRef button;
  Rect b{10, 10, 30, 90};
  ASSERT_EQ(noErr, CreatePushButtonControl(w, &b, CFSTR("Go"), &button));
  int actions = 0;
  // A lambda passed as a plain function pointer can't capture, so the action reaches the local
  // counter through a static pointer.
  static int* gActions;
  gActions = &actions;
  auto action = [](ControlRef, ControlPartCode) { ++*gActions; };
  struct Case {
    std::vector<MouseSample> samples;  // global
    ControlPartCode part;
  };
  // Samples are global while TrackControl starts from a point in the window: with the content at
  // (100, 100), the sample (115, 120) is the local point (15, 20). The position at release decides
  // the result, even when an earlier sample lay outside.
  const Case cases[] = {
      {{{{115, 120}, true}, {{125, 150}, false}}, kControlButtonPart},   // released inside
      {{{{115, 120}, true}, {{200, 300}, false}}, kControlNoPart},       // dragged out
      {{{{200, 300}, true}, {{115, 120}, false}}, kControlButtonPart},   // and back in
  };
  for (const Case& c : cases) {
    PushMouseSamples(c.samples);
    EXPECT_EQ(c.part, TrackControl(button, Point{15, 20}, action));
    // The highlight shown during tracking has to be gone, whichever way the tracking ended.
    EXPECT_EQ(kControlNoPart, GetControlHilite(button));
  }
  // More than three calls over three tracks: the action repeats while the button is held, rather
  // than running once per click.
  EXPECT_GT(actions, 3);
  ControlRef found;
  EXPECT_EQ(kControlButtonPart, FindControl(Point{15, 20}, w, &found));
  EXPECT_EQ(button, found);
  DisableControl(button);
  // A disabled control is still reported as the one under the point, but with no part, so callers
  // must test the part and not just the control.
  EXPECT_EQ(kControlNoPart, FindControl(Point{15, 20}, w, &found));
  EXPECT_EQ(button, found);
  PushMouseSamples({{{115, 120}, false}});
  EXPECT_EQ(kControlNoPart, TrackControl(button, Point{15, 20}, nullptr));
}

// A vertical bar 200 long and 16 thick: arrows of 16 at each end, a thumb of
// 16 travelling 152 pixels over the values 0 to 90.
TEST_F(HitTestingTest, AScrollBarNamesItsPartsAndTracksThemLive) {
  WindowRef w = Make(Rect{100, 100, 300, 400}, 0);
  ControlRef bar;
  const Rect b{0, 200, 200, 216};
  ASSERT_EQ(noErr, CreateControl(w, &b, kControlKindScrollBar, nullptr, 0, 0, 90, &bar));
  struct PartCase {
    SInt32 value;
    SInt16 v;
    ControlPartCode part;
  };
  // The thumb begins at 16 + value * 152 / 90 and is 16 long: 16 to 32 for value 0, 92 to 108 for
  // 45 and 168 to 184 for 90. Hence position 100 is page down, thumb or page up depending on the
  // value alone.
  const PartCase parts[] = {
      {0, 5, kControlUpButtonPart},    {0, 195, kControlDownButtonPart}, {0, 20, kControlIndicatorPart},
      {0, 100, kControlPageDownPart},  {90, 100, kControlPageUpPart},    {90, 170, kControlIndicatorPart},
      {45, 100, kControlIndicatorPart}, {45, 80, kControlPageUpPart},     {45, 110, kControlPageDownPart},
  };
  for (const PartCase& c : parts) {
    SCOPED_TRACE(c.v);
    SetControl32BitValue(bar, c.value);
    EXPECT_EQ(c.part, TestControl(bar, Point{c.v, 208}));
    ControlRef found = nullptr;
    EXPECT_EQ(c.part, FindControl(Point{c.v, 208}, w, &found));
    EXPECT_EQ(bar, found);
  }
  // The bar spans 200 to 216 horizontally, so 230 misses it at any height.
  EXPECT_EQ(kControlNoPart, TestControl(bar, Point{100, 230}));

  // Each action moves the bar as a list would: a row per arrow, 30 per page.
  static std::vector<std::pair<ControlPartCode, SInt32>>* gSeen;
  std::vector<std::pair<ControlPartCode, SInt32>> seen;
  gSeen = &seen;
  // For the thumb the step is 0, since tracking has set the value already and the action only
  // records it. Steps beyond the range rely on the control to limit its value.
  auto action = [](ControlRef c, ControlPartCode part) {
    const SInt32 step = part == kControlUpButtonPart ? -1 : part == kControlDownButtonPart ? 1
                        : part == kControlPageUpPart ? -30 : part == kControlPageDownPart ? 30 : 0;
    SetControl32BitValue(c, GetControl32BitValue(c) + step);
    gSeen->emplace_back(part, GetControl32BitValue(c));
  };
  // The down arrow held: it acts at once and for each position over it while
  // held, not while the mouse is away from it nor when it is released.
  SetControl32BitValue(bar, 10);
  // Global 290 is 190 in the window, inside the down arrow's 184 to 200. Three held samples lie
  // over it, which takes the value from 10 to 13.
  PushMouseSamples({{{290, 308}, true}, {{290, 308}, true}, {{150, 350}, true}, {{290, 308}, true},
                    {{290, 308}, false}});
  EXPECT_EQ(kControlDownButtonPart, TrackControl(bar, Point{190, 208}, action));
  EXPECT_EQ(13, GetControl32BitValue(bar));
  EXPECT_EQ(3u, seen.size());
  // A quick click acts once.
  seen.clear();
  // The only sample is the release, yet the action must run once: 13 becomes 12.
  PushMouseSamples({{{105, 308}, false}});
  EXPECT_EQ(kControlUpButtonPart, TrackControl(bar, Point{5, 208}, action));
  EXPECT_EQ(12, GetControl32BitValue(bar));
  EXPECT_EQ(1u, seen.size());
  // The track held below the thumb pages until the thumb reaches the mouse.
  seen.clear();
  SetControl32BitValue(bar, 0);
  // The mouse stays at 100 in the window. At value 30 the thumb covers about 67 to 83, still above
  // it; at 60 it starts near 117 and has passed it. Paging stops there instead of turning back, so
  // the third held sample adds nothing.
  PushMouseSamples({{{200, 308}, true}, {{200, 308}, true}, {{200, 308}, true}, {{200, 308}, false}});
  EXPECT_EQ(kControlPageDownPart, TrackControl(bar, Point{100, 208}, action));
  EXPECT_EQ(60, GetControl32BitValue(bar));
  EXPECT_EQ(2u, seen.size());
  // The thumb follows the mouse and the action runs after each change, past
  // the end of the track the value stays at the maximum.
  seen.clear();
  SetControl32BitValue(bar, 0);
  // The press is at 20 in the window. The first sample is there too and changes nothing; 76
  // further is half of the 152 travel, value 45; the repeated sample is silent. The release at 190
  // is past the end and gives 90, so unlike for an arrow, the release counts.
  PushMouseSamples({{{120, 308}, true}, {{196, 308}, true}, {{196, 308}, true}, {{290, 308}, false}});
  EXPECT_EQ(kControlIndicatorPart, TrackControl(bar, Point{20, 208}, action));
  const std::vector<std::pair<ControlPartCode, SInt32>> live = {{kControlIndicatorPart, 45},
                                                                {kControlIndicatorPart, 90}};
  EXPECT_EQ(live, seen);
  EXPECT_EQ(90, GetControl32BitValue(bar));
  EXPECT_EQ(kControlNoPart, GetControlHilite(bar));
  // Nothing to scroll: no thumb, the track answers as a whole.
  SetControl32BitMaximum(bar, 0);
  // With minimum and maximum both 0 there is no page above or below, so even a point at mid-track
  // names the indicator.
  EXPECT_EQ(kControlIndicatorPart, TestControl(bar, Point{100, 208}));
  EXPECT_EQ(kControlUpButtonPart, TestControl(bar, Point{5, 208}));
}

TEST_F(HitTestingTest, MenuSelectTakesThePendingChoiceOnce) {
  Str255 title = {4, 'F', 'i', 'l', 'e'};
  MenuRef file = NewMenu(129, title);
  InsertMenu(file, 0);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "Open", FourCC("open")));
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "Close", FourCC("clos")));
  EXPECT_EQ(0, MenuSelect(Point{10, 10}));  // nothing chosen
  SetNextMenuChoice(129, 2);
  // The result packs the menu ID into the high 16 bits and the item number, counted from 1, into
  // the low ones.
  EXPECT_EQ((129 << 16) | 2, MenuSelect(Point{10, 10}));
  EXPECT_EQ(0, MenuSelect(Point{10, 10}));  // used up
  DisableMenuItem(file, 2);
  SetNextMenuChoice(129, 2);
  // A disabled item can't be chosen, even when it is the pending choice.
  EXPECT_EQ(0, MenuSelect(Point{10, 10}));

  MenuRef popup = NewMenu(300, title);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(popup, "Folder", 0));
  SetNextMenuChoice(300, 1);
  // A mismatch answers 0 but leaves the choice pending, so the next call with the right menu still
  // gets it.
  EXPECT_EQ(0, PopUpMenuSelect(file, 50, 60, 1));  // another menu: not its choice
  EXPECT_EQ((300 << 16) | 1, PopUpMenuSelect(popup, 50, 60, 1));
  Point at;
  SInt16 item;
  GetLastPopUpMenuPlace(&at, &item);
  // The place is passed as top then left, so 50 comes back as v and 60 as h.
  EXPECT_EQ(50, at.v);
  EXPECT_EQ(60, at.h);
  EXPECT_EQ(1, item);
  // This menu was never inserted into the menu bar, so it is disposed of here rather than left to
  // the clearing in TearDown.
  DisposeMenu(popup);
}

TEST_F(HitTestingTest, WindowsAndControlsFromResources) {
  // A window lists its bounds, definition number, visible flag, close box flag, reference value
  // and title. A control lists its bounds, value, visible flag, maximum, minimum, definition
  // number, reference value and title. Maximum comes before minimum, so control 129 runs from 0 to
  // 100.
  const char* defs =
      "resource 'WIND' 1 { int16 100 int16 50 int16 300 int16 450 int16 0 int16 1 int16 1 int32 77 "
      "pstring \"Scan\" int16 0 }\n"
      "resource 'WIND' 2 { int16 100 int16 50 int16 300 }\n"  // short
      "resource 'CNTL' 128 { int16 10 int16 10 int16 30 int16 200 int16 1 int16 1 int16 1 int16 0 "
      "int16 1 int32 5 pstring \"Verify\" }\n"
      "resource 'CNTL' 129 { int16 40 int16 10 int16 60 int16 200 int16 30 int16 0 int16 100 int16 0 "
      "int16 80 int32 0 pstring \"\" }\n";
  ResourceFileImage image;
  std::string message;
  ASSERT_EQ(noErr, CompileResourceDefinitions(defs, "test", &image, &message)) << message;
  // An array and not a pointer to a literal, because mkstemp writes the generated name into it.
  char path[] = "/tmp/toolkit-wind-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::vector<UInt8> bytes;
  ASSERT_EQ(noErr, SerializeResourceFile(image, &bytes));
  ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
  close(fd);
  // GetNewCWindow and GetNewControl look in the open resource file, so this has to come before
  // them.
  ASSERT_EQ(noErr, OpenApplicationResources(path));

  // The value -1 for the window behind asks for a place in front of all others.
  WindowRef w = GetNewCWindow(1, nullptr, reinterpret_cast<WindowRef>(-1));
  ASSERT_NE(nullptr, w);
  Rect r;
  (void)GetWindowBounds(w, kWindowContentRgn, &r);
  EXPECT_EQ((std::vector<SInt16>{100, 50, 300, 450}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  EXPECT_EQ("Scan", GetWindowTitleUTF8(w));
  EXPECT_EQ(77, GetWRefCon(w));
  EXPECT_TRUE(IsWindowVisible(w));
  WindowAttributes a;
  (void)GetWindowAttributes(w, &a);
  // Definition number 0 makes the window resizable; the close box comes from its own flag in the
  // resource.
  EXPECT_EQ(kWindowCloseBoxAttribute | kWindowResizableAttribute, a);
  EXPECT_EQ(nullptr, GetNewCWindow(2, nullptr, nullptr));   // short resource
  EXPECT_EQ(nullptr, GetNewCWindow(99, nullptr, nullptr));  // none

  ControlRef box = GetNewControl(128, w), bar = GetNewControl(129, w);
  ASSERT_NE(nullptr, box);
  ASSERT_NE(nullptr, bar);
  // The definition number selects the kind: 1 gives a check box, 80 a progress bar.
  EXPECT_EQ(kControlKindCheckBox, GetControlModelKind(box));
  EXPECT_EQ(1, GetControl32BitValue(box));
  EXPECT_EQ("Verify", GetControlTextUTF8(box));
  EXPECT_EQ(5, GetControlReference(box));
  EXPECT_EQ(kControlKindProgressBar, GetControlModelKind(bar));
  EXPECT_EQ(30, GetControl32BitValue(bar));
  EXPECT_EQ(100, GetControl32BitMaximum(bar));
  EXPECT_FALSE(IsControlVisible(bar));
  EXPECT_EQ(nullptr, GetNewControl(130, w));

  // The caller owns this reference and gives it up right after the button is made. The data read
  // below still names the icon, so the button can't depend on the caller's reference.
  IconRef help;
  ASSERT_EQ(noErr, GetIconRef(kOnSystemDisk, kSystemIconsCreator, kHelpIcon, &help));
  ControlButtonContentInfo content{kControlContentIconRef, help};
  ControlRef round;
  Rect rb{70, 10, 90, 30};
  ASSERT_EQ(noErr, CreateRoundButtonControl(w, &rb, kControlRoundButtonNormalSize, &content, &round));
  (void)ReleaseIconRef(help);
  UInt8 data[10];
  Size n = 0;
  ASSERT_EQ(noErr, GetControlData(round, 0, kControlContentTag, sizeof data, data, &n));
  // Two bytes of content type, then the icon's type ahead of its creator, each with the high byte
  // first. Comparing bytes pins this layout whatever the byte order of the host.
  const UInt8 expected[10] = {0, 132, 'h', 'e', 'l', 'p', 'm', 'a', 'c', 's'};
  EXPECT_EQ(0, memcmp(expected, data, sizeof data));
  ControlRef text;
  ASSERT_EQ(noErr, CreateStaticTextControl(w, &rb, CFSTR("Ready"), nullptr, &text));
  EXPECT_EQ("Ready", GetControlTextUTF8(text));

  // The file is closed before its path is removed, so no temporary file or open resource file
  // remains for other tests.
  CloseResFile(ApplicationResFile());
  unlink(path);
}

}  // namespace
