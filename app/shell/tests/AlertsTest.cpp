// Standard alerts and 'DLOG' dialogs driven as the user would.
#include <cstring>

#include "ShellFixture.h"

namespace {

using AlertsTest = ShellTest;

// Reads the alert as the user sees it, then presses one of its buttons.
struct SeenAlert {
  std::string message, explanation;
  std::vector<std::string> buttons;  // visible buttons, item order
  DialogItemIndex defaultItem = 0;
  bool seen = false;
};

// Meant to run inside a driver action, while the alert is still open. Items 1 to 3 are the
// buttons, 5 the message and 6 the explanation. A failed ASSERT here ends this function and not
// the calling test, so a test that goes on to trust the rest can check the seen flag first.
void ReadAlert(SeenAlert* seen) {
  WindowRef w = UIDriver::FindWindowNamed("StandardAlert");
  DialogRef d = GetDialogFromWindow(w);
  ASSERT_NE(nullptr, d);
  seen->seen = true;
  seen->message = GetDialogItemShownText(d, 5);
  ControlRef ex;
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 6, &ex));
  // A hidden explanation is recorded as an empty string, the same as a visible one with no text.
  seen->explanation = IsControlVisible(ex) ? GetControlTextUTF8(ex) : "";
  for (DialogItemIndex i = 1; i <= 3; ++i) {
    ControlRef c;
    ASSERT_EQ(noErr, GetDialogItemAsControl(d, i, &c));
    if (IsControlVisible(c)) seen->buttons.push_back(GetControlTextUTF8(c));
  }
  seen->defaultItem = GetDialogDefaultItem(d);
}

TEST_F(AlertsTest, YesNoAlertShowsTheListTextAndReturnsTheButtonPressed) {
  Str255 a, b;
  P("Backup", a);
  P("Archive", b);
  ParamText(a, b, nullptr, nullptr);
  struct Case { const char* button; SInt16 expected; };
  // Each pass makes a new driver and a new SeenAlert. ReadAlert appends to the button list, so a
  // shared record would still hold the first pass's titles in the second.
  for (Case c : {Case{"OK", 1}, Case{"Cancel", 2}}) {
    UIDriver driver;
    SeenAlert seen;
    std::string button = c.button;
    driver.When("StandardAlert", [&](UIDriver& d) {
      ReadAlert(&seen);
      EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", button));
    });
    // The list string is shown as it stands: YesNoDlog does not fill in ^ codes.
    EXPECT_EQ(c.expected, YesNoDlogWPosition(128, 3, FourCC("cntr")));
    // Fatal, because the checks below would otherwise compare the defaults of a record that was
    // not filled in.
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ("Copy ^0 to ^1?", seen.message);
    EXPECT_EQ((std::vector<std::string>{"OK", "Cancel"}), seen.buttons);
    EXPECT_EQ(1, seen.defaultItem);
    EXPECT_TRUE(GetWindowList().empty());
  }
}

// String 1 of list 128 is the message and string 2 the explanation. Here ^0 is replaced by the
// first parameter, unlike in the yes/no alert above, and OK is the one visible button.
TEST_F(AlertsTest, ErrorDlogFillsParametersAndShowsTheExplanation) {
  Str255 disk;
  P("Photos", disk);
  ParamText(disk, nullptr, nullptr, nullptr);
  UIDriver driver;
  SeenAlert seen;
  driver.When("StandardAlert", [&](UIDriver& d) {
    ReadAlert(&seen);
    d.PressKey('\r');  // Return presses the default button
  });
  EXPECT_EQ(1, ErrorDlogWPosition(128, 1, 2, FourCC("Edlg")));
  EXPECT_EQ("The disk Photos could not be found.", seen.message);
  EXPECT_EQ("Please connect it and try again.", seen.explanation);
  EXPECT_EQ(std::vector<std::string>{"OK"}, seen.buttons);
  EXPECT_EQ(1, seen.defaultItem);
}

