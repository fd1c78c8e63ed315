// The copy-error dialog (answered by the user, by its time-out, or by the
// preferences without a dialog) and the run-complete window.
#include <string>
#include <vector>

#include "CopyComplete.h"
#include "DateTimeUtils.h"
#include "Dialogs.h"
#include "MacMemory.h"
#include "RunViewFixture.h"
#include "UIDriver.h"

namespace {

// A path text as the engine makes it: a u16 count and UTF-16 units.
Handle PathText(const char* path) {
  // The handle is laid out by hand: for "ab" it is 6 bytes long, a count of 2 followed by two
  // units. Each byte becomes one unit, so the path must be plain ASCII. The caller owns the
  // handle.
  size_t n = std::strlen(path);
  Handle h = NewHandle(Size(2 + 2 * n));
  UInt16 count = UInt16(n);
  std::memcpy(*h, &count, 2);
  for (size_t i = 0; i < n; ++i) {
    // The cast to UInt8 keeps a char with its high bit set from being sign-extended into the unit.
    UInt16 u = UInt8(path[i]);
    std::memcpy(*h + 2 + 2 * i, &u, 2);
  }
  return h;
}

// Each test starts with a running job and a fresh error count, then sets the preferences that
// decide how an error is answered. Mode 1 asks the user, mode 2 answers by itself after the
// time-out, at once if that is 0, and mode 3 skips without a dialog.
class RunEndTest : public RunViewTest {
 protected:
  void SetUp() override {
    RunViewTest::SetUp();
    r_ = PrepareRunStatus(nullptr);
    ASSERT_NE(r_, nullptr);
    HFSUniStr255 title = U("Backup"), a = U("Work"), b = U("Copy");
    StartRunStatus(r_, &title, &a, &b, 1, kSyncKindMasterCopy, 0);
    ResetStatusActionLine(r_, kSyncKindMasterCopy);
    // The count is a global that outlives a test, so it is reset before the job's errors are
    // counted.
    gCopyErrorCount = 0;
    prefs_ = GetPrefsRecord();
    // Beeps are off by default here; the test that counts them turns them on again.
    prefs_->pNoCopyErrorBeep = 1;
  }
  // The path handle is disposed of here after the call, so CopyErrorDialog must not keep it or
  // free it. Without a path it is given a null handle.
  UInt8 Error(SInt32 code, SInt32 message, const char* path = nullptr, Boolean isFile = true) {
    Handle h = path != nullptr ? PathText(path) : nullptr;
    UInt8 answer = CopyErrorDialog(r_, code, message, h, isFile);
    if (h != nullptr) DisposeHandle(h);
    return answer;
  }
  static std::string ErrorText(SInt32 code, Boolean isFile) {
    Str255 text;
    GetCopyErrorText(code, text, isFile);
    // The text is a Pascal string: byte 0 is its length and the characters begin at byte 1.
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
  }

