// A window's update region and the update events the classic calls and
// ModalDialog hand out for it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "IBCarbonRuntime.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"

namespace {

// Tests make windows, mark parts of them as needing an update, and then ask NextUpdate which
// window is due. Windows, event loop and toolkit definitions are global, so SetUp clears them
// before each test.
struct UpdateEvents : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ResetEventLoopForTesting();
    UseRealClock();
  }
  // The content is 200 high and 300 wide whatever `top` is, which is where the bounds 0 0 200 300
  // in the tests come from.
  static WindowRef NewWindow(SInt16 top = 100) {
    Rect r{top, 100, SInt16(top + 200), 400};
    WindowRef w = nullptr;
    EXPECT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &r, &w));
    return w;
  }
  // The window of the next update event, or null when the next event is none.
  static WindowRef NextUpdate() {
    EventRecord event{};
    // Taking an update event doesn't use it up: the window stays pending, and the same event comes
    // back until Update is called.
    if (!GetNextEvent(everyEvent, &event)) return nullptr;
    EXPECT_EQ(updateEvt, event.what);
    // For an update event the message field carries the window reference.
    return reinterpret_cast<WindowRef>(event.message);
  }
  // The pair is enough to clear the update region, even with nothing drawn between the two calls.
  static void Update(WindowRef w) {
    BeginUpdate(w);
    EndUpdate(w);
  }
};

TEST_F(UpdateEvents, AShownWindowGetsOneUpdateUntilItIsDone) {
  WindowRef w = NewWindow();
  EXPECT_EQ(nullptr, NextUpdate());  // not shown yet
  ShowWindow(w);
  Rect u;
  // The bounds are local to the content, so a window at global 100 100 300 400 reports 0 0 200
  // 300.
  ASSERT_EQ(noErr, GetWindowUpdateBounds(w, &u));
  EXPECT_EQ(0, u.top);
  EXPECT_EQ(0, u.left);
  EXPECT_EQ(200, u.bottom);
  EXPECT_EQ(300, u.right);
  // It comes again until the update is done.
  EXPECT_EQ(w, NextUpdate());
  EXPECT_EQ(w, NextUpdate());
  Update(w);
  EXPECT_FALSE(IsWindowUpdatePending(w));
  EXPECT_EQ(nullptr, NextUpdate());
  // With updates left out of the mask none is returned.
  InvalWindowRect(w, nullptr);
  EventRecord event{};
  // The update is still pending here, but the mask hides it, so the call returns false and fills
  // in a null event.
  EXPECT_FALSE(GetNextEvent(everyEvent & ~updateMask, &event));
  EXPECT_EQ(nullEvent, event.what);
}