// List 128 has no string 7, so the alert falls back to a built-in sentence that names both
// numbers. The numbers travel as parameters 0 and 1, so a caller that still needs its own texts
// there must set them again afterwards.
TEST_F(AlertsTest, MissingMessageShowsFallbackAndLeavesTheNumbersAsParameters) {
  UIDriver driver;
  SeenAlert seen;
  driver.When("StandardAlert", [&](UIDriver& d) {
    ReadAlert(&seen);
    (void)d.ClickButtonTitled("StandardAlert", "OK");
  });
  EXPECT_EQ(1, ErrorDlog(128, 7));
  EXPECT_EQ("There was an error in reading this error message. STR# resource = 128; string = 7.", seen.message);
  Str255 p;
  // One entry for each of the four parameter slots, the last two being empty after the fallback.
  const char* expected[4] = {"128", "7", "", ""};
  for (int i = 0; i < 4; ++i) {
    GetParamText(i, p);
    EXPECT_EQ(expected[i], S(p)) << i;
  }
}

TEST_F(AlertsTest, ParameterThatWouldOverflowKeepsItsCaretCode) {
  Str255 longText;
  // 250 characters fit in a Str255 by themselves but not in the message. That has 31 characters
  // with its ^0, so the filled text would need 31 - 2 + 250 = 279, more than the 255 a Pascal
  // string can hold. The code is then left in place and the text is not cut.
  std::string s(250, 'x');
  P(s.c_str(), longText);
  ParamText(longText, nullptr, nullptr, nullptr);
  UIDriver driver;
  SeenAlert seen;
  driver.When("StandardAlert", [&](UIDriver& d) {
    ReadAlert(&seen);
    d.PressKey('\r');
  });
  EXPECT_EQ(1, ErrorDlog(128, 1));
  EXPECT_EQ("The disk ^0 could not be found.", seen.message);
}

TEST_F(AlertsTest, UnattendedDeadlineAnswersDialogButNotStandardAlert) {
  // This test has no driver, so nothing presses a button. The limit lets the event loop give up
  // idling, which is how the unanswered alert at the end comes back with 0.
  SetEventLoopVirtualIdleLimit(60);
  // Items are numbered in the order of these lines: Go is 1 and Stop is 2. The result 1 below is
  // therefore the default button and not the cancel button.
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3000 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <Go> default\n"
                                             "control button bounds 60 100 80 180 title <Stop> cancel\n"
                                             "end\n", nullptr));
  UInt32 start = TickCount();
  // 300 ticks at 60 a second are five seconds of virtual time.
  gModalDefaultDeadline = start + 300;
  EXPECT_EQ(1, ModalDlog(3000));
  // The deadline is used up by the dialog it answers, so it does not carry over to the next one.
  EXPECT_EQ(0u, gModalDefaultDeadline);
  EXPECT_GE(TickCount() - start, 300u);
  EXPECT_LE(TickCount() - start, 300u + 31);  // at the first null event after the deadline
  // A standard alert ignores the deadline: left alone it is never answered.
  gModalDefaultDeadline = TickCount() + 300;
  EXPECT_EQ(0, ErrorDlog(128, 1));
  // Still set, which shows that the alert neither acted on the deadline nor cleared it.
  EXPECT_NE(0u, gModalDefaultDeadline);
}

