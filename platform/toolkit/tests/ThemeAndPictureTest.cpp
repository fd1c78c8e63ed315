// Theme drawing, help tags, font names, copies and region insets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Appearance.h"
#include "Controls.h"
#include "CFString.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "UIDriver.h"

namespace {

// The window is the current port during each test, since drawing calls such as FrameRect name no
// window. The help tag isn't tied to the window, so TearDown hides it separately; the result is
// ignored because most tests show none.
struct ThemeAndPictureTest : ::testing::Test {
  WindowRef window = nullptr;
  void SetUp() override {
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &window));
    SetPort(window);
  }
  void TearDown() override {
    SetPort(nullptr);
    DisposeWindow(window);
    (void)HMHideTag();
  }
};

TEST_F(ThemeAndPictureTest, HelpTagIsShownThenHidden) {
  CFStringRef s = CFStringCreateWithCString(nullptr, "Sync now", kCFStringEncodingUTF8);
  // Of the two contents the first is the text of the tag; the second is left out, which is
  // allowed.
  HMHelpContentRec rec{0, Rect{10, 20, 30, 120}, 0, {{kHMCFStringContent, s}, {kHMNoContent, nullptr}}};
  ASSERT_EQ(noErr, HMDisplayTag(&rec));
  // Released while the tag is still up: the text read back below shows that the tag doesn't depend
  // on the caller's reference.
  CFRelease(s);
  std::string text;
  Rect hot{};
  ASSERT_TRUE(GetCurrentHelpTag(&text, &hot));
  EXPECT_EQ("Sync now", text);
  EXPECT_EQ(120, hot.right);
  EXPECT_NE(std::string::npos, UIDriver::Snapshot().find("tag <Sync now>"));
  EXPECT_EQ(noErr, HMHideTag());
  EXPECT_FALSE(GetCurrentHelpTag(&text, &hot));
  // Without a first content there is nothing to show, and the call is refused.
  HMHelpContentRec empty{0, Rect{}, 0, {{kHMNoContent, nullptr}, {kHMNoContent, nullptr}}};
  EXPECT_EQ(paramErr, HMDisplayTag(&empty));
  EXPECT_EQ(paramErr, HMDisplayTag(nullptr));
}

TEST(DoubleClickTime, IsThirtyTicks) { EXPECT_EQ(30u, GetDblTime()); }

// Names match whole and by case: "monaco" and "Lucida" are both unknown, though each is close to a
// known name.
TEST(FontFamilyByName, KnownNamesHaveFixedIDsOthersAreInvalid) {
  struct Case {
    const char* name;
    bool known;
  } cases[] = {{"Lucida Grande", true}, {"Monaco", true},   {"Geneva", true}, {"Helvetica", true},
               {"Times", true},         {"Courier", true},  {"monaco", false}, {"Lucida", false},
               {"", false}};
  std::vector<FMFontFamily> seen;
  for (const Case& c : cases) {
    Str255 p;
    // Builds a Pascal string, a length byte followed by the letters. The empty name becomes a lone
    // zero.
    p[0] = UInt8(strlen(c.name));
    memcpy(p + 1, c.name, p[0]);
    FMFontFamily f = FMGetFontFamilyFromName(p);
    if (!c.known) {
      EXPECT_EQ(kInvalidFontFamily, f) << c.name;
      continue;
    }
    EXPECT_NE(kInvalidFontFamily, f) << c.name;
    // A second lookup has to give the same ID as the first.
    EXPECT_EQ(f, FMGetFontFamilyFromName(p)) << c.name;
    for (FMFontFamily other : seen) EXPECT_NE(other, f) << c.name;  // every family its own ID
    seen.push_back(f);
  }
}

// Each inset moves both opposite edges. With dh 2 and dv 3 the rectangle 10, 10, 40, 60 becomes
// 13, 12, 37, 58, and negative values grow it. The region is 50 wide and 30 high, so dh 25 or dv
// 15 takes exactly its full width or height and leaves it empty.
TEST(InsetRegion, ShrinksGrowsAndEmpties) {
  struct Case {
    SInt16 dh, dv;
    bool empty;
    Rect bounds;
  } cases[] = {{2, 3, false, Rect{13, 12, 37, 58}},
               {-1, -1, false, Rect{9, 9, 41, 61}},
               {25, 0, true, Rect{}},
               {0, 15, true, Rect{}}};
  for (const Case& c : cases) {
    RgnHandle rgn = NewRgn();
    Rect r{10, 10, 40, 60};
    RectRgn(rgn, &r);
    InsetRgn(rgn, c.dh, c.dv);
    Rect b{};
    GetRegionBounds(rgn, &b);
    Point inside{SInt16(c.bounds.top), SInt16(c.bounds.left)};
    if (c.empty) {
      // The point is the middle of the original rectangle, the last place an inset would reach.
      EXPECT_FALSE(PtInRgn(Point{25, 35}, rgn)) << c.dh << "," << c.dv;
    } else {
      EXPECT_EQ(c.bounds.top, b.top);
      EXPECT_EQ(c.bounds.left, b.left);
      EXPECT_EQ(c.bounds.bottom, b.bottom);
      EXPECT_EQ(c.bounds.right, b.right);
      // The top left corner belongs to the region.
      EXPECT_TRUE(PtInRgn(inside, rgn));
    }
    DisposeRgn(rgn);
  }
}