  StatusRecord* r_ = nullptr;
  PrefsRecord* prefs_ = nullptr;
};

// Three errors are answered in three ways: by the default answer, by the skip list the first one
// created, and by the dialog, which nobody answers. Log lines are written for skipped errors too,
// and they count as errors.
TEST_F(RunEndTest, UnattendedErrorIsSkippedRememberedAndLogged) {
  OpenSyncLog();
  prefs_->pCopyErrorMode = 2;
  prefs_->pCopyErrorTimeout = 0;
  prefs_->pCopyErrorDefaultAnswer = 4;  // skip errors like this one
  EXPECT_EQ(Error(-36, 101, "Work:Letters:report.txt"), kCopyErrorSkip);
  ASSERT_NE(r_->skipList, nullptr);
  EXPECT_TRUE(r_->skipListSet);
  // The next error with that code is skipped by the list, even when the
  // preferences now ask the user: no dialog is shown (nobody would answer it).
  prefs_->pCopyErrorMode = 1;
  EXPECT_EQ(Error(-36, 102, "Work:Letters:notes.txt"), kCopyErrorSkip);
  EXPECT_EQ(gCopyErrorCount, 2);
  // Another code is asked about; nobody answers, so the run stops.
  EXPECT_EQ(Error(-34, 101), kCopyErrorStop);
  // An error writes its message, then the text for its code, and an item line if it has a path.
  // The last error was given no path, so it has two lines instead of three.
  EXPECT_EQ(SyncLogText(),
            "* The file could not be written.\n"
            "A disk input or output error occurred.\n"
            "  Item: Work:Letters:report.txt\n"
            "* The file could not be created.\n"
            "A disk input or output error occurred.\n"
            "  Item: Work:Letters:notes.txt\n"
            "* The file could not be written.\n"
            "The disk is full.\n");
  // The log is left as it was found: open.
  EXPECT_NE(gLogFile, nullptr);
}

TEST_F(RunEndTest, ErrorLinesReachAClosedLogAndLeaveItClosed) {
  OpenSyncLog();
  // The log is closed through the address of the global, which is expected to be null again after
  // the error. The lines get written even so, which means the log is opened for them and closed
  // afterwards.
  CloseLogFile(&gLogFile);
  prefs_->pCopyErrorMode = 3;
  // The code 12345 has no text of its own, so the log shows its number instead.
  EXPECT_EQ(Error(12345, 1), kCopyErrorSkip);
  EXPECT_EQ(gLogFile, nullptr);
  EXPECT_EQ(SyncLogText(), "* The file could not be read.\nError 12345\n");
}

// Item 10 of the dialog is Skip All and item 11 the check box. The box starts out checked, so the
// first click on Skip All remembers the code -43 alone.
TEST_F(RunEndTest, SkipListAndSkipAllFollowTheCheckBox) {
  // With "only errors like this one" checked, Skip All remembers the code.
  UIDriver driver;
  driver.When("Copy Error", [](UIDriver& d) { (void)d.ClickItem("Copy Error", 10); });
  EXPECT_EQ(Error(-43, 101), kCopyErrorSkip);
  EXPECT_FALSE(r_->skipAll);
  EXPECT_EQ(Error(-43, 101), kCopyErrorSkip);  // no dialog: the list answers
  // Unchecked, every further error of the job is skipped.
  driver.When("Copy Error", [](UIDriver& d) { (void)d.ClickItem("Copy Error", 11); });
  driver.When("Copy Error", [](UIDriver& d) { (void)d.ClickItem("Copy Error", 10); });
  EXPECT_EQ(Error(-36, 101), kCopyErrorSkip);
  EXPECT_TRUE(r_->skipAll);
  // This code differs from the ones before and no action is waiting, so the answer must come from
  // the skip-all mark and not from the list.
  EXPECT_EQ(Error(-5000, 103), kCopyErrorSkip);
  // A new job starts with neither.
  ResetStatusActionLine(r_, kSyncKindMasterCopy);
  EXPECT_FALSE(r_->skipAll);
  EXPECT_EQ(r_->skipList, nullptr);
}

TEST_F(RunEndTest, DialogAnswersByItselfAfterItsTimeOut) {
  prefs_->pCopyErrorMode = 2;
  prefs_->pCopyErrorTimeout = 5;
  prefs_->pCopyErrorDefaultAnswer = 1;  // retry
  UInt32 shownAt = 0;
  std::string message;
  UIDriver driver;
  // The action notes the time and the message but clicks nothing, so the dialog has to end by its
  // time-out.
  driver.When("Copy Error", [&](UIDriver&) {
    shownAt = TickCount();
    message = GetDialogItemShownText(GetCurrentModalDialog(), 3);
  });
  EXPECT_EQ(Error(-36, 101), kCopyErrorRetry);
  // A time-out of 5 means minutes: 5 times 60 seconds times 60 ticks is 18000. The next line
  // allows up to 120 ticks more, which is two seconds.
  EXPECT_GE(TickCount() - shownAt, 18000u);  // five minutes of ticks
  EXPECT_LT(TickCount() - shownAt, 18000u + 120);
  EXPECT_EQ(message, "The file could not be written.");
}

TEST_F(RunEndTest, UserAnswersStopSkipAndRetry) {
  const std::pair<DialogItemIndex, UInt8> cases[] = {
      {1, kCopyErrorStop}, {8, kCopyErrorSkip}, {7, kCopyErrorRetry}};
  for (const auto& [item, answer] : cases) {
    SCOPED_TRACE(item);
    UIDriver driver;
    // The lambda captures this copy, because capturing a structured binding is not allowed before
    // C++20.
    DialogItemIndex click = item;
    driver.When("Copy Error", [click](UIDriver& d) { (void)d.ClickItem("Copy Error", click); });
    // The reset clears what an earlier case may have left behind, such as a skip list that would
    // answer without a dialog. The action line is then set to its running state, so that the check
    // below can tell whether it was put back.
    ResetStatusActionLine(r_, kSyncKindMasterCopy);
    SetStatusActionLine(r_, 2);
    EXPECT_EQ(Error(-36, 101), answer);
    // Skip and retry put the running line back; stop leaves the error line.
    EXPECT_EQ(GetStatusFieldText(r_, 5) == "A copy error occurred.", answer == kCopyErrorStop);
  }
}

TEST_F(RunEndTest, ErrorTextsByCodeAndKind) {
  struct Case {
    SInt32 code;
    Boolean isFile;
    const char* text;
  };
  // Code -43 has one text for files and another for folders, which is why the kind is passed
  // along. Codes without a text fall back to "Error" and the number, with the minus sign kept:
  // -9999 gives "Error -9999".
  const Case cases[] = {
      {-43, true, "The file could not be found."},     // 'STR ' 1043
      {-43, false, "The folder could not be found."},  // 'STR ' 3043
      {-36, false, "A disk input or output error occurred."},
      {513, true, "You do not have permission to do this."},
      {401, true, "The item's name is not allowed on the other side."},
      {-9999, true, "Error -9999"},
      {77, true, "Error 77"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code, c.isFile), c.text) << c.code;
}

TEST_F(RunEndTest, MissingFileOfAnAliasIsShownAndRememberedAsItsOwnError) {
  prefs_->pCopyErrorMode = 2;
  prefs_->pCopyErrorTimeout = 0;
  prefs_->pCopyErrorDefaultAnswer = 4;
  // Message 108 changes how the code is remembered: the error comes in as -43 but goes into the
  // skip list as -26. Skipping it therefore does not cover an ordinary missing file.
  EXPECT_EQ(Error(-43, 108), kCopyErrorSkip);
  ASSERT_NE(r_->skipList, nullptr);
  SInt32 code = 0;
  // The skip list holds bare codes, and the first one sits at the start of the handle.
  std::memcpy(&code, *r_->skipList, sizeof code);
  EXPECT_EQ(code, -26);
}

TEST_F(RunEndTest, VerificationProblemsHaveTheirOwnTexts) {
  OpenSyncLog();
  prefs_->pCopyErrorMode = 3;
  EXPECT_EQ(Error(-36, 201), kCopyErrorSkip);
  // The first 36 characters are exactly the expected text, so whatever follows it in the log is
  // left open.
  EXPECT_EQ(SyncLogText().substr(0, 36), "* The copy differs from its original");
}

TEST_F(RunEndTest, TwoErrorsWithinFiveSecondsBeepOnce) {
  prefs_->pNoCopyErrorBeep = 0;
  prefs_->pCopyErrorMode = 3;
  // The clock is moved on first, so that a beep of an earlier test can't silence the first error.
  // Counting from that error, the second comes after 2 seconds and stays silent, and the third
  // comes after 8 and beeps.
  AdvanceVirtualClock(60);
  int before = GetBeepCount();
  (void)Error(-36, 101);
  AdvanceVirtualClock(2);
  (void)Error(-36, 101);
  EXPECT_EQ(GetBeepCount(), before + 1);
  AdvanceVirtualClock(6);
  (void)Error(-36, 101);
  EXPECT_EQ(GetBeepCount(), before + 2);
}

struct CompleteCase {
  SInt32 itemsDone;     // the status record's items done
  SInt32 errors;        // the run's error count
  const char* items;    // 'comp' 5
  const char* errorLine;  // 'comp' 7
};

TEST_F(RunEndTest, RunCompleteWindowShowsTheItemByCount) {
  // The singular has wording of its own: 1 gives "One item ... was", while 0 and 25 use the number
  // with "were". The error line works alike, but is empty when there were no errors.
  const CompleteCase cases[] = {
      {1, 0, "One item (2.00 KB) was copied.", ""},
      {0, 1, "0 items (2.00 KB) were copied.", "One copy error occurred."},
      {25, 3, "25 items (2.00 KB) were copied.", "3 copy errors occurred."},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.items);
    r_->engine.itemsShownDone = c.itemsDone;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 01:02:05.
    r_->elapsedSeconds = 3725;
    gCopyErrorCount = c.errors;
    HFSUniStr255 name = U("Backup");
    ShowCopyCompleteWindow(&name, r_, 2, kSyncKindMasterCopy);
    WindowRef w = FrontWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowTitleUTF8(w), "Copy Complete");
    EXPECT_EQ(GetWindowKind(w), 18);
    auto text = [w](SInt32 id) {
      ControlID cid{FourCC("comp"), id};
      ControlRef c = nullptr;
      // A missing control gives "?" and not an empty string, because an empty error line is a
      // valid result in the first case.
      return GetControlByID(w, &cid, &c) == noErr ? GetControlTextUTF8(c) : std::string("?");
    };
    EXPECT_EQ(text(4), "The copy of Backup is complete.");
    EXPECT_EQ(text(5), c.items);
    EXPECT_EQ(text(6), "It took 01:02:05.");
    EXPECT_EQ(text(7), c.errorLine);
    EXPECT_NE(text(3), "");
    // The close box disposes of the window and its record.
    UIDriver driver;
    EXPECT_EQ(driver.CloseWindow("CopyComplete"), noErr);
    EXPECT_FALSE(IsValidWindowPtr(w));
  }
}

