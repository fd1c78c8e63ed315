/*
 * Steps the run controller one tick at a time and checks its state and the order of its hook
 * calls. CheckFileCopy is the tick: it starts a queued job's engine, polls it, finishes the run,
 * and once no job is left takes the next document from the waiting list. Jobs and waiting
 * documents are two separate queues, and a document's turn appends a job, which starts a tick
 * later. The hooks write to the Program that gProgram points at, so SetUp sets the pointer before
 * installing them and TearDown clears it after removing them.
 */
#include "RunControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DocWinInfo.h"
#include "MacMemory.h"

namespace {

// The program as the tests see it: open documents, the events in order.
struct Program {
  std::map<UInt32, DocWinInfo> docs;
  std::vector<std::string> events;
  bool option = false;
  bool quitTimeDocsOk = true;
  // 2 cancels the quit dialog, 1 stops the run and quits.
  SInt16 dialogAnswer = 2;
  Boolean quitPending = false;
  Boolean quittingTime = false;
  // Runs the scripted engine reports per start: flags of its polls in order.
  std::vector<UInt32> polls = {kRunFinished};
  bool engineStarts = true;
  std::vector<SInt16> unmounted;
  std::vector<SInt16> waitedFor;
};
// The hooks are lambdas without captures, so they reach the test's data through this pointer.
Program* gProgram = nullptr;

class ScriptedEngine : public RunEngine {
 public:
  explicit ScriptedEngine(UInt32 id) : id_(id) {}
  bool Start(CopyJob&) override {
    gProgram->events.push_back("start " + std::to_string(id_));
    // A tick from inside the engine's own work does nothing.
    CheckFileCopy();
    return gProgram->engineStarts;
  }
  // A stop outranks the rest of the script, and a script that has run out reports 0, a run still
  // going. The position belongs to the engine, so each new run reads the script from its start.
  UInt32 Poll() override {
    if (stopped_) return kRunStopped;
    if (next_ >= gProgram->polls.size()) return 0;
    return gProgram->polls[next_++];
  }
  void Stop() override {
    gProgram->events.push_back("stop " + std::to_string(id_));
    stopped_ = true;
  }

 private:
  UInt32 id_;
  size_t next_ = 0;
  bool stopped_ = false;
};

DocWinInfo* Find(UInt32 id) {
  auto it = gProgram->docs.find(id);
  return it == gProgram->docs.end() ? nullptr : &it->second;
}

class RunControlTest : public ::testing::Test {
 protected:
  Program program_;

  void SetUp() override {
    gProgram = &program_;
    RunControlHooks hooks{};
    hooks.makeEngine = [](const CopyJob& job) -> std::unique_ptr<RunEngine> {
      return std::make_unique<ScriptedEngine>(JobUniqueID(job));
    };
    hooks.findDocument = Find;
    hooks.optionKeyDown = [] { return Boolean(gProgram->option); };
    hooks.closeDocument = [](UInt32 id) {
      gProgram->events.push_back("close " + std::to_string(id));
      // Later lookups of this ID give null, and Job throws until the document is opened again.
      gProgram->docs.erase(id);
    };
    hooks.startDocument = [](UInt32 id, UInt8, UInt8) {
      gProgram->events.push_back("doc " + std::to_string(id));
      // The document's start only queues a job; the engine starts on a later tick, which is why
      // tests see "doc 2" and "start 2" one tick apart.
      AppendCopyJob(Job(id));
    };
    hooks.runFinished = [](UInt32 id, UInt32 outcome) {
      gProgram->events.push_back("finished " + std::to_string(id) + " " + std::to_string(outcome));
    };
    hooks.openQuitTimeDocuments = [] { return Boolean(gProgram->quitTimeDocsOk); };
    hooks.openShutDownTool = [] { gProgram->events.push_back("shutdown tool"); };
    hooks.bootVolume = [] { return SInt16(-100); };
    hooks.unmountVolume = [](SInt16 v, Boolean) { gProgram->unmounted.push_back(v); };
    hooks.waitForDiskGone = [](SInt16 v) { gProgram->waitedFor.push_back(v); };
    // Ticks once, as a dialog left open during a run would, then gives the scripted answer.
    hooks.quitWhileRunningDialog = [](Boolean (*tick)()) -> SInt16 {
      gProgram->events.push_back("quit dialog");
      (void)tick();
      return gProgram->dialogAnswer;
    };
    // The controller writes these flags through the pointers, so the hooks must be gone before
    // program_ is destroyed.
    hooks.quitPending = &program_.quitPending;
    hooks.quittingTime = &program_.quittingTime;
    InstallRunControlHooks(hooks);
    InitRunControl();
  }
  void TearDown() override {
    // Reset while gProgram is still set, since the installed hooks use it.
    InitRunControl();
    InstallRunControlHooks({});
    gProgram = nullptr;
  }

