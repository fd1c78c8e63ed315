// The engine's questions as the user sees them: the dialog each question
// shows, the answer each button gives, and the unattended-run answers.
#include <string>

#include "DialogHelpers.h"
#include "EngineQuestions.h"
#include "FolderPath.h"
#include "RemoteScan.h"
#include "SandboxRoot.h"
#include "ScanFrontEnd.h"
#include "ShellFixture.h"
#include <fstream>

namespace {

// A path as the dialogs take it: a 2-byte count in host order, then one 2-byte unit for each
// character. "Data" makes 10 bytes, the count 4 and four units. The caller disposes of the handle;
// from 65536 characters on the count would wrap.
Handle PathText(const std::string& path) {
  Handle h = NewHandleClear(Size(2 + 2 * path.size()));
  const UInt16 count = UInt16(path.size());
  std::memcpy(*h, &count, 2);
  for (size_t i = 0; i < path.size(); ++i) {
    // Through UInt8, since a plain char above 127 may be negative and would widen to a unit such
    // as 0xFFE9 instead of 0x00E9.
    const UInt16 unit = UInt8(path[i]);
    std::memcpy(*h + 2 + 2 * i, &unit, 2);
  }
  return h;
}

struct EngineQuestions : ShellTest {
  Handle path = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_EQ(noErr, InitDefaultPrefs(PrefsAppInfo{}, 3900000000u));
    path = PathText("Data:A:broken alias");
  }
  void TearDown() override {
    DisposeHandle(path);
    ShellTest::TearDown();
  }
  // In mode 2, zero minutes take the preset answer at once, while other minutes let the dialog
  // wait that long first. The tests below use 1 for go on and 3 for stop.
  void SetMode(SInt16 mode, SInt16 minutes, SInt16 defaultAnswer) {
    GetPrefsRecord()->pCopyErrorMode = mode;
    GetPrefsRecord()->pCopyErrorTimeout = minutes;
    GetPrefsRecord()->pCopyErrorDefaultAnswer = defaultAnswer;
  }
  static DialogRef Front() { return GetDialogFromWindow(FrontWindow()); }
};

struct ButtonCase {
  UInt32 kind;     // the root helper's question
  SInt32 error;
  SInt16 dialog;   // the dialog it shows
  std::vector<DialogItemIndex> clicks;
  UInt16 answer;
};

class QuestionButtons : public EngineQuestions, public ::testing::WithParamInterface<ButtonCase> {};

// The clicks {9, 8} tick the box in one pass and go on in the next, which turns answer 3 into 4.
// `shown` stays 0 when no dialog comes up.
TEST_P(QuestionButtons, EachQuestionShowsItsDialogAndAnswersByTheButton) {
  UIDriver driver;
  SInt16 shown = 0;
  // One click a pass of the dialog's loop.
  for (DialogItemIndex item : GetParam().clicks)
    driver.When("*", [&shown, item](UIDriver& d) {
      shown = GetDialogID(Front());
      (void)d.ClickItem("*", item);
    });
  EXPECT_EQ(GetParam().answer, AnswerRootHelperQuestion(GetParam().kind, path, GetParam().error));
  EXPECT_EQ(GetParam().dialog, shown);
  EXPECT_TRUE(GetWindowList().empty());
}

// Error -43 picks dialog 156 and -36 picks 133. The third row's error has the low half 0xFFDC,
// which is -36 as a signed 16-bit number. Kind 8 lies outside 1 to 7 and gets the stop answer 2
// without a dialog.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QuestionButtons,
    ::testing::Values(ButtonCase{1, -43, 156, {8}, 3}, ButtonCase{1, -36, 133, {1}, 2},
                      ButtonCase{1, 0x7FFFFFDC, 133, {8}, 3},  // the low half: -36
                      ButtonCase{2, 0, 179, {8}, 3}, ButtonCase{2, 0, 179, {9, 8}, 4}, ButtonCase{2, 0, 179, {1}, 2},
                      ButtonCase{3, 0, 178, {8}, 3}, ButtonCase{3, 0, 178, {1}, 2},
                      // The helper's can't-find questions are answered 1 whatever is hit.
                      ButtonCase{4, 1, 167, {2}, 1}, ButtonCase{5, 1, 168, {2}, 1}, ButtonCase{6, 1, 167, {2}, 1},
                      ButtonCase{7, 1, 168, {2}, 1}, ButtonCase{8, 0, 0, {}, 2}));

TEST_F(EngineQuestions, AliasErrorShowsItsNumber) {
  UIDriver driver;
  std::string text;
  driver.When("*", [&](UIDriver& d) {
    text = GetDialogItemShownText(Front(), 2);
    (void)d.ClickItem("*", kAliasGoOnItem);
  });
  EXPECT_EQ(3, AliasResolveErrorDialog(path, -36));
  EXPECT_NE(std::string::npos, text.find("-36")) << text;
}