// Items by order are 1 OK, 2 Cancel, 3 the text and 4 the check box. The last argument of
// CheckBoxDlog works both ways: going in it says whether the box is dimmed, coming out it holds
// the state of the box. The value is written on OK, so after Cancel the two can differ.
TEST_F(AlertsTest, CheckBoxDialogCancelledAfterToggleKeepsValueButReportsBox) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3001 class movableModal bounds 0 0 120 300\n"
                                             "control button bounds 80 200 100 280 title <OK>\n"
                                             "control button bounds 80 100 100 180 title <Cancel>\n"
                                             "control statictext bounds 10 10 30 280 text <Really?>\n"
                                             "control checkbox bounds 40 10 60 280 title <Always>\n"
                                             "end\n", nullptr));
  struct Case { bool clickOK; bool dimmed; SInt16 result; Boolean value; Boolean box; };
  // The box starts unchecked each time. Click and Cancel gives result 0, value 0, box 1. Click and
  // OK gives 1, 1, 1. With the box dimmed the click has no effect, so OK gives 1, 0, 0.
  for (Case c : {Case{false, false, 0, 0, 1}, Case{true, false, 1, 1, 1}, Case{true, true, 1, 0, 0}}) {
    UIDriver driver;
    // The two actions match the same dialog and run in the order they were added: the first clicks
    // the box, the second answers the dialog.
    driver.When("*", [](UIDriver& d) { (void)d.ClickItem("*", 4); });
    driver.When("*", [c](UIDriver& d) { (void)d.ClickItem("*", c.clickOK ? 1 : 2); });
    Boolean value = 0, dimmed = c.dimmed;
    if (c.dimmed) {
      // A dimmed box cannot be changed: the click is refused.
      EXPECT_EQ(c.result, CheckBoxDlog(3001, &value, &dimmed));
    } else {
      EXPECT_EQ(c.result, CheckBoxDlog(3001, &value, &dimmed));
    }
    EXPECT_EQ(c.value, value);
    // In the third case this variable went in as 1, for dimmed, and must come back as 0, for an
    // unchecked box.
    EXPECT_EQ(c.box, dimmed);
  }
}

TEST_F(AlertsTest, NoteDialogShowsTheListStringAndSavesItsPosition) {
  UIDriver driver;
  std::string shown;
  driver.When("*", [&](UIDriver& d) {
    DialogRef dlg = GetDialogFromWindow(FrontWindow());
    shown = GetDialogItemShownText(dlg, 2);
    (void)d.ClickItem("*", 1);
  });
  // Starts from an empty table, so a position found under the note key afterwards was put there by
  // this NoteDlog.
  SetWindowPositionsFromPrefs(NewHandle(0));
  NoteDlog(128, 2);
  EXPECT_EQ("Please connect it and try again.", shown);
  // 0 stands for no saved position.
  EXPECT_NE(0u, GetSavedWindowPosition(kNoteDialogKey));
}

TEST_F(AlertsTest, MissingDialogBeepsAndReturnsZero) {
  int beeps = GetBeepCount();
  EXPECT_EQ(0, ModalDlog(9999));
  // One beep is the sole sign of the missing dialog here. The result 0 alone would not do, since
  // CheckBoxDlog also answers 0 for Cancel.
  EXPECT_EQ(beeps + 1, GetBeepCount());
  Boolean v = 0, dim = 0;
  EXPECT_EQ(0, CheckBoxDlog(9999, &v, &dim));
}

TEST_F(AlertsTest, TruncationFitsTheWidth) {
  struct Case { const char* text; SInt16 width; bool middle; const char* expected; };
  // At 6 pixels a character, 48 pixels hold eight: three dots and five letters. Cutting at the end
  // keeps "abcde". Cutting in the middle drops five of the ten letters, three from the left half
  // and two from the right, which leaves "ab" and "hij". The dots alone take 18 pixels, so for
  // width 10 the result is wider than asked.
  const Case cases[] = {
      {"short", 100, false, "short"},                  // narrower than the width: unchanged
      {"abcdefghij", 10, false, "..."},                // narrower than "...": "..." alone
      {"abcdefghij", 48, false, "abcde..."},           // 6 px a character
      {"abcdefghij", 48, true, "ab...hij"},   // left loses first, then right
      {"abcdefghij", 0, true, "abcdefghij"},           // width 0: nothing
  };
  for (const auto& c : cases) {
    Str255 t;
    P(c.text, t);
    if (c.middle) TruncMiddleToWidth(t, c.width);
    else TruncEndToWidth(t, c.width);
    EXPECT_EQ(c.expected, S(t)) << c.text << " " << c.width;
  }
}