TEST_F(ThemeAndPictureTest, DrawingCallsAreRecordedInTheDisplayList) {
  ClearWindowDisplayList(window);
  Rect tri{5, 5, 17, 17};
  ThemeButtonDrawInfo info{kThemeStatePressed, kThemeDisclosureDown, 0};
  ASSERT_EQ(noErr, DrawThemeButton(&tri, kThemeDisclosureButton, &info, nullptr, nullptr, nullptr, 0));
  Rect src{0, 0, 10, 10}, dst{20, 20, 30, 30};
  // The bitmaps may be null, as the display list records just the two rectangles: the source in
  // the text of the entry, the destination as its rectangle.
  CopyBits(nullptr, nullptr, &src, &dst, 0, nullptr);
  ASSERT_EQ(noErr, SetThemeWindowBackground(window, kThemeBrushDialogBackgroundActive, true));
  // The two refused calls must record nothing, or the count of three below would not hold.
  EXPECT_EQ(paramErr, DrawThemeButton(nullptr, kThemePushButton, &info, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(paramErr, SetThemeWindowBackground(nullptr, kThemeBrushDialogBackgroundActive, true));

  const std::vector<DrawOp>& ops = GetWindowDisplayList(window);
  ASSERT_EQ(3u, ops.size());
  EXPECT_EQ(DrawOp::kThemeButton, ops[0].kind);
  EXPECT_EQ(kThemeDisclosureButton, ops[0].resourceID);
  // The text holds the state and value from the draw info, so a test can tell a pressed, opened
  // triangle from others.
  EXPECT_EQ("state 2 value 1", ops[0].text);
  EXPECT_EQ(17, ops[0].rect.right);
  EXPECT_EQ(DrawOp::kCopyBits, ops[1].kind);
  EXPECT_EQ("copy 0,0,10,10", ops[1].text);
  EXPECT_EQ(30, ops[1].rect.bottom);
  EXPECT_EQ(DrawOp::kBackground, ops[2].kind);
  EXPECT_EQ(kThemeBrushDialogBackgroundActive, ops[2].resourceID);
}

TEST_F(ThemeAndPictureTest, TruncationCutsAtTheEndOrTheMiddleWithAnEllipsis) {
  TextSize(12);  // 6 pixels a unit
  // The limit is in pixels, and the ellipsis counts as one unit of 6. A limit of 53 has room for 8
  // units, so 7 letters and the ellipsis remain. Cutting in the middle at 48 also keeps 7 letters,
  // and the odd one goes to the front: "Docu" and "nts". At 3 not even the ellipsis fits, yet it
  // is what remains.
  struct Case {
    const char* text;
    SInt16 limit;
    TruncCode where;
    bool truncated;
    const char* result;
  } cases[] = {{"Documents", 54, truncEnd, false, "Documents"},      // exactly fits
               {"Documents", 53, truncEnd, true, "Documen\u2026"},   // 8 units of 6 = 48
               {"Documents", 48, truncMiddle, true, "Docu\u2026nts"},
               {"Documents", 30, truncMiddle, true, "Do\u2026ts"},
               {"Documents", 3, truncEnd, true, "\u2026"},
               {"", 0, truncEnd, false, ""}};
  for (const Case& c : cases) {
    CFMutableStringRef s = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(s, c.text, kCFStringEncodingUTF8);
    // Starts as the opposite of the expected answer, so a call that fails to set it is noticed.
    Boolean truncated = !c.truncated;
    ASSERT_EQ(noErr, TruncateThemeText(s, kThemeSystemFont, kThemeStateActive, c.limit, c.where, &truncated));
    EXPECT_EQ(c.truncated, bool(truncated)) << c.text << " " << c.limit;
    char buf[64];
    ASSERT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_STREQ(c.result, buf) << c.text << " " << c.limit;
    CFRelease(s);
  }
}

TEST_F(ThemeAndPictureTest, MouseTrackingFollowsTheDriversSamplesThenTimesOut) {
  // The samples are in screen coordinates, each with the state of the button, and are used up in
  // order by the tracking calls below.
  PushMouseSamples({{Point{150, 150}, true}, {Point{160, 170}, true}, {Point{165, 180}, false}});
  Point pt{0, 0};
  MouseTrackingResult result = 0;
  ASSERT_EQ(noErr, TrackMouseLocationWithOptions(window, 0, kEventDurationForever, &pt, nullptr, &result));
  // The first call reports the second sample, a move with the button still down, and not the first
  // at (150, 150).
  EXPECT_EQ(kMouseTrackingMouseDragged, result);
  EXPECT_EQ(60, pt.v);  // local to the window at (100, 100)
  EXPECT_EQ(70, pt.h);
  ASSERT_EQ(noErr, TrackMouseLocationWithOptions(window, 0, kEventDurationForever, &pt, nullptr, &result));
  // The third sample has the button up, which turns the result into a release.
  EXPECT_EQ(kMouseTrackingMouseReleased, result);
  EXPECT_EQ(80, pt.h);
  // No samples are left, so the wait of 0.1 seconds runs out and the point keeps its last place.
  ASSERT_EQ(noErr, TrackMouseLocationWithOptions(window, 0, 0.1, &pt, nullptr, &result));
  EXPECT_EQ(kMouseTrackingTimedOut, result);
  EXPECT_EQ(80, pt.h);
}

TEST_F(ThemeAndPictureTest, WhatIsDrawnWhileAPictureIsOpenGoesIntoItAndComesBackWhereItIsDrawn) {
  ClearWindowDisplayList(window);
  SetPort(window);
  const Rect frame{40, 90, 72, 122};
  // From here to ClosePicture, drawing in the current port is collected in the picture.
  PicHandle pic = OpenPicture(&frame);
  ASSERT_NE(nullptr, pic);
  // The larger rectangle reaches far beyond both the frame and the window.
  const Rect box{40, 90, 72, 122}, whole{-100, -100, 1000, 1000};
  FrameRect(&box);
  // MoveTo takes the horizontal position first, unlike the rectangles and points here, which start
  // with the vertical one.
  MoveTo(95, 60);
  const UInt8 label[] = {4, 'f', 'l', 'd', 'r'};
  DrawString(label);
  EraseRect(&whole);  // erasing inside the picture leaves the window alone
  ClosePicture();
  // Nothing reached the window while the picture was open.
  EXPECT_TRUE(GetWindowDisplayList(window).empty());
  FrameRect(&box);  // closed: drawing reaches the window again
  ASSERT_EQ(1u, GetWindowDisplayList(window).size());
  ClearWindowDisplayList(window);
  // Drawn twice, 10 pixels lower and 5 to the right: the same each time.
  const Rect dst{50, 95, 82, 127};
  for (int pass = 0; pass < 2; ++pass) {
    DrawPicture(pic, &dst);
    const std::vector<DrawOp>& ops = GetWindowDisplayList(window);
    // Each drawing adds four entries: one for the picture itself, then the frame, the text and the
    // erase it holds. The count of 8 on the second pass also shows that an erase played back
    // doesn't empty the list.
    ASSERT_EQ(size_t(4 * (pass + 1)), ops.size());
    // Taken afresh on each pass, because the list may move in memory as it grows.
    const DrawOp* first = &ops[size_t(4 * pass)];
    EXPECT_EQ(DrawOp::kPicture, first[0].kind);
    EXPECT_EQ(DrawOp::kFrameRect, first[1].kind);
    // The frame was recorded at 40, 90 and the picture is drawn at 50, 95, so what it holds moves
    // by the same distance.
    EXPECT_EQ(50, first[1].rect.top);
    EXPECT_EQ(95, first[1].rect.left);
    EXPECT_EQ(82, first[1].rect.bottom);
    EXPECT_EQ(DrawOp::kText, first[2].kind);
    EXPECT_EQ("fldr", first[2].text);
    EXPECT_EQ(DrawOp::kEraseRect, first[3].kind);
  }
  KillPicture(pic);
  SetPort(nullptr);
}

TEST_F(ThemeAndPictureTest, PictureRecordsItsFrameAndDrawsWhereAsked) {
  Rect frame{-3, 4, 40, 300};  // a negative edge tests the signed big-endian fields
  PicHandle pic = OpenPicture(&frame);
  ASSERT_NE(nullptr, pic);
  ClosePicture();
  Rect got{};
  ASSERT_TRUE(GetPictureFrame(pic, &got));
  EXPECT_EQ(-3, got.top);
  EXPECT_EQ(4, got.left);
  EXPECT_EQ(40, got.bottom);
  EXPECT_EQ(300, got.right);
  ClearWindowDisplayList(window);
  Rect dst{10, 10, 50, 60};
  DrawPicture(pic, &dst);
  // Four bytes can't hold a picture's header, whose size field and frame rectangle take 10.
  Handle tooShort = NewHandle(4);
  DrawPicture(reinterpret_cast<PicHandle>(tooShort), &dst);  // not a picture: nothing drawn
  EXPECT_FALSE(GetPictureFrame(reinterpret_cast<PicHandle>(tooShort), &got));
  DisposeHandle(tooShort);
  const std::vector<DrawOp>& ops = GetWindowDisplayList(window);
  // The picture holds no drawing, so the entry for the picture itself is the one expected.
  ASSERT_EQ(1u, ops.size());
  EXPECT_EQ(DrawOp::kPicture, ops[0].kind);
  EXPECT_EQ(0, ops[0].resourceID);  // not a resource
  EXPECT_EQ(60, ops[0].rect.right);
  KillPicture(pic);
}

// Moving a control must change its owner and both windows' lists together: the new window then
// holds the parent and the child, and the old one nothing. Disposing the old window may then not
// take the child with it. A control can't become its own subview.
TEST_F(ThemeAndPictureTest, SubviewMovesAControlIntoTheParentsWindow) {
  Rect r{50, 50, 150, 250};
  WindowRef pane = nullptr;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &pane));
  Rect b{5, 5, 25, 85};
  ControlRef child = nullptr, parent = nullptr;
  ASSERT_EQ(noErr, CreateControl(pane, &b, kControlKindUserPane, nullptr, 0, 0, 0, &child));
  ASSERT_EQ(noErr, CreateControl(window, &b, kControlKindUserPane, nullptr, 0, 0, 0, &parent));
  ASSERT_EQ(noErr, HIViewAddSubview(parent, child));
  EXPECT_EQ(window, GetControlOwner(child));
  EXPECT_EQ(2u, GetWindowControls(window).size());
  EXPECT_TRUE(GetWindowControls(pane).empty());
  DisposeWindow(pane);  // the moved control lives on with its new window
  EXPECT_EQ(window, GetControlOwner(child));
  EXPECT_EQ(paramErr, HIViewAddSubview(parent, parent));
  EXPECT_EQ(paramErr, HIViewAddSubview(parent, nullptr));
}