  static DocWinInfo Doc(UInt32 id, UInt16 action = 0, UInt16 flags = 0) {
    DocWinInfo d{};
    d.uniqueID = id;
    d.afterRunEnabled = action != 0;
    d.afterRunAction = action;
    d.completionFlags = flags;
    return d;
  }
  static std::unique_ptr<CopyJob> Job(UInt32 id) {
    // Volume -2 is side A and -3 side B; the eject tests expect these numbers. The document must
    // be open first, as at() throws for an unknown ID.
    return MakeCopyJob(gProgram->docs.at(id), -2, -3, 0);
  }
  void Open(const DocWinInfo& d) { program_.docs[d.uniqueID] = d; }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) CheckFileCopy();
  }
};

TEST_F(RunControlTest, AJobRunsThroughCopyingAndFinishingBackToIdle) {
  Open(Doc(1));
  AppendCopyJob(Job(1));
  EXPECT_FALSE(IsCopyIdle());
  CheckFileCopy();
  EXPECT_EQ(GetRunState(), sCopying);
  EXPECT_EQ(RunningUniqueID(), 1u);
  CheckFileCopy();
  EXPECT_EQ(GetRunState(), sFinishing);
  CheckFileCopy();
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_TRUE(IsCopyIdle());
  EXPECT_EQ(RunningUniqueID(), 0u);
  // The second number is the outcome: 2 for a run that ended by itself, where a stopped run gives
  // 1.
  EXPECT_EQ(program_.events, (std::vector<std::string>{"start 1", "finished 1 2"}));
}

TEST_F(RunControlTest, AWaitingDocumentStartsOnTheFirstTickAfterTheRun) {
  Open(Doc(1));
  Open(Doc(2));
  AppendCopyJob(Job(1));
  CheckFileCopy();  // X runs
  QueueDocument(2, 0, 0);
  EXPECT_EQ(DocumentIsQueued(2), 0);
  Ticks(2);  // X polls and finishes
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_EQ(CountQueuedDocuments(), 1);
  CheckFileCopy();  // the first tick after X: Y's start path
  EXPECT_EQ(CountQueuedDocuments(), 0);
  CheckFileCopy();  // Y's job
  EXPECT_EQ(program_.events, (std::vector<std::string>{"start 1", "finished 1 2", "doc 2", "start 2"}));
}

TEST_F(RunControlTest, QuitAfterRunWaitsForTheWaitingDocumentsRun) {
  Open(Doc(1, kAfterRunQuit));
  Open(Doc(2));
  AppendCopyJob(Job(1));
  QueueDocument(2, 0, 0);
  Ticks(3);  // X runs, finishes
  EXPECT_EQ(PendingRunAction(), kAfterRunQuit);
  EXPECT_FALSE(program_.quitPending);
  // Four ticks: the document's start, its engine's start, the poll and the finish. Its own action
  // is 0, which leaves the pending quit in place.
  Ticks(4);  // Y starts and runs
  EXPECT_FALSE(program_.quitPending);
  CheckFileCopy();  // idle, nothing queued
  EXPECT_TRUE(program_.quitPending);
  QuitWhileRunningDialog();  // nothing runs: quit at once
  EXPECT_TRUE(program_.quittingTime);
  // The dialog hook would have added an event; with nothing running the quit needs no question.
  EXPECT_EQ(program_.events.back(), "finished 2 2");
}

