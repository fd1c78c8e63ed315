// Saved positions, the nib dialog runner and the small dialog and text helpers.
#include <cstring>

#include "DialogHelpers.h"
#include "EngineGlobals.h"
#include "FormatUtils.h"
#include "GeneralWindow.h"
#include "ShellFixture.h"

namespace {

using PositionsTest = ShellTest;

// Packs two numbers as the table stores them: the first, top or height, in the low half and the
// second, left or width, in the high half. The casts to UInt16 stop a negative number from
// spreading: Value(-2, 7) is 0x0007FFFE, while a sign-extended -2 would fill the high half with
// ones.
UInt32 Value(SInt16 first, SInt16 second) { return UInt32(UInt16(first)) | (UInt32(UInt16(second)) << 16); }

TEST_F(PositionsTest, StoringTheSameValueTwiceMarksPreferencesOnce) {
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(100, 200), FourCC("Abcd")));
  EXPECT_TRUE(gPrefsChanged);
  gPrefsChanged = false;
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(100, 200), FourCC("Abcd")));
  EXPECT_FALSE(gPrefsChanged);
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(101, 200), FourCC("Abcd")));
  EXPECT_TRUE(gPrefsChanged);
  // An entry is four bytes of key and four of value, so 8 bytes show that the new value replaced
  // the old one and was not appended.
  EXPECT_EQ(8, GetHandleSize(WindowPositionTable));  // one key, one entry
  gPrefsChanged = false;
  // The centring key is accepted without an error but not stored: preferences stay unmarked and
  // reading it gives 0.
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(1, 2), kCenterWindowKey));
  EXPECT_FALSE(gPrefsChanged);
  EXPECT_EQ(0u, GetSavedWindowPosition(kCenterWindowKey));
}

TEST_F(PositionsTest, PreferencesCopyIsBigEndianAndReadsBack) {
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(0x0102, 0x0304), FourCC("Wxyz")));
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(-2, 7), FourCC("Size")));
  Handle copy = GetWindowPositionsForPrefs();
  ASSERT_NE(nullptr, copy);
  ASSERT_EQ(16, GetHandleSize(copy));
  // Each 16-bit half is converted by itself and the first one comes first. The value in memory is
  // 0x03040102, so swapping it as one 32-bit number would give 03 04 01 02 instead.
  const UInt8 expected[8] = {'W', 'x', 'y', 'z', 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(0, std::memcmp(*copy, expected, 8));
  SetWindowPositionsFromPrefs(copy);  // adopts it, converted back
  EXPECT_EQ(Value(0x0102, 0x0304), GetSavedWindowPosition(FourCC("Wxyz")));
  EXPECT_EQ(Value(-2, 7), GetSavedWindowSize(FourCC("Size")));
}