TEST_F(ThemeAndPictureTest, AMovedControlSendsItsCommandsToItsNewWindow) {
  Rect r{50, 50, 150, 250};
  WindowRef pane = nullptr;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &pane));
  Rect b{5, 5, 25, 85};
  ControlRef child = nullptr, parent = nullptr;
  ASSERT_EQ(noErr, CreateControl(pane, &b, kControlKindPushButton, nullptr, 0, 0, 0, &child));
  ASSERT_EQ(noErr, SetControlCommandID(child, FourCC("movd")));
  ASSERT_EQ(noErr, CreateControl(window, &b, kControlKindUserPane, nullptr, 0, 0, 0, &parent));
  ASSERT_EQ(noErr, HIViewAddSubview(parent, child));
  // With the old window gone, the command can't be received through it by mistake.
  DisposeWindow(pane);
  // Static because the handler is passed as a plain function pointer and so can't capture a local
  // variable. The assignment after it resets the value if the test runs more than once in the same
  // process.
  static UInt32 received = 0;
  received = 0;
  const EventTypeSpec commands[] = {{kEventClassCommand, kEventProcessCommand}};
  auto handler = [](EventHandlerCallRef, EventRef event, void*) -> OSStatus {
    // Zeroed first, so a missing parameter gives the command 0 and fails the comparison at the
    // end.
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                            &command);
    received = command.commandID;
    return noErr;
  };
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(window), handler, 1, commands, nullptr, nullptr));
  ShowWindow(window);
  // ClickControl returns the part that was hit; no part would mean that the click had no effect.
  EXPECT_NE(kControlNoPart, ClickControl(child));
  EXPECT_EQ(FourCC("movd"), received);
}