TEST_F(EngineQuestions, HelpersCantFindQuestionOffersOnlyStopCentredUnderThePath) {
  UIDriver driver;
  // Each flag starts at the value the test must not find, so a handler that never runs, or a
  // button that can't be fetched, fails the test.
  bool chooseVisible = true, dropVisible = true, stopVisible = false;
  Rect stop{}, pathBox{};
  std::string title;
  driver.When("*", [&](UIDriver& d) {
    ControlRef c = nullptr;
    if (GetDialogItemAsControl(Front(), kCantFindChooseItem, &c) == noErr) chooseVisible = IsControlVisible(c);
    if (GetDialogItemAsControl(Front(), kCantFindDropItem, &c) == noErr) dropVisible = IsControlVisible(c);
    if (GetDialogItemAsControl(Front(), kCantFindStopItem, &c) == noErr) stopVisible = IsControlVisible(c);
    stop = GetDialogItemRect(Front(), kCantFindStopItem);
    pathBox = GetDialogItemRect(Front(), kCantFindPathItem);
    Str255 t;
    GetWTitle(FrontWindow(), t);
    title = S(t);
    (void)d.ClickItem("*", kCantFindStopItem);
  });
  // The answer is 1 although Stop, item 2, was clicked.
  EXPECT_EQ(1, AskCantFindFolderRemote(true, true, path));
  EXPECT_FALSE(chooseVisible);
  EXPECT_FALSE(dropVisible);
  EXPECT_TRUE(stopVisible);
  // Half the button's width left of the path box's middle: a box from 20 to 420 and a button 80
  // wide give 220 - 40 = 180.
  EXPECT_EQ((pathBox.left + pathBox.right) / 2 - (stop.right - stop.left) / 2, stop.left);
  EXPECT_EQ("Can't Find an Item", title);
}

// No UIDriver here: a dialog that did come up would have nobody to click it.
TEST_F(EngineQuestions, UnattendedAliasQuestionsTakeThePresetAnswerWithoutADialog) {
  // Mode 2 without minutes and a default answer of 3: every alias question stops.
  SetMode(2, 0, 3);
  for (UInt32 kind : {1u, 2u, 3u}) EXPECT_EQ(2, AnswerRootHelperQuestion(kind, path, -43)) << kind;
  // Default answer 1: every alias question goes on.
  SetMode(2, 0, 1);
  EXPECT_EQ(3, AnswerRootHelperQuestion(1, path, -43));
  // Mode 3: they go on, and a missing entry stops the scan.
  SetMode(3, 0, 0);
  EXPECT_EQ(3, AnswerRootHelperQuestion(3, path, 0));
  FolderSpec entry{};
  EXPECT_EQ(kCantFindStopItem, CantFindFolderDialog(kCantFindCopyEntryDLOG, path, &entry, false));
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(EngineQuestions, MissingExcludedEntryIsDroppedWhenTheUserAskedNotToBeAsked) {
  GetPrefsRecord()->pNoCantFindFolderDialog = 1;
  FolderSpec entry{};
  EXPECT_EQ(kCantFindDropItem, CantFindFolderDialog(kCantFindDontCopyEntryDLOG, path, &entry, false));
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(EngineQuestions, UnattendedQuestionsAnswerThemselvesAtTheDeadline) {
  SetMode(2, 1, 1);
  UIDriver driver;
  // No click is made. The one minute set above is 60 seconds, so moving on by 61 passes the
  // deadline, and only the timeout can end the dialog.
  driver.When("*", [&](UIDriver& d) { d.Advance(61); });
  EXPECT_EQ(3, AnswerRootHelperQuestion(1, path, -36));  // the default answer: go on
  // A missing entry of a copy list stops at the deadline and opens no chooser.
  FolderSpec entry{};
  UIDriver second;
  SInt16 shown = 0;
  second.When("*", [&](UIDriver& d) {
    shown = GetDialogID(Front());
    d.Advance(61);
  });
  // The default answer is still 1, which let the alias question go on, yet the missing copy entry
  // must stop the scan.
  EXPECT_EQ(kCantFindStopItem, CantFindFolderDialog(kCantFindCopyEntryDLOG, path, &entry, false));
  EXPECT_EQ(kCantFindCopyEntryDLOG, shown);
  EXPECT_EQ(0u, gModalDefaultDeadline);
  EXPECT_TRUE(GetWindowList().empty());
}

// A scan in this process asks its questions with the same dialogs once the
// program has installed them.
TEST_F(EngineQuestions, ThisProcesssScanAsksWithTheDialogs) {
  SandboxRoot sandbox;
  const std::string file = sandbox.Path("/alias");
  // An FSRef can only be made for an item that exists, so an empty file is put there first.
  std::ofstream(file) << "";
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr));
  FolderSpec entry{};
  ASSERT_EQ(noErr, MakeFolderPathFSRef(&entry.pathH, &ref));
  InstallRootLinkUI();
  SInt16 shown = 0;
  {
    // Each question has a driver in a block of its own, so the first driver is gone before the
    // second dialog opens.
    UIDriver driver;
    driver.When("*", [&](UIDriver& d) {
      shown = GetDialogID(Front());
      (void)d.ClickItem("*", kAliasGoOnItem);
    });
    EXPECT_EQ(kAliasSkip, AskAliasResolveError(&ref, -43));
    EXPECT_EQ(kAliasNotFoundDLOG, shown);
  }
  {
    UIDriver driver;
    driver.When("*", [&](UIDriver& d) {
      shown = GetDialogID(Front());
      (void)d.ClickItem("*", kCantFindDropItem);
    });
    EXPECT_EQ(kCantFindDrop, HandleCantFindFolder(false, kFolderListKind, &entry));
    EXPECT_EQ(kCantFindDontCopyEntryDLOG, shown);
  }
  // What InstallRootLinkUI set outlives this test and would answer for later ones, so it is taken
  // out again. The ASSERTs all come before the install, so a failed one can't skip this.
  InstallScanCallbacks(nullptr);
  SetRemoteQuestionAnswerer(nullptr);
  InstallFrontEndDialogs(FrontEndDialogs{});
  DisposeHandle(entry.pathH);
  EXPECT_TRUE(GetWindowList().empty());
}

}  // namespace