TEST_F(RunEndTest, RunCompleteWindowOfAVerifyAndWithoutItsDocument) {
  r_->engine.itemsShownDone = 4;
  ShowCopyCompleteWindow(nullptr, r_, 0, kSyncKindVerify);
  WindowRef w = FrontWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetWindowTitleUTF8(w), "Verification Complete");
  ControlID cid{FourCC("comp"), 4};
  ControlRef c = nullptr;
  ASSERT_EQ(GetControlByID(w, &cid, &c), noErr);
  // Without a name the sentence is kept and the gap stays empty, hence the two spaces.
  EXPECT_EQ(GetControlTextUTF8(c), "The verification of  is complete.");
  DisposeCopyCompleteWindow(w);
  EXPECT_FALSE(IsValidWindowPtr(w));
}

}  // namespace

namespace {

// The engine's callbacks are plain function pointers and can't capture, so they reach the test's
// list through this global. While it is null, calls are not recorded.
std::vector<std::string>* gEngineCalls = nullptr;
void EngineNote(const char* what) {
  if (gEngineCalls != nullptr) gEngineCalls->push_back(what);
}
// The entries are positional and must stay in the order of RunControl's members. The last one
// plays an engine that has run into error -36 while writing a file.
const RunControl kEngine{
    [](void*) { EngineNote("pause"); }, [](void*) { EngineNote("resume"); },
    [](void*) { EngineNote("stop"); },  [](void*) { EngineNote("skip"); },
    [](void*) { EngineNote("retry"); }, [](void*) { EngineNote("cancel"); },
    [](void*, SInt32* code, SInt32* message, Handle* path, Boolean* isFile) {
      EngineNote("errors");
      *code = -36;
      *message = 101;
      *path = PathText("Work:report.txt");  // handed over; HandleCopyError disposes of it
      *isFile = true;
    }};

// With a time-out of 0, the default answer is given at once: 2 skips, 1 retries and 5 cancels. The
// engine must first be asked for its error and then get exactly one instruction. The result is
// true just for the cancelled run.
TEST_F(RunEndTest, HandledErrorSkipsRetriesOrCancelsTheEngine) {
  std::vector<std::string> calls;
  gEngineCalls = &calls;
  r_->control = &kEngine;
  const std::pair<SInt16, const char*> cases[] = {{2, "skip"}, {1, "retry"}, {5, "cancel"}};
  prefs_->pCopyErrorMode = 2;
  prefs_->pCopyErrorTimeout = 0;
  for (const auto& [answer, call] : cases) {
    SCOPED_TRACE(call);
    calls.clear();
    prefs_->pCopyErrorDefaultAnswer = answer;
    SetStatusActionLine(r_, 2);
    Boolean stopped = HandleCopyError(r_, &calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"errors", call}));
    EXPECT_EQ(stopped, std::string(call) == "cancel");
  }
  // The list is a local variable, so the global must not go on pointing to it after the test.
  gEngineCalls = nullptr;
}

}  // namespace