// The texts of the window's drawing, in the order drawn.
std::vector<std::string> DrawnTexts(WindowRef w) {
  std::vector<std::string> out;
  for (const DrawOp& op : GetWindowDisplayList(w))
    if (op.kind == DrawOp::kText) out.push_back(op.text);
  return out;
}

// Compares whole texts, so "minute" would not be found in a drawn "minutes".
bool Drawn(WindowRef w, const std::string& text) {
  const std::vector<std::string> texts = DrawnTexts(w);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A page of controls moved into a shown window, the texts and controls
// there before hidden: the window's drawing holds the new page's titles and
// texts, and none of the hidden ones.
TEST_F(ThemeAndPictureTest, ControlsMovedInShownAndHiddenChangeTheWindowsDrawing) {
  Rect box{10, 10, 26, 200};
  ControlRef label = nullptr, parent = nullptr;
  ASSERT_EQ(noErr, CreateControl(window, &box, kControlKindStaticText, nullptr, 0, 0, 0, &label));
  SetControlTextUTF8(label, "First page");
  ASSERT_EQ(noErr, CreateControl(window, &box, kControlKindUserPane, nullptr, 0, 0, 0, &parent));
  ShowWindow(window);
  ASSERT_TRUE(Drawn(window, "First page"));
  HideControl(label);
  // No redraw is asked for: hiding the control must take its text out of the window's drawing by
  // itself.
  EXPECT_FALSE(Drawn(window, "First page"));
  Rect r{50, 50, 150, 250};
  WindowRef page = nullptr;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &page));
  ControlRef other = nullptr, check = nullptr;
  ASSERT_EQ(noErr, CreateControl(page, &box, kControlKindStaticText, nullptr, 0, 0, 0, &other));
  SetControlTextUTF8(other, "Second page");
  Rect checkBox{40, 10, 58, 200};
  ASSERT_EQ(noErr, CreateControl(page, &checkBox, kControlKindCheckBox, nullptr, 0, 0, 0, &check));
  CFStringRef title = CFStringCreateWithCString(nullptr, "Beep", kCFStringEncodingUTF8);
  ASSERT_EQ(noErr, SetControlTitleWithCFString(check, title));
  CFRelease(title);
  // The controls are moved in the order their texts are expected below, the static text before the
  // check box.
  ASSERT_EQ(noErr, HIViewAddSubview(parent, other));
  ASSERT_EQ(noErr, HIViewAddSubview(parent, check));
  DisposeWindow(page);
  EXPECT_EQ((std::vector<std::string>{"Second page", "Beep"}), DrawnTexts(window));
  // Back to the first page: its text is drawn again, the second's taken away.
  HideControl(other);
  HideControl(check);
  ShowControl(label);
  EXPECT_EQ(std::vector<std::string>{"First page"}, DrawnTexts(window));
  // Showing a shown control draws nothing twice.
  ShowControl(label);
  EXPECT_EQ(std::vector<std::string>{"First page"}, DrawnTexts(window));
  // Hiding a control leaves the drawing of a shown one in the same place.
  ASSERT_EQ(noErr, CreateControl(window, &box, kControlKindStaticText, nullptr, 0, 0, 0, &other));
  // The new text shares the box of the label, so hiding it has to remove its own entry by control
  // and not by place. The earlier "Second page" control stays in the window, hidden.
  SetControlTextUTF8(other, "minute");
  ShowWindow(window);
  HideControl(other);
  EXPECT_EQ(std::vector<std::string>{"First page"}, DrawnTexts(window));
  // Hiding a hidden control, or giving it another text, must not bring it back into the drawing.
  HideControl(other);
  SetControlTextUTF8(other, "minutes");
  EXPECT_EQ(std::vector<std::string>{"First page"}, DrawnTexts(window));
  // A static text given a new text shows it in place of the old one.
  SetControlTextUTF8(label, "1 of 9");
  EXPECT_EQ(std::vector<std::string>{"1 of 9"}, DrawnTexts(window));
  // So does one given its text as control data, as a status field is.
  CFStringRef count = CFStringCreateWithCString(nullptr, "2 of 9", kCFStringEncodingUTF8);
  // For this tag the data is the string reference itself, so the size is that of the reference and
  // its address is passed.
  ASSERT_EQ(noErr, SetControlData(label, 0, kControlStaticTextCFStringTag, sizeof count, &count));
  // Released at once; the text still has to show, so the control can't rely on the caller's
  // reference.
  CFRelease(count);
  EXPECT_EQ(std::vector<std::string>{"2 of 9"}, DrawnTexts(window));
  // This tag takes the raw characters, and the size 6 counts them without the terminating zero.
  ASSERT_EQ(noErr, SetControlData(label, 0, kControlStaticTextTextTag, 6, "3 of 9"));
  EXPECT_EQ(std::vector<std::string>{"3 of 9"}, DrawnTexts(window));
}

}  // namespace
