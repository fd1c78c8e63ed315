// The status window driven by a scripted sequence of status words, as the
// run controller's polls hand them over.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "RunViewFixture.h"
#include "UIDriver.h"

namespace {

// A stand-in for the engine: records the calls of the buttons.
std::vector<std::string>* gCalls = nullptr;
// Calls that arrive while no test has its list in gCalls are dropped.
void Note(const char* what) {
  if (gCalls != nullptr) gCalls->push_back(what);
}
// The callbacks are plain function pointers, so the lambdas cannot capture the fixture and reach
// its list through gCalls instead. They ignore their engine argument. The last one supplies a
// fixed error and records nothing, so asking for error details never shows up in calls_.
const RunControl kRecordingControl{
    [](void*) { Note("pause"); },  [](void*) { Note("resume"); }, [](void*) { Note("stop"); },
    [](void*) { Note("skip"); },   [](void*) { Note("retry"); },  [](void*) { Note("cancel"); },
    [](void*, SInt32* code, SInt32* message, Handle* path, Boolean* isFile) {
      *code = -36;
      *message = 101;
      *path = nullptr;
      *isFile = true;
    }};

// Each test gets a fresh call list and a prepared status record, plays the engine by writing
// r_->engine, and reads the result back from the window's fields.
class StatusWindowTest : public RunViewTest {
 protected:
  // The base fixture comes first because the status record is prepared on top of what it sets up.
  void SetUp() override {
    RunViewTest::SetUp();
    gCalls = &calls_;
    r_ = PrepareRunStatus(nullptr);
    ASSERT_NE(r_, nullptr);
    r_->control = &kRecordingControl;
    // Any non-null pointer would do here, as the recording callbacks never look at it; the address
    // of calls_ is simply at hand.
    r_->engineRef = &calls_;
  }
  // calls_ dies with the fixture, so gCalls is cleared before anything else is torn down.
  void TearDown() override {
    gCalls = nullptr;
    RunViewTest::TearDown();
  }
  std::string Field(SInt16 n) { return GetStatusFieldText(r_, n); }
  // Names the job and puts the action line at its preparing text. The window is not shown here;
  // tests that need it visible call ShowStatusWindow themselves.
  void Start(UInt16 kind = kSyncKindMasterCopy) {
    HFSUniStr255 title = U("Backup"), a = U("Work"), b = U("Copy");
    StartRunStatus(r_, &title, &a, &b, 1, kind, 0);
    ResetStatusActionLine(r_, kind);
  }
  // Moves only the virtual clock, so the expected times are exact and the test does not sleep.
  static void Wait(double seconds) { AdvanceVirtualClock(seconds); }
  // The ids used below are 24 for stop, 25 for resume and 26 for pause.
  static OSStatus Click(const char* window, SInt32 id) {
    UIDriver driver;
    return driver.Click(window, ControlID{FourCC("stup"), id});
  }