TEST_F(RunControlTest, OptionKeyCancelsThePendingQuitAndSkipsAWaitingDocument) {
  Open(Doc(1, kAfterRunShutDown));
  Open(Doc(2));
  AppendCopyJob(Job(1));
  QueueDocument(2, 0, 0);
  Ticks(3);
  program_.option = true;
  CheckFileCopy();  // Y leaves the list without starting
  EXPECT_EQ(CountQueuedDocuments(), 0);
  CheckFileCopy();  // the quit is cancelled
  EXPECT_EQ(PendingRunAction(), 0);
  EXPECT_FALSE(program_.quitPending);
  EXPECT_EQ(program_.events, (std::vector<std::string>{"start 1", "finished 1 2"}));
}

TEST_F(RunControlTest, ShutDownOpensItsToolOnceNothingIsQueued) {
  Open(Doc(1, kAfterRunShutDown));
  AppendCopyJob(Job(1));
  // Three ticks for the run and a fourth, idle one that acts on the pending action.
  Ticks(4);
  EXPECT_TRUE(program_.quitPending);
  EXPECT_EQ(program_.events.back(), "shutdown tool");
}

TEST_F(RunControlTest, CloseActionClosesTheDocumentUnlessItIsQueued) {
  Open(Doc(1, kAfterRunClose));
  AppendCopyJob(Job(1));
  Ticks(3);
  EXPECT_EQ(program_.events.back(), "close 1");
  // Closing erased the record, so it is opened again before Job looks it up.
  Open(Doc(1, kAfterRunClose));
  AppendCopyJob(Job(1));
  QueueDocument(1, 0, 0);
  Ticks(3);
  EXPECT_EQ(program_.events.back(), "finished 1 2");
}

TEST_F(RunControlTest, TheUsersStopEndsTheRunWithoutAfterRunAction) {
  Open(Doc(1, kAfterRunQuit, kEjectANow));
  program_.polls = {0, 0, 0};
  NoteAfterRunAction(kAfterRunQuit);
  AppendCopyJob(Job(1));
  Ticks(2);
  StopRun();
  // After a stop one tick leads to idle, where a run that ends by itself needs two.
  CheckFileCopy();
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_EQ(PendingRunAction(), 0);
  // The stop also skips the ejection, which the same flags bring about in the next test.
  EXPECT_TRUE(program_.unmounted.empty());
}

TEST_F(RunControlTest, AnEngineThatCannotStartStillEjects) {
  Open(Doc(1, kAfterRunQuit, kEjectANow));
  program_.engineStarts = false;
  AppendCopyJob(Job(1));
  CheckFileCopy();
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_EQ(program_.unmounted, (std::vector<SInt16>{-2}));
  EXPECT_EQ(PendingRunAction(), 0);  // its after-run action is not applied
}

TEST_F(RunControlTest, AfterRunActionValues) {
  // 1 and 4 are kept, 5 lies past the last action and becomes 0, and a switched-off action is
  // dropped: 2 becomes 0.
  struct Case {
    UInt8 enabled;
    UInt16 action;
    SInt16 stored;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {1, 4, 4}, {1, 5, 0}, {0, 2, 0}};
  for (const Case& c : cases) {
    DocWinInfo d = Doc(9);
    d.afterRunEnabled = c.enabled;
    d.afterRunAction = c.action;
    EXPECT_EQ(JobAfterRunAction(*MakeCopyJob(d, 0, 0, 0)), c.stored) << c.action;
  }
  NoteAfterRunAction(0);
  NoteAfterRunAction(kAfterRunQuit);
  // Sleep is kept apart from the pending action and does not displace the quit. Shut down does,
  // and a quit noted after it changes nothing, so the order of those two notes does not matter.
  NoteAfterRunAction(kAfterRunSleep);
  EXPECT_EQ(PendingRunAction(), kAfterRunQuit);
  EXPECT_TRUE(SleepRequested());
  NoteAfterRunAction(kAfterRunShutDown);
  NoteAfterRunAction(kAfterRunQuit);
  EXPECT_EQ(PendingRunAction(), kAfterRunShutDown);
}