TEST_F(UpdateEvents, InvalAndValidChangeTheRegionAfterAnUpdate) {
  WindowRef w = NewWindow();
  ShowWindow(w);
  // Showing the window marked all of it, so this leaves an empty region for the first case to
  // start from.
  Update(w);
  RgnHandle rgn = NewRgn();
  const Rect inside{20, 30, 40, 90};
  RectRgn(rgn, &inside);
  struct Case {
    const char* what;
    std::function<void()> change;
    bool pending;
    Rect bounds;
  };
  const Rect small{10, 10, 20, 20}, far{50, 100, 60, 120}, covering{0, 0, 100, 200}, partial{10, 10, 15, 15};
  const Rect outside{500, 500, 600, 600}, overhanging{150, 250, 400, 500};
  // GetWindowUpdateBounds gives the region's bounding box. {10, 10, 20, 20} and {50, 100, 60, 120}
  // together give {10, 10, 60, 120}, and the overhanging rectangle is cut at bottom 200 and right
  // 300. Validating only {10, 10, 15, 15} takes a corner out of `small`, which leaves an L shape
  // whose box is still `small`.
  const std::vector<Case> cases = {
      {"a rectangle", [&] { InvalWindowRect(w, &small); }, true, small},
      {"two rectangles make their union", [&] { InvalWindowRect(w, &small); InvalWindowRect(w, &far); }, true,
       Rect{10, 10, 60, 120}},
      {"a region", [&] { InvalWindowRgn(w, rgn); }, true, inside},
      {"a rectangle clipped to the content", [&] { InvalWindowRect(w, &overhanging); }, true,
       Rect{150, 250, 200, 300}},
      {"outside the content", [&] { InvalWindowRect(w, &outside); }, false, Rect{}},
      {"valid over all of it", [&] { InvalWindowRect(w, &small); ValidWindowRect(w, &covering); }, false, Rect{}},
      {"valid region over all of it", [&] { InvalWindowRect(w, &inside); ValidWindowRgn(w, rgn); }, false, Rect{}},
      {"valid over part of it", [&] { InvalWindowRect(w, &small); ValidWindowRect(w, &partial); }, true, small},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(c.pending, bool(IsWindowUpdatePending(w))) << c.what;
    Rect u;
    ASSERT_EQ(noErr, GetWindowUpdateBounds(w, &u));
    EXPECT_TRUE(u.top == c.bounds.top && u.left == c.bounds.left && u.bottom == c.bounds.bottom &&
                u.right == c.bounds.right)
        << c.what << ": " << u.top << " " << u.left << " " << u.bottom << " " << u.right;
    EXPECT_EQ(c.pending ? w : nullptr, NextUpdate()) << c.what;
    // Ends the case with an empty region, since otherwise its rectangle would be joined to the
    // next one's.
    Update(w);
    EXPECT_EQ(nullptr, NextUpdate()) << c.what;
  }
  // The cases refer to the region by reference, so it can go only after the last of them has run.
  DisposeRgn(rgn);
}

TEST_F(UpdateEvents, HiddenWindowsGetNoneAndTheFrontWindowComesFirst) {
  WindowRef back = NewWindow(100);
  WindowRef front = NewWindow(150);  // made last: in front
  WindowRef hidden = NewWindow(200);
  ShowWindow(back);
  ShowWindow(front);
  ShowWindow(hidden);
  HideWindow(hidden);
  // Placed in front while hidden, so its being passed over below is due to visibility and not to
  // its place in the order.
  BringToFront(hidden);
  EXPECT_EQ(front, NextUpdate());
  Update(front);
  EXPECT_EQ(back, NextUpdate());
  Update(back);
  EXPECT_EQ(nullptr, NextUpdate());
  // A hidden window keeps its region and gets its update when shown.
  EXPECT_TRUE(IsWindowUpdatePending(hidden));
  ShowWindow(hidden);
  EXPECT_EQ(hidden, NextUpdate());
  Update(hidden);
  // A disposed window's update goes with it.
  InvalWindowRect(back, nullptr);
  DisposeWindow(back);
  EXPECT_EQ(nullptr, NextUpdate());
}