namespace {

TEST_F(RunEndTest, ShowLogButtonShowsTheMainLogWindow) {
  OpenMainLogWindow();
  ASSERT_NE(gMainLogWindow, nullptr);
  // The log window exists but is hidden at first, so its being visible later is the work of the
  // button.
  EXPECT_FALSE(IsWindowVisible(gMainLogWindow));
  HFSUniStr255 name = U("Backup");
  ShowCopyCompleteWindow(&name, r_, 0, kSyncKindNoMaster);
  UIDriver driver;
  ASSERT_EQ(driver.Click("CopyComplete", ControlID{FourCC("comp"), 8}), noErr);
  EXPECT_TRUE(IsWindowVisible(gMainLogWindow));
  WindowRef complete = UIDriver::FindWindowNamed("CopyComplete");
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(GetWindowTitleUTF8(complete), "Synchronization Complete");
  DisposeCopyCompleteWindow(complete);
}

}  // namespace

namespace {

TEST_F(RunEndTest, DialogShowsThePathAndTheErrorNumberOnRequest) {
  std::string number, pathDrawn, errorText;
  Rect place{};
  UIDriver driver;
  // The first action asks for the error number by clicking item 2, which leaves the dialog open.
  // The second can then read the number from item 6 and answer with Skip.
  driver.When("Copy Error", [&](UIDriver& d) {
    DialogRef dialog = GetCurrentModalDialog();
    // Drawn by the dialog itself once shown, not only on a later update.
    (void)GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &place);
    // The path is looked for among the drawing operations, since it is painted by the dialog and
    // not read from a text item.
    for (const DrawOp& op : GetWindowDisplayList(GetDialogWindow(dialog)))
      if (op.kind == DrawOp::kText && op.text.find("report.txt") != std::string::npos) pathDrawn = op.text;
    errorText = GetDialogItemShownText(dialog, 5);
    (void)d.ClickItem("Copy Error", 2);
  });
  driver.When("Copy Error", [&](UIDriver& d) {
    number = GetDialogItemShownText(GetCurrentModalDialog(), 6);
    (void)d.ClickItem("Copy Error", 8);
  });
  EXPECT_EQ(Error(-36, 101, "Work:Letters:report.txt"), kCopyErrorSkip);
  EXPECT_EQ(pathDrawn, "Work:Letters:report.txt");
  EXPECT_GT(place.top, GetMBarHeight()) << "clear of the menu bar";
  EXPECT_EQ(errorText, "A disk input or output error occurred.");
  EXPECT_EQ(number, "-36");
}