TEST_F(RunControlTest, EjectsOnceForOneDiskAndNeverTheBootVolume) {
  EjectDisks(kEjectANow | kEjectBNow, -2, -2);
  EXPECT_EQ(program_.unmounted, (std::vector<SInt16>{-2}));
  program_.unmounted.clear();
  EjectDisks(kEjectANow | kEjectBNow, -100, -3);
  EXPECT_EQ(program_.unmounted, (std::vector<SInt16>{-3}));
  program_.unmounted.clear();
  EjectDisks(kEjectAAfterRuns | kEjectAOnlyMounted, -2, -3);  // the run did not mount it
  EXPECT_TRUE(program_.unmounted.empty());
  WaitForEjectedDisks(kEjectANow | kEjectBNow, -2, -2);
  EXPECT_EQ(program_.waitedFor, (std::vector<SInt16>{-2}));
}

TEST_F(RunControlTest, TheAfterRunFileOpensOnceAfterTheRunAndDroppedJobsFreeTheirs) {
  DocWinInfo d = Doc(1);
  d.openFileAfterRun = 1;
  d.openFileAlias = NewHandle(8);
  d.openFileName.length = 1;
  d.openFileName.unicode[0] = 'r';
  d.completionByte3 = 1;
  Open(d);
  static int opened = 0;
  opened = 0;
  // This set replaces the fixture's, so hooks not named here are empty, the quit flags among them.
  RunControlHooks hooks{};
  hooks.makeEngine = [](const CopyJob& job) -> std::unique_ptr<RunEngine> {
    return std::make_unique<ScriptedEngine>(JobUniqueID(job));
  };
  hooks.findDocument = Find;
  hooks.openFileByAlias = [](Handle alias, const HFSUniStr255* name, Boolean start) {
    EXPECT_NE(alias, nullptr);
    EXPECT_EQ(name->length, 1);
    EXPECT_TRUE(start);
    ++opened;
  };
  InstallRunControlHooks(hooks);
  // The handle passed here goes over to the queue, which frees it; the document's openFileAlias
  // stays the test's to dispose.
  AppendCopyJob(Job(1), NewHandle(4));
  Ticks(3);
  EXPECT_EQ(opened, 1);
  // A job whose volume is missing is dropped with its alias.
  hooks.checkVolumes = [](CopyJob&) { return Boolean(false); };
  InstallRunControlHooks(hooks);
  AppendCopyJob(Job(1), NewHandle(4));
  AppendCopyJob(Job(1), NewHandle(4));
  // One tick drops one job; the second, still queued, is freed by ClearCopyJobQueue.
  CheckFileCopy();
  EXPECT_EQ(opened, 1);
  ClearCopyJobQueue();  // the queue frees what it holds
  DisposeHandle(d.openFileAlias);
  // The map holds a copy of d with the handle just disposed.
  program_.docs[1].openFileAlias = nullptr;
}

TEST_F(RunControlTest, AJobWhoseVolumeIsMissingLeavesTheDocumentStartableAndSleepAllowed) {
  static std::vector<std::string> calls;
  calls.clear();
  RunControlHooks hooks{};
  hooks.findDocument = Find;
  hooks.checkVolumes = [](CopyJob&) { return Boolean(false); };
  hooks.enableStartButton = [](UInt32 id, Boolean on) {
    calls.push_back("start " + std::to_string(id) + (on ? " on" : " off"));
  };
  hooks.setDenySleep = [](Boolean deny) { calls.push_back(deny ? "deny sleep" : "allow sleep"); };
  hooks.quitPending = &program_.quitPending;
  hooks.quittingTime = &program_.quittingTime;
  InstallRunControlHooks(hooks);
  Open(Doc(7));
  Open(Doc(8));
  AppendCopyJob(Job(7));
  AppendCopyJob(Job(8));
  CheckFileCopy();  // 7 dropped, 8 still queued: sleep stays denied
  EXPECT_EQ(calls, (std::vector<std::string>{"deny sleep", "start 7 on"}));
  CheckFileCopy();  // 8 dropped, nothing left
  EXPECT_EQ(calls, (std::vector<std::string>{"deny sleep", "start 7 on", "deny sleep", "start 8 on", "allow sleep"}));
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_EQ(RunningUniqueID(), 0u);
}

