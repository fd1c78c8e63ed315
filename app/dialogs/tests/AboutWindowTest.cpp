// The About window driven through the UI driver: its pages, counter, title,
// the drawing of the About page and the word wrap.
#include <gtest/gtest.h>

#include <algorithm>

#include "AboutWindow.h"
#include "CarbonEvents.h"
#include "KPPrefsCore.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "WindowPositions.h"

namespace {

// Checks the About window by showing it, clicking its controls by ID and comparing the counter,
// the visible controls and the recorded drawing with what is expected. The fixture resets the
// clock, event loop, definitions, resources and window positions around each test, because these
// are shared by the whole process. The number given to ShowAboutWindow is a command and not a
// page: 2, 4 and 9 lead to pages 2, 3 and 4, while 0 keeps the current page. Some tests skip the
// window and call the title, word wrap and nib lookup functions directly.
constexpr const char* kAboutWindowName = "AboutTalvane";

class AboutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    // Definitions added by an earlier test would otherwise stand in for the window in the resource
    // file opened below.
    ClearToolkitDefinitions();
    ResetAboutWindowForTesting();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_CONFLICT_TEST_RSRC));
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    // Drops the text source that the title test installs, so it can't leak into the next test.
    SetAboutItemTextProc(nullptr);
  }
  void TearDown() override {
    ResetAboutWindowForTesting();
    // Windows a test left open are closed here, while the resource file is still open.
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // Null when the window can't be found or has no such control. A closed About window isn't found
  // by name either, so callers get null then too.
  static ControlRef Control(SInt32 id) {
    WindowRef w = UIDriver::FindWindowNamed(kAboutWindowName);
    ControlID cid{FourCC("abt1"), id};
    ControlRef c = nullptr;
    if (w == nullptr || GetControlByID(w, &cid, &c) != noErr) return nullptr;
    return c;
  }
  // The placeholder makes a missing counter fail the comparison with a readable text instead of
  // crashing.
  static std::string Counter() { return Control(4) == nullptr ? "<none>" : GetControlTextUTF8(Control(4)); }
  // Not the opposite of AboutPageHidden: a missing control, or a mix of shown and hidden ones,
  // makes both of them false.
  static bool AboutPageVisible() {
    for (SInt32 id : {7, 8, 9, 10, 11, 12, 13})
      if (Control(id) == nullptr || !IsControlVisible(Control(id))) return false;
    return true;
  }
  static bool AboutPageHidden() {
    for (SInt32 id : {7, 8, 9, 10, 11, 12, 13})
      if (Control(id) == nullptr || IsControlVisible(Control(id))) return false;
    return true;
  }
  // The texts of the visible static texts the window made itself (text pages).
  static std::vector<std::string> VisiblePageTexts() {
    std::vector<std::string> texts;
    for (ControlRef c : GetWindowControls(UIDriver::FindWindowNamed(kAboutWindowName))) {
      ControlID id{};
      (void)GetControlID(c, &id);
      // Controls from the nib carry the signature 'abt1'; a zero signature singles out those the
      // window created for its text pages.
      if (id.signature == 0 && IsControlVisible(c)) texts.push_back(GetControlTextUTF8(c));
    }
    return texts;
  }
  OSStatus Click(SInt32 id, SInt32 item = 0) { return driver_.Click(kAboutWindowName, {FourCC("abt1"), id}, item); }

  UIDriver driver_;
};

TEST_F(AboutWindowTest, ANewWindowShowsTheAboutPage) {
  ShowAboutWindow(0);
  ASSERT_NE(nullptr, UIDriver::FindWindowNamed(kAboutWindowName));
  EXPECT_EQ("1 of 4", Counter());
  // The pop-up has to agree with the counter, since both tell which page is showing.
  EXPECT_EQ(1, GetControl32BitValue(Control(2)));
  EXPECT_TRUE(AboutPageVisible());
  EXPECT_TRUE(VisiblePageTexts().empty());
}

TEST_F(AboutWindowTest, ANewWindowAskedForUpdatesShowsItAndHidesTheAboutPage) {
  // Command 4 opens the third page, which shows that the argument isn't a page number.
  ShowAboutWindow(4);
  EXPECT_EQ("3 of 4", Counter());
  EXPECT_TRUE(AboutPageHidden());
  std::vector<std::string> texts = VisiblePageTexts();
  ASSERT_EQ(1u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("update")) << texts[0];
}