  StatusRecord* r_ = nullptr;
  std::vector<std::string> calls_;
};

TEST_F(StatusWindowTest, IdleWindowShowsTheIdleTitleAndEmptyTimes) {
  EXPECT_EQ(Field(4), "Idle");
  EXPECT_EQ(Field(5), "");
  // Estimated and remaining seconds are -1 after a reset: their fields stay empty.
  EXPECT_EQ(Field(17), "");
  EXPECT_EQ(Field(14), "");
  EXPECT_EQ(Field(10), "0");
  EXPECT_FALSE(IsWindowVisible(gStatusWindow));
}

TEST_F(StatusWindowTest, ScriptedWordsShowActionsFieldsAndTheEstimate) {
  Start();
  ShowStatusWindow(r_);
  // Only the start and the second name are checked, which leaves the wording between the two names
  // free.
  EXPECT_EQ(Field(4).rfind("Copying Work ", 0), 0u) << Field(4);
  EXPECT_NE(Field(4).find(" Copy"), std::string::npos);
  EXPECT_EQ(Field(5), "Preparing to copy...");

  struct Word {
    const char* what;                       // the step
    std::function<void(CopyStatus&)> set;   // engine fields of this poll
    UInt32 flags;                           // the poll's CopyStatusFlags
    double after;                           // seconds that pass before the poll
    const char* action;                     // action line then ("" none expected)
  };
  const Word words[] = {
      {"folders", [](CopyStatus& e) { e.action = CREATING_FOLDERS_ACTION; e.actionCount = 1234; },
       kCopyActionChanged, 0, "Creating and copying folders (1,234)..."},
      {"totals", [](CopyStatus& e) {
         e.totalItems = 1500; e.itemsLeft = 1500; e.totalKB = 900; e.kbLeft = 900;
       }, kCopyTotalsSet, 0, nullptr},
      {"a file", [](CopyStatus& e) {
         e.action = COPYING_FILE_ACTION; e.itemName = U("report.txt"); e.itemKB = 2;
       }, kCopyActionChanged | kCopyItemChanged, 0, "Copying report.txt (2.00 KB)"},
      {"first KB", [](CopyStatus& e) { e.kbShownDone = 90; e.kbLeft = 810; },
       kCopyBytesChanged, 10, nullptr},
      {"more KB", [](CopyStatus& e) { e.kbShownDone = 180; e.kbLeft = 720; e.itemsShownDone = 1; e.itemsLeft = 1499; },
       kCopyBytesChanged | kCopyItemsDoneChanged, 10, nullptr},
  };
  // Each step keeps the order of a real poll: time passes, the engine fields change, then the
  // flags announce it. CheckStatusChanged has to come last, since it is what carries the new
  // values into the fields.
  for (const Word& w : words) {
    SCOPED_TRACE(w.what);
    Wait(w.after);
    w.set(r_->engine);
    CheckStatusChanged(r_, w.flags);
    // A null action skips the check of the action line for that step.
    if (w.action != nullptr) {
      EXPECT_EQ(Field(5), w.action);
    }
  }
  EXPECT_EQ(Field(16), "1,500");
  EXPECT_EQ(Field(13), "1,499");
  EXPECT_EQ(Field(10), "1");
  EXPECT_EQ(Field(18), "900.00 KB");
  EXPECT_EQ(Field(12), "180.00 KB");
  // 20 s into the job, copying since 10 s, a fifth done: 50 s of copying, 60 in all.
  EXPECT_EQ(Field(11), "00:00:20");
  EXPECT_EQ(Field(17), "00:01:00");
  // Remaining is the estimate less the elapsed time: 60 - 20 = 40 s.
  EXPECT_EQ(Field(14), "00:00:40");
  // The bar's value is counted in units of its own width: 180 of 900 KB is a fifth of it, rounded
  // to the nearest unit.
  EXPECT_EQ(GetControl32BitValue(r_->progressBar), std::lround((r_->barRect.right - r_->barRect.left) * 0.2));

  // Thirty paused seconds count neither as elapsed nor as copying time.
  ASSERT_EQ(Click("StatusWindow1", 26), noErr);
  EXPECT_EQ(Field(5), "Paused.");
  Wait(30);
  ASSERT_EQ(Click("StatusWindow1", 25), noErr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"pause", "resume"}));
  // Were the pause counted, the next poll would see 60 s elapsed and 50 s of copying, and the
  // estimate would come to about 177 s instead of 77.
  EXPECT_EQ(r_->pausedSeconds, 30);
  Wait(10);
  r_->engine.kbShownDone = 270;
  r_->engine.kbLeft = 630;
  CheckStatusChanged(r_, kCopyBytesChanged);
  // Elapsed 60 - 30 = 30; copying 50 - 30 = 20 s for 30 %: 67 s, so 77 in all.
  EXPECT_EQ(Field(11), "00:00:30");
  EXPECT_EQ(Field(17), "00:01:17");
  EXPECT_EQ(Field(14), "00:00:47");

  // An item count of -1 shows an empty field.
  r_->engine.itemsLeft = -1;
  CheckStatusChanged(r_, kCopyItemsDoneChanged);
  EXPECT_EQ(Field(13), "");
}

TEST_F(StatusWindowTest, NothingDoneYetGivesNoEstimate) {
  Start();
  r_->engine.totalKB = 500;
  Wait(5);
  CheckStatusChanged(r_, kCopyBytesChanged);  // copy start set, KB done still 0
  EXPECT_EQ(r_->estimatedSeconds, -1);
  EXPECT_EQ(Field(17), "");
  // Elapsed time needs no progress, so it shows even while the estimate is unknown.
  EXPECT_EQ(Field(11), "00:00:05");
}

TEST_F(StatusWindowTest, ZeroKilobytesInAllMakeNoEstimateAndAFullBar) {
  Start();
  Wait(3);
  CheckStatusChanged(r_, kCopyBytesChanged);
  // With a total of 0 KB there is no fraction to scale the time by, so both times stay at -1,
  // while the bar counts the job as complete.
  EXPECT_EQ(r_->estimatedSeconds, -1);
  EXPECT_EQ(r_->remainingSeconds, -1);
  EXPECT_EQ(GetControl32BitValue(r_->progressBar), r_->barRect.right - r_->barRect.left);
}