TEST_F(RunControlTest, RunDiskFlagsFollowTheDocumentsEjectSwitches) {
  // The "now" bit is added when a side ejects after runs and either is not limited to disks the
  // run mounted or was mounted by it. The limited case gives no such bit with mountedA false and
  // gains it with true.
  struct Case {
    UInt16 flags;
    bool mountedA, mountedB;
    SInt16 run;
  } cases[] = {
      {0, false, false, 0},
      {kEjectAAfterRuns, false, false, kEjectAAfterRuns | kEjectANow},
      {kEjectAAfterRuns | kEjectAOnlyMounted, false, false, kEjectAAfterRuns | kEjectAOnlyMounted},
      {kEjectAAfterRuns | kEjectAOnlyMounted, true, false,
       kEjectAAfterRuns | kEjectAOnlyMounted | kEjectANow},
      {kEjectBAfterRuns | kForceUnmountB, false, false, kEjectBAfterRuns | kForceUnmountB | kEjectBNow},
      {kEjectANow, false, false, 0},  // a stored "this run" bit is not carried over
  };
  for (const Case& c : cases) EXPECT_EQ(RunDiskFlags(c.flags, c.mountedA, c.mountedB), c.run) << c.flags;
}

TEST_F(RunControlTest, DeferredDiskWaitHappensWhenNothingMoreIsQueued) {
  DocWinInfo d = Doc(1, 0, kEjectANow);
  d.scanOption6 = 1;
  d.scanOption7 = 1;
  Open(d);
  Open(Doc(2, 0, kEjectANow));  // the wait is for the last run's disks
  AppendCopyJob(Job(1));
  AppendCopyJob(Job(2));
  // The first run ends with a job still queued and, with both scan options set, does not wait for
  // its disk.
  Ticks(3);
  EXPECT_TRUE(program_.waitedFor.empty());
  Ticks(3);
  EXPECT_EQ(program_.waitedFor, (std::vector<SInt16>{-2}));
}

TEST_F(RunControlTest, WaitingListKeepsOrderAndIgnoresRequeues) {
  for (UInt32 id : {1u, 2u, 3u}) Open(Doc(id));
  QueueDocument(1, 1, 0);
  QueueDocument(2, 0, 0);
  QueueDocument(3, 0, 0);
  QueueDocument(1, 0, 1);  // already there: no change
  EXPECT_EQ(WaitingList().front().option1, 1);
  MoveQueuedDocument(0, -1);  // first row up: nothing
  MoveQueuedDocument(2, 1);   // last row down: nothing
  // The list is now 1, 3, 2, and 3, 2 once document 1 is removed.
  MoveQueuedDocument(2, -1);
  EXPECT_EQ(DocumentIsQueued(3), 1);
  RemoveQueuedDocument(1);
  EXPECT_EQ(DocumentIsQueued(1), -1);
  program_.docs.erase(3);  // a closed document yields none at its turn
  WaitingDocument w{};
  // False means that this row's document is gone, not that the list is empty: document 3's row is
  // taken out, and the next call yields document 2.
  EXPECT_FALSE(DequeueFirstDocument(&w));
  EXPECT_TRUE(DequeueFirstDocument(&w));
  EXPECT_EQ(w.uniqueID, 2u);
}

TEST_F(RunControlTest, QuitDuringARunShowsTheDialog) {
  Open(Doc(1));
  Open(Doc(2));
  // The engine goes on running, so only a stop can end it.
  program_.polls = {0, 0, 0, 0};
  AppendCopyJob(Job(1));
  QueueDocument(2, 0, 0);
  CheckFileCopy();
  program_.quitPending = true;
  program_.dialogAnswer = 2;  // cancel
  QuitWhileRunningDialog();
  EXPECT_EQ(program_.events.back(), "quit dialog");
  EXPECT_FALSE(program_.quitPending);
  EXPECT_FALSE(program_.quittingTime);
  EXPECT_EQ(GetRunState(), sCopying);
  program_.quitPending = true;
  program_.dialogAnswer = 1;  // stop and quit: waits for the engine
  // Returns only after the engine has ended, so the state is already idle with no further tick.
  QuitWhileRunningDialog();
  EXPECT_TRUE(program_.quittingTime);
  EXPECT_EQ(GetRunState(), sIdle);
  EXPECT_EQ(CountQueuedDocuments(), 0);
  // The engine was told to stop and its end was waited for (the database is saved).
  ASSERT_GE(program_.events.size(), 2u);
  EXPECT_EQ(program_.events[program_.events.size() - 2], "stop 1");
  EXPECT_EQ(program_.events.back(), "finished 1 1");
}

}  // namespace