TEST_F(PositionsTest, PlacementFollowsTheTableAndTheScreens) {
  // Most of the calls below depend on the table left by the ones before, so their order matters.
  WindowRef w;
  Rect r{300, 300, 400, 500};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  auto topLeft = [&] {
    Rect b;
    (void)GetWindowBounds(w, kWindowGlobalPortRgn, &b);
    return std::make_pair(b.top, b.left);
  };
  // No table at all: nothing, not even centring.
  PlaceWindowAtSavedPosition(w, FourCC("Abcd"));
  EXPECT_EQ(std::make_pair(SInt16(300), SInt16(300)), topLeft());
  // An empty table is not the same as no table: from here on the default places apply.
  SetWindowPositionsFromPrefs(NewHandle(0));
  // News without a value: top 160, left 120.
  PlaceWindowAtSavedPosition(w, kNewsWindowKey);
  EXPECT_EQ(std::make_pair(SInt16(160), SInt16(120)), topLeft());
  // Another key without a value: centred on the main screen.
  PlaceWindowAtSavedPosition(w, FourCC("Abcd"));
  // The main screen has 900 - 22 = 878 pixels below the menu bar, and the window takes 122 with
  // its title bar. Half the rest is 378, so the content starts at 22 + 378 + 22 = 422. Across, it
  // is (1440 - 200) / 2 = 620.
  EXPECT_EQ(std::make_pair(SInt16(22 + (878 - 122) / 2 + 22), SInt16((1440 - 200) / 2)), topLeft());
  // Stored off every screen: stays; stored on screen: moves there.
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(2000, 3000), FourCC("Off ")));
  // MoveWindow takes the horizontal coordinate first, so this is left 10, top 50, as the check
  // below reads it back.
  MoveWindow(w, 10, 50, false);
  PlaceWindowAtSavedPosition(w, FourCC("Off "));
  EXPECT_EQ(std::make_pair(SInt16(50), SInt16(10)), topLeft());
  ASSERT_EQ(noErr, SetSavedWindowPosition(Value(200, 250), FourCC("On  ")));
  PlaceWindowAtSavedPosition(w, FourCC("On  "));
  EXPECT_EQ(std::make_pair(SInt16(200), SInt16(250)), topLeft());
  // Sizes of width 30 or height 20 are ignored.
  struct Case { SInt16 height, width; bool applies; };
  // Both limits are exclusive: height 20 or width 30 is refused even when the other side is large
  // enough, and 21 by 31 is the smallest size that applies.
  for (Case c : {Case{20, 300, false}, Case{120, 30, false}, Case{21, 31, true}}) {
    // Starts each case from 200 by 100, which no case uses, so a refused size can be told from an
    // applied one.
    SizeWindow(w, 200, 100, false);
    ASSERT_EQ(noErr, SetSavedWindowPosition(Value(c.height, c.width), FourCC("Sz  ")));
    RestoreWindowSize(w, FourCC("Sz  "));
    Rect b;
    (void)GetWindowBounds(w, kWindowContentRgn, &b);
    EXPECT_EQ(c.applies ? c.width : 200, b.right - b.left);
    EXPECT_EQ(c.applies ? c.height : 100, b.bottom - b.top);
  }
  DisposeWindow(w);
}

// ---- the nib dialog runner ----

struct GeneralWindowTest : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_EQ(noErr, AddToolkitDefinitions("Settings",
                                           "window <Options> class movableModal bounds 100 100 260 500 closebox\n"
                                           "control checkbox id 'opts' 1 bounds 10 10 30 300 title <First>\n"
                                           "control checkbox id 'opts' 2 bounds 40 10 60 300 title <Second>\n"
                                           "control button id 'opts' 3 bounds 120 100 140 180 title <Apply> command 'aply'\n"
                                           "control button id 'opts' 4 bounds 120 200 140 280 title <Cancel> command 'not!'\n"
                                           "control button id 'opts' 5 bounds 120 300 140 380 title <OK> command 'ok  '\n"
                                           "end\n",
                                           nullptr));
  }
  GeneralControl table[4]{};
  GeneralWindowInfo info{};
  // Fills in a description with three check boxes at indexes 1 to 3; entry 0 stays zeroed. The
  // sixth number is the starting state of the box and the last is the result. The info points at
  // the fixture's own table, which therefore has to outlive the window.
  void Describe() {
    info.nibName = CFSTR("Settings");
    info.windowName = CFSTR("Options");
    info.controlSignature = FourCC("opts");
    table[1] = GeneralControl{0, 1, nullptr, 0, kGCCheckBox, 1, 0};
    table[2] = GeneralControl{0, 2, nullptr, 0, kGCCheckBox, 0, 0};
    table[3] = GeneralControl{0, 9, nullptr, 0, kGCCheckBox, 1, 7};  // not in the nib
    info.controlCount = 4;
    info.controls = table;
  }
};

int gOkCalls = 0;
void CountOK(GeneralWindowInfo*, HICommand*, EventRef, OSStatus*) { ++gOkCalls; }
// Runs before the command is acted on, so rewriting its ID changes what the runner does with the
// button.
void ApplyIsOK(GeneralWindowInfo*, HICommand* command, EventRef, OSStatus*) {
  if (command->commandID == FourCC("aply")) command->commandID = kHICommandOK;
}