TEST_F(StatusWindowTest, AliasAndCacheActionsHideTheItemLine) {
  Start();
  r_->engine.itemName = U("report.txt");
  r_->engine.action = UPDATING_ALIASES_ACTION;
  // Both flags arrive in one poll and an item name is set, yet the alias text must win.
  CheckStatusChanged(r_, kCopyActionChanged | kCopyItemChanged);
  EXPECT_EQ(Field(5), "Updating aliases...");
  CheckStatusChanged(r_, kCopyItemChanged);  // alias phase: copy items change nothing
  EXPECT_EQ(Field(5), "Updating aliases...");
  // The engine's action still says aliases here, so the change of text comes from the flag alone.
  CheckStatusChanged(r_, kCopyVerifiedItemChanged);  // the first compared file ends it
  EXPECT_EQ(Field(5).rfind("Comparing report.txt", 0), 0u) << Field(5);
  r_->engine.action = UPDATING_DYLD_CACHE_ACTION;
  // The item name is still report.txt and its flag is set again, but the cache text must not give
  // way to it.
  CheckStatusChanged(r_, kCopyActionChanged | kCopyItemChanged);
  EXPECT_EQ(Field(5), "Updating the shared cache...");
  r_->engine.action = COPYING_PERMISSIONS_ACTION;
  CheckStatusChanged(r_, kCopyActionChanged);
  EXPECT_EQ(Field(5), "Copying permissions...");
}

TEST_F(StatusWindowTest, ErrorWithTheEndKeepsTheWindowAndStopsTheButtons) {
  Start();
  ShowStatusWindow(r_);
  // Both flags come in the same poll. The error takes precedence: a finish alone would hide the
  // window, as the last step shows, and the message would go unseen.
  CheckStatusChanged(r_, kCopyWriteErrorPosted | kCopyFinished);
  EXPECT_EQ(Field(5), "A copy error occurred.");
  EXPECT_TRUE(IsWindowVisible(gStatusWindow));
  EXPECT_FALSE(IsControlEnabled(r_->stopButton));
  // Brings back both the text that stood before the error and the use of the buttons.
  RestoreStatusActionLine(r_);
  EXPECT_EQ(Field(5), "Preparing to copy...");
  EXPECT_TRUE(IsControlEnabled(r_->stopButton));
  CheckStatusChanged(r_, kCopyFinished);
  EXPECT_FALSE(IsWindowVisible(gStatusWindow));
}

TEST_F(StatusWindowTest, FinishedRunLogsItsTimeAndFillsTheFields) {
  // The log is opened before the run so that the completion line has somewhere to go.
  OpenSyncLog();
  Start();
  r_->engine.totalKB = 64;
  Wait(1);
  r_->engine.kbShownDone = 32;
  // This poll starts the copying time at 1 s; the 65 s that follow make 66 s in all, or 00:01:06.
  CheckStatusChanged(r_, kCopyBytesChanged);
  Wait(65);
  FinishRunStatus(r_, kSyncKindMasterCopy);
  EXPECT_EQ(Field(5), "The copy is complete.");
  EXPECT_EQ(Field(15), "Zero KB");
  EXPECT_EQ(Field(11), "00:01:06");
  // Once finished, the estimate is replaced by the time actually taken.
  EXPECT_EQ(Field(17), "00:01:06");
  // The last poll reported only 32 of 64 KB, so it is the finish itself that fills the bar.
  EXPECT_EQ(GetControl32BitValue(r_->progressBar), r_->barRect.right - r_->barRect.left);
  EXPECT_NE(SyncLogText().find("Copy completed in 00:01:06 (Backup)."), std::string::npos) << SyncLogText();
}

TEST_F(StatusWindowTest, ButtonsDoNothingWithoutAnEngine) {
  Start();
  ShowStatusWindow(r_);
  // The control table stays in place; the missing engine reference alone must keep the callbacks
  // from being called.
  r_->engineRef = nullptr;
  ASSERT_EQ(Click("StatusWindow1", 26), noErr);
  ASSERT_EQ(Click("StatusWindow1", 24), noErr);
  EXPECT_TRUE(calls_.empty());
  r_->engineRef = &calls_;
  // The earlier stop click had no effect, so this one must still reach the engine, and only once.
  ASSERT_EQ(Click("StatusWindow1", 24), noErr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"stop"}));
  // After a stop that reached the engine, pausing is no longer offered.
  EXPECT_FALSE(IsControlEnabled(r_->pauseButton));
}

}  // namespace