TEST_F(UpdateEvents, AWindowWithTheStandardHandlerIsDrawnByTheToolkit) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("Test",
                                         "window <Main> class document bounds 100 50 300 450 title <Main>\n"
                                         "control button id 'main' 1 bounds 150 300 170 380 title <Go>\n"
                                         "end\n",
                                         nullptr));
  IBNibRef nib;
  ASSERT_EQ(noErr, CreateNibReference(CFSTR("Test"), &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Main"), &w));
  // The window outlives the nib reference it was made from.
  DisposeNibReference(nib);
  WindowAttributes attributes = 0;
  ASSERT_EQ(noErr, GetWindowAttributes(w, &attributes));
  EXPECT_NE(0u, attributes & kWindowStandardHandlerAttribute);
  ShowWindow(w);
  InvalWindowRect(w, nullptr);
  // Checked straight after the Inval with no event call between, so the drawing happens within the
  // Inval itself.
  EXPECT_FALSE(IsWindowUpdatePending(w));
  EXPECT_EQ(nullptr, NextUpdate());
}

TEST_F(UpdateEvents, OtherEventsComeFirstAndTimersRunBeforeAnUpdate) {
  int fired = 0;
  EventLoopTimerRef timer;
  // A delay of 0 makes the timer due at once, and an interval of 0 makes it fire only once, so
  // `fired` must be exactly 1. NextUpdate is the first call that gives it a chance to run.
  ASSERT_EQ(noErr, InstallEventLoopTimer(
                       GetMainEventLoop(), 0, 0,
                       [](EventLoopTimerRef, void* data) { ++*static_cast<int*>(data); }, &fired, &timer));
  WindowRef w = NewWindow();
  ShowWindow(w);
  EXPECT_EQ(w, NextUpdate());
  EXPECT_EQ(1, fired);  // the timer due at once ran before the update was handed out
  Update(w);
}

// Records the events the filter saw. The first key shows the document window
// and types a second key; the window's update ends the dialog with item 1,
// drawing the window first when `draws` is set.
struct FilterLog {
  std::vector<std::string> events;
  WindowRef doc = nullptr;
  UIDriver* driver = nullptr;
  bool draws = false;
};
// The filter's signature has no room for user data, so the current log reaches it through this
// pointer. It is set around ModalDialog and null the rest of the time.
FilterLog* gLog = nullptr;

// Returning true tells ModalDialog that the event is dealt with, but the dialog ends only once an
// item is set: both keys return true with `itemHit` untouched, and the run goes on to the window's
// update.
Boolean RecordingFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (event->what == keyDown) {
    // The low byte of a key event's message is the character.
    const char key = char(event->message & 0xFF);
    gLog->events.push_back(std::string("key ") + key);
    if (key == 'x') {
      // Showing the window makes its update pending before 'y' is pressed, so both are waiting
      // together and the log tells which is handed out first.
      ShowWindow(gLog->doc);
      gLog->driver->PressKey('y');
    }
    return true;
  }
  if (event->what == updateEvt) {
    WindowRef w = reinterpret_cast<WindowRef>(event->message);
    gLog->events.push_back(w == GetDialogWindow(dialog) ? "update dialog" : "update window");
    // False leaves the dialog's own update to ModalDialog, which has to end it.
    if (w != gLog->doc) return false;
    // When nothing is drawn the window's region stays marked, and ModalDialog has to clear it
    // after the filter returns. Otherwise the update would still be pending at the end.
    if (gLog->draws) {
      BeginUpdate(w);
      EndUpdate(w);
    }
    *itemHit = 1;
    return true;
  }
  return false;
}

TEST_F(UpdateEvents, ModalDialogHandsUpdatesToTheFilterAfterKeysAndEndsThoseLeft) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 500 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <OK> default\n"
                                             "end\n",
                                         nullptr));
  for (bool draws : {true, false}) {
    // Left hidden, so it has no update event until the filter shows it on the key 'x'.
    WindowRef doc = NewWindow();
    DialogRef d = GetNewDialog(500, nullptr, nullptr);
    ASSERT_NE(nullptr, d);
    ShowWindow(GetDialogWindow(d));
    // Shown, a dialog is drawn whole; an Inval gives it an update.
    EXPECT_FALSE(IsWindowUpdatePending(GetDialogWindow(d)));
    InvalWindowRect(GetDialogWindow(d), nullptr);
    UIDriver driver;
    FilterLog log;
    log.doc = doc;
    log.driver = &driver;
    log.draws = draws;
    gLog = &log;
    // Registered before ModalDialog, because that call doesn't return until the filter picks an
    // item.
    driver.When("*", [](UIDriver& dr) { dr.PressKey('x'); });
    DialogItemIndex hit = 0;
    ModalDialog(RecordingFilter, &hit);
    // `log` belongs to this pass of the loop, so the pointer mustn't outlive it.
    gLog = nullptr;
    EXPECT_EQ(1, hit) << draws;
    // The dialog's own update (left by the filter, ended by ModalDialog), the
    // driver's key, then the key typed with the window's update pending: the
    // key comes first.
    const std::vector<std::string> expected = {"update dialog", "key x", "key y", "update window"};
    EXPECT_EQ(expected, log.events) << draws;
    EXPECT_FALSE(IsWindowUpdatePending(doc)) << draws;
    EXPECT_FALSE(IsWindowUpdatePending(GetDialogWindow(d))) << draws;
    DisposeDialog(d);
    DisposeWindow(doc);
  }
}