TEST_F(AboutWindowTest, TheCounterReadsEachPagesItemAndTheItemCount) {
  ShowAboutWindow(0);
  const char* expected[] = {"1 of 4", "2 of 4", "3 of 4", "4 of 4"};
  for (SInt32 item = 1; item <= 4; ++item) {
    ASSERT_EQ(noErr, Click(2, item));
    EXPECT_EQ(expected[item - 1], Counter()) << item;
    EXPECT_EQ(item == 1, AboutPageVisible()) << item;
    // The About page consists of nib controls and so adds no text of its own; the other three
    // pages have exactly one each. A count of 2 would mean that the previous page wasn't hidden.
    EXPECT_EQ(item == 1 ? 0u : 1u, VisiblePageTexts().size()) << item;
  }
}

TEST_F(AboutWindowTest, PreviousAndNextStopAtTheEnds) {
  ShowAboutWindow(0);
  ASSERT_EQ(noErr, Click(3));  // previous on About
  EXPECT_EQ("1 of 4", Counter());
  ASSERT_EQ(noErr, Click(5));
  EXPECT_EQ("2 of 4", Counter());  // Features
  ASSERT_EQ(noErr, Click(5));
  EXPECT_EQ("3 of 4", Counter());  // Updates
  ASSERT_EQ(noErr, Click(5));
  EXPECT_EQ("4 of 4", Counter());  // Tech Support
  // One click more than there are pages: the last page stays and doesn't wrap round to the first.
  ASSERT_EQ(noErr, Click(5));
  EXPECT_EQ("4 of 4", Counter());
}

TEST_F(AboutWindowTest, ClosingHidesTheWindowAndShowingItAgainKeepsThePage) {
  ShowAboutWindow(9);
  ASSERT_EQ(noErr, driver_.CloseWindow(kAboutWindowName));
  EXPECT_EQ(nullptr, UIDriver::FindWindowNamed(kAboutWindowName));
  // The page was chosen before the close, so still finding it here shows that closing keeps the
  // window's state.
  ShowAboutWindow(0);
  EXPECT_EQ("4 of 4", Counter());
  ShowAboutWindow(2);
  EXPECT_EQ("2 of 4", Counter());
  ShowAboutWindow(3);  // not a page: the current one stays
  EXPECT_EQ("2 of 4", Counter());
}

TEST_F(AboutWindowTest, TheTitleIsTheAboutItemWithoutTrailingDotsOrEllipses) {
  struct Case {
    const char* menu;
    const char* title;
  };
  // The last two cases consist of nothing but dots. They stay as they are, as stripping them would
  // leave an empty title.
  const Case cases[] = {
      {"About Talvane\xE2\x80\xA6", "About Talvane"},
      {"About Talvane...", "About Talvane"},
      {"About Talvane.", "About Talvane"},
      {"About Talvane", "About Talvane"},
      {".", "."},
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.title, AboutWindowTitle(c.menu)) << c.menu;
  SetAboutItemTextProc([] { return std::string("About Talvane\xE2\x80\xA6"); });
  ShowAboutWindow(0);
  EXPECT_EQ("About Talvane", GetWindowTitleUTF8(UIDriver::FindWindowNamed(kAboutWindowName)));
}