TEST_F(GeneralWindowTest, CancelKeepsBoxStatesAndMissingControlIsSkipped) {
  Describe();
  UIDriver driver;
  driver.When("Options", [](UIDriver& d) {
    (void)d.Click("Options", ControlID{FourCC("opts"), 2});
    (void)d.Click("Options", ControlID{FourCC("opts"), 4});
  });
  EXPECT_EQ(0, ShowGeneralWindow(&info));
  // Box 1 keeps its starting 1 and box 2 goes from 0 to 1 by the click. Both are read back
  // although the dialog was cancelled, so a caller must look at the return value before using
  // them.
  EXPECT_EQ(1, table[1].result);
  EXPECT_EQ(1, table[2].result);
  EXPECT_EQ(7, table[3].result);  // unbound: left as the caller set it
  // The controls went away with the window, so the runner clears the pointers and leaves none
  // dangling.
  for (auto& e : table) EXPECT_EQ(nullptr, e.control);
  EXPECT_EQ(nullptr, info.window);
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(GeneralWindowTest, CommandProcTurnsAButtonIntoOK) {
  Describe();
  gOkCalls = 0;
  info.commandProc = ApplyIsOK;
  info.okProc = CountOK;
  UIDriver driver;
  driver.When("Options", [](UIDriver& d) { (void)d.Click("Options", ControlID{FourCC("opts"), 3}); });
  EXPECT_EQ(1, ShowGeneralWindow(&info));
  // The OK procedure is called once although the button pressed was Apply.
  EXPECT_EQ(1, gOkCalls);
}

TEST_F(GeneralWindowTest, PastDeadlineAnswersAtTheFirstTimerFire) {
  Describe();
  // Moves the clock well past its start, so that one tick less than now is a past time and cannot
  // wrap round below zero.
  AdvanceVirtualClock(10);
  info.deadline = TickCount() - 1;
  info.defaultAnswer = 1;
  info.useTimer = 1;
  info.timerDelay = 0.5;
  info.timerInterval = 0.5;
  UInt32 start = TickCount();
  EXPECT_EQ(1, ShowGeneralWindow(&info));
  // The deadline is looked at when the timer fires and not on opening, even though it has already
  // passed. The first fire comes after 0.5 seconds, which is 30 ticks.
  EXPECT_EQ(30u, TickCount() - start);
  EXPECT_EQ(nullptr, info.timer);
  // No timer procedure was given, so the runner filled in its standard one. The timer itself is
  // gone.
  EXPECT_EQ(GWTimerProc, info.timerProc);
}

TEST_F(GeneralWindowTest, ModalCloseGoesUnhandledToTheStandardHandler) {
  Describe();
  info.eventCount = 2;  // with no list: the default two events
  info.eventList = nullptr;
  UIDriver driver;
  driver.When("Options", [](UIDriver& d) {
    (void)d.Click("Options", ControlID{FourCC("opts"), 2});
    EXPECT_EQ(noErr, d.CloseWindow("Options"));
  });
  EXPECT_EQ(0, ShowGeneralWindow(&info));
  EXPECT_EQ(nullptr, info.window);
  EXPECT_TRUE(GetWindowList().empty());
  EXPECT_EQ(0, table[2].result);  // the window went before the read-back
}

TEST_F(GeneralWindowTest, AccessorsIgnoreIndexesOutsideTheTable) {
  Describe();
  // Modeless, the call returns at once with the window open and its controls bound, so the test
  // has to dispose of the window itself.
  info.modeless = true;
  EXPECT_EQ(0, ShowGeneralWindow(&info));
  ASSERT_NE(nullptr, info.window);
  EXPECT_NE(nullptr, GWGetControl(&info, 1));
  EXPECT_TRUE(GWGetCheck(&info, 1));
  // The table has indexes 0 to 3, so 4 is the first one past its end. The getters answer null,
  // false or 0, and the setter must simply do nothing.
  for (SInt32 i : {-1, 4, 1000}) {
    EXPECT_EQ(nullptr, GWGetControl(&info, i));
    EXPECT_FALSE(GWGetCheck(&info, i));
    EXPECT_EQ(0, GWGetValue32(&info, i));
    GWSetCheck(&info, i, true);
  }
  char buf[8] = "x";
  // Index 3 is inside the table but has no control. The buffer must come back empty and not keep
  // its old "x".
  GWGetCString(&info, 3, buf, sizeof buf);
  EXPECT_STREQ("", buf);
  // A modeless window's close box hides it.
  CloseWindowFromUser(info.window);
  EXPECT_FALSE(IsWindowVisible(info.window));
  DisposeWindow(info.window);
}

// ---- text helpers ----

TEST(ShellText, EscapeShellCharsMakesAnyPathOneArgument) {
  struct Case { const char* in; const char* out; };
  // Characters special to the shell get a backslash each. A line break cannot be treated that way,
  // because the shell drops a backslash together with the newline after it. Such a string is put
  // in single quotes, and an apostrophe inside closes the quotes, adds an escaped one and opens
  // them again.
  const Case cases[] = {
      {"/A B/(x)", "/A\\ B/\\(x\\)"},
      {"/Volumes/My Disk/a&b", "/Volumes/My\\ Disk/a\\&b"},
      {"a;rm -rf ~|`x`$(y)", "a\\;rm\\ -rf\\ \\~\\|\\`x\\`\\$\\(y\\)"},
      {"it's \"q\" <>?*[]{}\\", "it\\'s\\ \\\"q\\\"\\ \\<\\>\\?\\*\\[\\]\\{\\}\\\\"},
      {"line1\nline2's", "'line1\nline2'\\''s'"},
      {"plain-name_1.0+x,y:z@h", "plain-name_1.0+x,y:z@h"},
      {"100% #1 =x!", "100\\%\\ \\#1\\ \\=x\\!"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EscapeShellChars(&s);
    EXPECT_EQ(c.out, s) << c.in;
  }
  std::string longPath(4000, 'a');
  longPath += " (end)";
  EscapeShellChars(&longPath);
  // The six added characters gain three backslashes, for the space and the two brackets: 4000 + 6
  // + 3.
  EXPECT_EQ(4000u + 9, longPath.size());  // grows past any fixed buffer
}

TEST(ShellText, SmallStringRoutines) {
  Str255 t, p;
  ShellTest::P("12 34-56", t);
  KeepDigitsOnly(t);
  EXPECT_EQ("123456", ShellTest::S(t));
  // The digits after the carriage return must not be joined to those before it.
  ShellTest::P("12345678\r99", t);
  KeepDigitsOnly(t);
  EXPECT_EQ("12345678", ShellTest::S(t));
  ShellTest::P("hello", t);
  ShellTest::P("", p);
  // 0 means not found, and an empty search string counts as that. Positions start at 1, so "llo"
  // in "hello" is at 3. A search string longer than the text is not found either.
  EXPECT_EQ(0, PStrFindStr(p, t));
  ShellTest::P("llo", p);
  EXPECT_EQ(3, PStrFindStr(p, t));
  ShellTest::P("hello!", p);
  EXPECT_EQ(0, PStrFindStr(p, t));
  // The highest byte comes first: C0, A8, 00, 01 are 192, 168, 0 and 1.
  FormatIPv4Address(0xC0A80001, t);
  EXPECT_EQ("192.168.0.1", ShellTest::S(t));
  ShellTest::P("abcdef", t);
  // Asks for ten characters from position 5 of a six-character string. Just the two that exist are
  // removed, and the negative count below removes nothing.
  PStrDelete(t, 5, 10);
  EXPECT_EQ("abcd", ShellTest::S(t));
  PStrDelete(t, 2, -1);
  EXPECT_EQ("abcd", ShellTest::S(t));
}

TEST_F(GeneralWindowTest, EditTextOfThreeHundredBytesReadsAs255) {
  WindowRef w;
  Rect r{0, 0, 100, 100};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  ControlRef c;
  ASSERT_EQ(noErr, CreateControl(w, &r, kControlKindEditText, nullptr, 0, 0, 0, &c));
  std::string big(300, 'z');
  ASSERT_EQ(noErr, SetControlData(c, 0, kControlEditTextTextTag, Size(big.size()), big.data()));
  Str255 out;
  ASSERT_EQ(noErr, GetEditTextPStr(c, out));
  // The length byte of a Pascal string cannot go above 255, so the text is cut there and does not
  // wrap round to 300 - 256 = 44.
  EXPECT_EQ(255, out[0]);
  EXPECT_EQ(paramErr, GetEditTextPStr(nullptr, out));
  DisposeWindow(w);
}

namespace {
// Serves as a recognisable address to store and compare; the test itself does not call it.
void DrawNothing(DialogRef, DialogItemIndex) {}
}  // namespace

TEST_F(GeneralWindowTest, ItemHandleIsReplacedKeepingTypeAndRectangle) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3101 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <OK>\n"
                                             "control useritem bounds 16 20 48 52\n"
                                             "end\n", nullptr));
  DialogRef d = GetNewDialog(3101, nullptr, nullptr);
  ASSERT_NE(nullptr, d);
  Handle proc = reinterpret_cast<Handle>(&DrawNothing);
  SetDialogItemHandle(d, 2, proc);
  DialogItemType type = 0;
  Handle h = nullptr;
  Rect r{};
  GetDialogItem(d, 2, &type, &h, &r);
  // The top bit of an item's type marks it as disabled, so it is masked off before the kind is
  // compared.
  EXPECT_EQ(kUserDialogItem, type & 0x7F);
  EXPECT_EQ(proc, h);
  EXPECT_EQ(proc, GetDialogItemHandle(d, 2));
  EXPECT_EQ((std::vector<SInt16>{16, 20, 48, 52}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  DisposeDialog(d);
}

// The radio buttons are items 2 to 4, and a group is given by its first item. Positions within the
// group count from 1, so A, B and C are 1, 2 and 3.
TEST_F(GeneralWindowTest, RadioGroupsOfDialogItems) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3100 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <OK>\n"
                                             "control radio bounds 10 10 30 100 title <A>\n"
                                             "control radio bounds 10 110 30 200 title <B>\n"
                                             "control radio bounds 10 210 30 290 title <C> value 1\n"
                                             "end\n", nullptr));
  DialogRef d = GetNewDialog(3100, nullptr, nullptr);
  ASSERT_NE(nullptr, d);
  SetRadioGroup(d, 2, 0);  // n 0 changes nothing
  EXPECT_EQ((std::vector<bool>{false, false, true}),
            (std::vector<bool>{GetDialogItemCheck(d, 2) != 0, GetDialogItemCheck(d, 3) != 0, GetDialogItemCheck(d, 4) != 0}));
  SInt16 current = 0;
  // Item 3 in a group starting at item 2 is position 2. The routine unchecks only the button that
  // the current position names, so with 0 the preset C stays checked beside B. Callers therefore
  // have to pass the true current position.
  SelectRadioItem(d, 2, 3, &current);  // current 0: unchecks nothing
  EXPECT_EQ(2, current);
  EXPECT_TRUE(GetDialogItemCheck(d, 4));
  EXPECT_TRUE(GetDialogItemCheck(d, 3));
  // Now the current position is 2, so item 3 is unchecked, item 2 is checked and the position
  // becomes 1.
  SelectRadioItem(d, 2, 2, &current);
  EXPECT_EQ(1, current);
  EXPECT_FALSE(GetDialogItemCheck(d, 3));
  DisposeDialog(d);
}

}  // namespace

namespace {

// Zero and sizes under one kilobyte have fixed texts of their own. From there on the result must
// equal that of FormatByteSize for the same number.
TEST(ShellText, ByteCountsAreFormattedAsBytes) {
  Str255 text, direct;
  FormatByteCount(0, text);
  EXPECT_EQ(ShellTest::S(gZeroSizeText), ShellTest::S(text));
  FormatByteCount(512, text);
  EXPECT_EQ(ShellTest::S(gUnderOneKBText), ShellTest::S(text));
  // The second value is 5 GB, too large for 32 bits, so a count cut short on the way would give a
  // different text.
  for (UInt64 bytes : {2048ull, 5ull << 30}) {
    FormatByteCount(bytes, text);
    FormatByteSize(bytes, direct);
    EXPECT_EQ(ShellTest::S(direct), ShellTest::S(text)) << bytes;
  }
}

}  // namespace