TEST_F(UpdateEvents, DialogEventsAreTheDialogsOwnUpdatesAndSelectEndsThem) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 501 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <OK> default\n"
                                             "end\n",
                                         nullptr));
  WindowRef doc = NewWindow();
  // Gives a window that isn't a dialog a pending update, which DialogSelect must leave alone.
  ShowWindow(doc);
  DialogRef d = GetNewDialog(501, nullptr, nullptr);
  ShowWindow(GetDialogWindow(d));
  InvalWindowRect(GetDialogWindow(d), nullptr);
  EXPECT_TRUE(IsWindowUpdatePending(GetDialogWindow(d)));
  EventRecord update{updateEvt, reinterpret_cast<uintptr_t>(GetDialogWindow(d)), 0, {0, 0}, 0};
  EventRecord other{updateEvt, reinterpret_cast<uintptr_t>(doc), 0, {0, 0}, 0};
  // The message of a high-level event is an event class and not a window, so IsDialogEvent mustn't
  // take it for one.
  EventRecord high{kHighLevelEvent, FourCC("aevt"), 0, {0, 0}, 0};
  EXPECT_TRUE(IsDialogEvent(&update));
  EXPECT_FALSE(IsDialogEvent(&other));
  EXPECT_FALSE(IsDialogEvent(&high));
  DialogRef which = nullptr;
  // Starts at -1 so that the 0 expected below proves DialogSelect wrote to it.
  DialogItemIndex item = -1;
  // An update hits no item, so the result is false although the event was handled; `which` still
  // names the dialog.
  EXPECT_FALSE(DialogSelect(&update, &which, &item));
  EXPECT_EQ(d, which);
  EXPECT_EQ(0, item);
  EXPECT_FALSE(IsWindowUpdatePending(GetDialogWindow(d)));
  EXPECT_TRUE(IsWindowUpdatePending(doc));
  // Drawing the whole dialog leaves nothing of it to update.
  InvalWindowRect(GetDialogWindow(d), nullptr);
  DrawDialog(d);
  EXPECT_FALSE(IsWindowUpdatePending(GetDialogWindow(d)));
  DisposeDialog(d);
}

TEST_F(UpdateEvents, ErasingTheWholePortStartsTheDisplayListAgain) {
  WindowRef w = NewWindow();
  ShowWindow(w);
  // The drawing calls below name no window and go to the current port.
  SetPort(w);
  Rect port;
  GetPortBounds(w, &port);
  const Rect part{10, 10, 50, 50};
  size_t size = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // Covers the whole port, so it drops the earlier operations and adds none itself. Each pass is
    // then left with three: the string, the partial erase and the frame. If the list weren't
    // restarted, the second pass would hold more.
    EraseRect(&port);
    MoveTo(20, 20);
    // A Pascal string: the first byte, 8, is the length of "Folder A".
    const UInt8 name[] = {8, 'F', 'o', 'l', 'd', 'e', 'r', ' ', 'A'};
    DrawString(name);
    EraseRect(&part);  // erasing a part keeps what was drawn
    FrameRect(&part);
    const auto& ops = GetWindowDisplayList(w);
    if (pass == 0) size = ops.size();
    EXPECT_EQ(size, ops.size()) << "pass " << pass;
    ASSERT_EQ(3u, ops.size());
    EXPECT_EQ("Folder A", ops[0].text);
    EXPECT_EQ(DrawOp::kEraseRect, ops[1].kind);
  }
  // TearDown disposes the window, so it mustn't stay the current port.
  SetPort(nullptr);
}

}  // namespace