TEST_F(AboutWindowTest, TheAboutPaneDrawsTheLogoTheTextsAndTheCredits) {
  ShowAboutWindow(0);
  WindowRef w = UIDriver::FindWindowNamed(kAboutWindowName);
  // Drops what was drawn when the window opened, so the list holds just the operations of the one
  // control drawn next.
  ClearWindowDisplayList(w);
  Draw1Control(Control(7));
  bool logo = false;
  std::vector<std::string> texts;
  std::vector<SInt16> sizes;
  for (const DrawOp& op : GetWindowDisplayList(w)) {
    if (op.kind == DrawOp::kPicture && op.resourceID == 800) logo = true;
    if (op.kind == DrawOp::kText) {
      texts.push_back(op.text);
      sizes.push_back(op.size);
    }
  }
  EXPECT_TRUE(logo);
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ("Talvane 6.8.2", texts[0]);
  EXPECT_EQ("Thanks to everyone who sent reports and ideas.", texts.back());
  // The product, tagline, description and copyright lines are drawn in the
  // size the description was wrapped for; the credits in 12.
  const size_t copyright = size_t(std::find(texts.begin(), texts.end(), "Copyright the Talvane developers") - texts.begin());
  // find gives the end when the line is missing; the check stops the test before the loop relies
  // on the position.
  ASSERT_LT(copyright, texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(i <= copyright ? 10 : 12, sizes[i]) << texts[i];
}

TEST_F(AboutWindowTest, WrapIsGreedyAndKeepsAtMostSixteenLines) {
  WrappedLine lines[16];
  // Size 10: a character is 5 pixels; 50 pixels hold 10 characters.
  std::string text = "one two three four five";
  SInt32 n = WrapText(text, 50, 10, lines);
  // "one two three" would need 13 characters or 65 pixels, so the first line breaks after "two ".
  // "three four" fills the 50 pixels exactly, and its trailing space stays on the line although it
  // no longer fits.
  ASSERT_EQ(3, n);
  EXPECT_EQ("one two ", text.substr(size_t(lines[0].offset), size_t(lines[0].length)));
  EXPECT_EQ("three four ", text.substr(size_t(lines[1].offset), size_t(lines[1].length)));  // 50 pixels fit
  EXPECT_EQ("five", text.substr(size_t(lines[2].offset), size_t(lines[2].length)));
  // A word wider than the line is cut where it overflows.
  std::string longWord = "abcdefghijklmnop";
  n = WrapText(longWord, 50, 10, lines);
  // The 16 letters have no space to break at, so they split into 10 that fit and the remaining 6.
  ASSERT_EQ(2, n);
  EXPECT_EQ(10, lines[0].length);
  EXPECT_EQ(6, lines[1].length);
  // Returns end lines; only 16 lines are kept.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "line\r";
  // The width is ample, so the breaks come from the returns alone; 20 lines go in and the array's
  // 16 entries are filled.
  EXPECT_EQ(16, WrapText(many, 300, 12, lines));
  // The length includes the return: four letters plus one.
  EXPECT_EQ(5, lines[15].length);
}

TEST_F(AboutWindowTest, DraggingTheWindowSavesItsPositionAndMarksThePreferencesChanged) {
  ShowAboutWindow(0);
  WindowRef w = UIDriver::FindWindowNamed(kAboutWindowName);
  MoveWindow(w, 300, 200, false);
  // Cleared after the move, so that it can only have been set by the drag event sent below.
  gPrefsChanged = false;
  EventRef event = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassWindow, kEventWindowDragCompleted, 0, 0, &event));
  (void)SendEventToEventTarget(event, GetWindowEventTarget(w));
  ReleaseEvent(event);
  EXPECT_TRUE(gPrefsChanged);
  // Left is in the high half and top in the low half: 300 * 65536 + 200 = 19661000 for this place.
  const UInt32 saved = GetSavedWindowPosition(FourCC("ABOT"));
  EXPECT_EQ(200, SInt16(saved & 0xFFFF));  // top
  EXPECT_EQ(300, SInt16(saved >> 16));     // left
}

// The return value tells whether the window was found, `exists` whether the nib is known at all. A
// wrong window name gives false and true, a wrong nib name false and false.
TEST_F(AboutWindowTest, ANibGivenInSeveralResourcesHoldsTheWindowsOfEach) {
  // "KestraneRsrc" comes as the shell's resource and this library's.
  bool exists = false;
  EXPECT_TRUE(FindNibWindowDefinition("KestraneRsrc", "SingleCheck", nullptr, &exists));
  EXPECT_TRUE(FindNibWindowDefinition("KestraneRsrc", "AboutTalvane", nullptr, &exists));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(FindNibWindowDefinition("KestraneRsrc", "Nowhere", nullptr, &exists));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(FindNibWindowDefinition("NoSuchNib", "AboutTalvane", nullptr, &exists));
  EXPECT_FALSE(exists);
}

TEST_F(AboutWindowTest, ATextPageWhoseTemplateIsMissingIsTriedAgainWhenShownNextTime) {
  std::string message;
  // This definition has the pop-up, the counter and the pane but no template for the text page, so
  // page 2 can be selected but stays empty.
  ASSERT_EQ(noErr, AddToolkitDefinitions("KestraneRsrc",
                                         "window <AboutTalvane> class document bounds 80 200 500 700 closebox\n"
                                         "control popup id 'abt1' 2 bounds 12 20 32 220 command 'ab02' value 1 "
                                         "items <About> <Features> <Updates> <Tech Support>\n"
                                         "control statictext id 'abt1' 4 bounds 14 388 30 448\n"
                                         "control userpane id 'abt1' 7 bounds 44 0 420 500\n"
                                         "end\n",
                                         &message))
      << message;
  ShowAboutWindow(2);
  EXPECT_EQ("2 of 4", Counter());
  EXPECT_TRUE(VisiblePageTexts().empty());
  ClearToolkitDefinitions();  // the resource's nib has the template
  // Going to page 1 and back makes the window show page 2 anew, which is when it looks for the
  // template again.
  ASSERT_EQ(noErr, Click(2, 1));
  ASSERT_EQ(noErr, Click(2, 2));
  std::vector<std::string> texts = VisiblePageTexts();
  ASSERT_EQ(1u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("synchronisation")) << texts[0];
}

}  // namespace