TEST_F(AlertsTest, SavedTopLeftMovesOnlyWhenATitleBarEndIsOnAScreen) {
  // Two screens with a gap between them.
  SetScreenRects({Rect{0, 0, 900, 1440}, Rect{0, 1700, 900, 2500}});
  WindowRef w;
  // The window is 200 wide, which decides the second case: saved at 1516 its right end is at 1716,
  // just past the second screen's left edge at 1700, while its left end is beyond 1440, where the
  // main screen stops.
  Rect r{100, 100, 200, 300};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  struct Case { Point p; bool moves; };
  // Points are written vertical first, so {10, 400} is 10 down and 400 across.
  const Case cases[] = {
      {{300, 400}, true},     // both ends on the main screen
      {{300, 1516}, true},    // left end in the gap, right end on the second screen
      {{300, 3000}, false},   // off every screen
      {{10, 400}, false},     // under the menu bar
      {{0, 400}, false},      // a zero coordinate means none
  };
  for (const auto& c : cases) {
    // Back to a known place before each case, so that a window which was not moved shows up as
    // exactly 100, 100.
    MoveWindow(w, 100, 100, false);
    MoveWindowToSavedTopLeft(w, c.p);
    Point got;
    GetWindowTopLeft(w, &got);
    Point expected = c.moves ? c.p : Point{100, 100};
    EXPECT_EQ(expected.v, got.v) << c.p.v << "," << c.p.h;
    EXPECT_EQ(expected.h, got.h) << c.p.v << "," << c.p.h;
  }
  DisposeWindow(w);
}

}  // namespace

namespace {

TEST_F(AlertsTest, UnicodeParametersAreDrawnInTheMessage) {
  HFSUniStr255 disk{};
  const char16_t name[] = u"Fotos \u00e9t\u00e9";
  // The length counts UTF-16 units: "Fotos" is 5, the space 1 and the last word 3. The loop copies
  // just these nine, since the record ends by its length and not by a terminator.
  disk.length = 9;
  for (int i = 0; i < 9; ++i) disk.unicode[i] = UniChar(name[i]);
  std::string drawn;
  UIDriver driver;
  driver.When("*", [&](UIDriver& d) {
    // Reads what was drawn instead of the item's text. The button title is skipped, and the last
    // other text drawn is the one kept.
    for (const auto& op : GetWindowDisplayList(FrontWindow()))
      if (op.kind == DrawOp::kText && op.text != "OK") drawn = op.text;
    (void)d.ClickItem("*", 1);
  });
  ErrorDlog_w_UniParams(128, 1, &disk, nullptr, nullptr, nullptr);
  EXPECT_EQ("The disk Fotos \xC3\xA9t\xC3\xA9 could not be found.", drawn);
}

}  // namespace

namespace {

TEST_F(AlertsTest, HelpDialogShowsTitleAndTextAndMissingTextShowsNothing) {
  std::string title, body;
  int shown = 0;
  UIDriver driver;
  driver.When("*", [&](UIDriver& d) {
    ++shown;
    DialogRef dlg = GetDialogFromWindow(FrontWindow());
    title = GetDialogItemShownText(dlg, 2);
    // The body is told from the other drawn texts by its size, 10.
    for (const auto& op : GetWindowDisplayList(FrontWindow()))
      if (op.kind == DrawOp::kText && op.size == 10) body = op.text;
    (void)d.ClickItem("*", 1);
  });
  ShowHelpDialog(140);
  EXPECT_EQ(1, shown);
  EXPECT_EQ("Folder A", title);
  EXPECT_EQ("Pick the folder to copy from.", body);
  ShowHelpDialog(141);  // no 'TEXT': nothing is shown
  // The one action was used up by the first dialog. A second dialog would have had nobody to
  // answer it, and the empty window list confirms that none was left open.
  EXPECT_TRUE(driver.HasPendingActions() == false);
  EXPECT_TRUE(GetWindowList().empty());
}

}  // namespace