TEST_F(RunEndTest, StatusWindowKeepsItsPlaceAndHidesOnClose) {
  ShowStatusWindow(r_);
  // Moving the window from code does not report a finished drag, so the test sends that event
  // itself to have the position saved.
  MoveWindow(gStatusWindow, 300, 200, false);
  EventRef event = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassWindow, kEventWindowDragCompleted, 0, 0, &event), noErr);
  (void)SendEventToEventTarget(event, GetWindowEventTarget(gStatusWindow));
  ReleaseEvent(event);
  UInt32 saved = GetSavedWindowPosition(FourCC("Stat"));
  // Both coordinates share one 32-bit value: the top, 200, is in the low half and the left edge,
  // 300, in the high half.
  EXPECT_EQ(SInt16(saved & 0xFFFF), 200);  // top
  EXPECT_EQ(SInt16(saved >> 16), 300);     // left
  UIDriver driver;
  ASSERT_EQ(driver.CloseWindow("StatusWindow1"), noErr);
  EXPECT_FALSE(IsWindowVisible(gStatusWindow));
  // Unlike the run-complete window, this one is hidden and not disposed of when closed, so its
  // global still refers to a valid window.
  EXPECT_TRUE(IsValidWindowPtr(gStatusWindow));
}

}  // namespace
