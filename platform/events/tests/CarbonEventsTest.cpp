/*
 * Checks timers, modal loops, handler chains and event parameters within one process, on a virtual
 * clock that lets many seconds of timer time pass without a real wait. Tests install small
 * callbacks whose user data points to a struct on the test's stack; the callbacks append names to
 * a shared vector, and the test compares that vector with the expected order. The fixture resets
 * the event loop before and after the test body, so one test's timers do not run into the next.
 * Times given to a timer count from its installation, and the clock moves when a test advances it
 * or a running loop has to wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "ProcessClock.h"

namespace {

struct LoopFixture : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
  }
  void TearDown() override {
    // Several tests end with repeating timers still installed, and their user data pointed to
    // locals of the test body, which are gone by now. No loop may run between the body and this
    // reset.
    ResetEventLoopForTesting();
    UseRealClock();
  }
};

struct TimerLog {
  std::vector<std::string> fired;  // names in firing order
};
struct NamedTimer {
  TimerLog* log;         // where to record
  std::string name;      // this timer's name
  int fires = 0;         // how often it fired
  int depth = 0;         // current nesting of its callback
  int maxDepth = 0;      // deepest nesting seen
  WindowRef modal = nullptr;  // when set, the first fire runs a modal loop for it
  // Filled through the last argument of InstallEventLoopTimer; needed when removeSelf is set,
  // since Record removes this reference.
  EventLoopTimerRef self = nullptr;
  bool removeSelf = false;    // removes itself inside its callback
};

void Record(EventLoopTimerRef, void* p) {
  auto* t = static_cast<NamedTimer*>(p);
  ++t->fires;
  // The depth is raised before the comparison, so a plain fire records 1. A callback entered again
  // while still on the stack would find depth 1 and record 2, and maxDepth would keep that after
  // depth fell back.
  t->maxDepth = std::max(t->maxDepth, ++t->depth);
  t->log->fired.push_back(t->name);
  // fires was already raised, so 1 means the first fire. Depth stays raised until the modal loop
  // returns, which is how a re-entry during the loop would be noticed.
  if (t->modal != nullptr && t->fires == 1) (void)RunAppModalLoopForWindow(t->modal);
  // The timer goes away while its callback is still running. The struct belongs to the test and
  // not to the loop, so depth can still be lowered afterwards.
  if (t->removeSelf) (void)RemoveEventLoopTimer(t->self);
  --t->depth;
}

// The user data is the window itself, so one callback can end the modal loop of whichever window
// was installed with it.
void QuitModal(EventLoopTimerRef, void* p) {
  (void)QuitAppModalLoopForWindow(static_cast<WindowRef>(p));
}

// Makes a handle that points to no object, so it serves for comparison alone. Equal numbers give
// equal handles: FakeWindow(1) is 0x1001 both where the loop is run and where it is quit.
WindowRef FakeWindow(int n) { return reinterpret_cast<WindowRef>(static_cast<intptr_t>(0x1000 + n)); }

TEST_F(LoopFixture, TimersFireInOrderOfFireTimeThenInstallOrder) {
  TimerLog log;
  NamedTimer a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 2.0, 0, Record, &a, nullptr));
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 1.0, 1.5, Record, &b, nullptr));
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 2.5, 0, Record, &c, nullptr));
  // The end of the advance counts as reached: b's third fire falls on exactly 4.0 and is expected
  // in the log.
  AdvanceEventLoopClock(4.0);
  // b at 1.0 and 2.5 (before c, installed earlier), a at 2.0, c at 2.5, b at 4.0
  EXPECT_EQ((std::vector<std::string>{"b", "a", "b", "c", "b"}), log.fired);
}

TEST_F(LoopFixture, TimerFiresInsideModalLoopButNeverReentersItself) {
  TimerLog log;
  NamedTimer outer{&log, "outer"};
  outer.modal = FakeWindow(1);
  NamedTimer inner{&log, "inner"};
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 1.0, 1.0, Record, &outer, nullptr));
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 1.5, 1.0, Record, &inner, nullptr));
  // 5.2 lies between ticks, so no count hangs on a tie: inner would fire next at 5.5. Outer's own
  // times from 2.0 to 5.0 all pass while its callback is on the stack.
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 5.2, 0, QuitModal, FakeWindow(1), nullptr));
  AdvanceEventLoopClock(1.0);  // outer fires and runs the modal loop until 5.2
  EXPECT_EQ(1, outer.maxDepth);
  EXPECT_EQ(1, outer.fires);   // never fired while its own callback ran
  EXPECT_EQ(4, inner.fires);   // 1.5, 2.5, 3.5, 4.5 inside the modal loop
  // The modal loop has to take itself off the stack of modal windows once it is quit.
  EXPECT_EQ(0, GetAppModalDepth());
}

TEST_F(LoopFixture, TimerRemovingItselfInItsCallbackStops) {
  TimerLog log;
  NamedTimer t{&log, "t"};
  t.removeSelf = true;
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0.5, Record, &t, &t.self));
  // Room for six fires at 0.5 spacing, so a count of 1 shows that the removal took effect.
  AdvanceEventLoopClock(3.0);
  EXPECT_EQ(1, t.fires);
  // Removing it a second time must be reported as an error, so the old reference has to be
  // recognised as stale.
  EXPECT_EQ(paramErr, RemoveEventLoopTimer(t.self));
}

TEST_F(LoopFixture, IdleModalLoopMovesVirtualClockToNextTimer) {
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 30.0, 0, QuitModal, FakeWindow(2), nullptr));
  double before = GetCurrentEventTime();
  // Nothing here advances the clock by hand. The loop has a single timer 30 seconds away and must
  // jump to it.
  EXPECT_EQ(noErr, RunAppModalLoopForWindow(FakeWindow(2)));
  EXPECT_NEAR(30.0, GetCurrentEventTime() - before, 1e-6);
}

int gBeats = 0;
void Beat(EventLoopTimerRef, void*) { ++gBeats; }

TEST_F(LoopFixture, BoundedWaitsKeepMovingTheVirtualClockPastAFastRepeatingTimer) {
  // A 0.1-second timer's fire times drift below the clock's nanosecond from
  // the time the clock reaches; such a timer is due, never a wait of no time.
  gBeats = 0;
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 2.0, 0.1, Beat, nullptr, nullptr));
  const double start = GetCurrentEventTime();
  // A wait may return early, so the rest of the 5 seconds is asked for again. The cap of 2000
  // passes turns a clock that stands still into a failed test instead of a hang.
  for (int pass = 0; pass < 2000 && GetCurrentEventTime() - start < 5.0; ++pass)
    (void)RunCurrentEventLoop(5.0 - (GetCurrentEventTime() - start));
  EXPECT_GE(GetCurrentEventTime() - start, 5.0 - 1e-6);
  // The first fire plus (5.0 - 2.0) / 0.1 = 30 repeats.
  EXPECT_EQ(31, gBeats);  // 2.0, 2.1 ... 5.0
}

TEST_F(LoopFixture, ModalLoopWithNothingLeftToHappenReturnsTimedOut) {
  EXPECT_EQ(eventLoopTimedOutErr, RunAppModalLoopForWindow(FakeWindow(3)));
  // With a limit of 10 the loop must give up before the timer at 60 instead of jumping to it.
  SetEventLoopVirtualIdleLimit(10);
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 60.0, 0, QuitModal, FakeWindow(3), nullptr));
  EXPECT_EQ(eventLoopTimedOutErr, RunAppModalLoopForWindow(FakeWindow(3)));
  // The window is no longer modal after the timeout, so there is nothing to quit.
  EXPECT_EQ(paramErr, QuitAppModalLoopForWindow(FakeWindow(3)));
}

// ---- handler chains ----

struct Trace {
  std::vector<std::string> calls;
};
struct NamedHandler {
  Trace* trace;
  std::string name;
  // Returned by Handle whatever the rest of the chain answered.
  OSStatus answer;
  bool callNext = false;
};

// Logs the name on entry and, after calling onward, the name with the status that came back, so
// the log shows nesting as well as order.
OSStatus Handle(EventHandlerCallRef next, EventRef e, void* p) {
  auto* h = static_cast<NamedHandler*>(p);
  h->trace->calls.push_back(h->name);
  if (h->callNext) {
    OSStatus s = CallNextEventHandler(next, e);
    h->trace->calls.push_back(h->name + ":" + std::to_string(s));
  }
  return h->answer;
}

TEST_F(LoopFixture, NotHandledFallsThroughToOlderHandlersThenParent) {
  Trace trace;
  EventTargetRef window = NewEventTarget(GetApplicationEventTarget());
  EventTargetRef control = NewEventTarget(window);
  EventTypeSpec cmd{kEventClassCommand, kEventProcessCommand};
  NamedHandler app{&trace, "app", noErr}, win{&trace, "win", eventNotHandledErr},
      ctlOld{&trace, "ctl-old", eventNotHandledErr}, ctlNew{&trace, "ctl-new", eventNotHandledErr};
  EventTypeSpec other{kEventClassWindow, kEventWindowClose};
  // Answers noErr, so it would end the chain if the event's type were not checked before calling
  // it.
  NamedHandler unrelated{&trace, "unrelated", noErr};
  ASSERT_EQ(noErr, InstallApplicationEventHandler(Handle, 1, &cmd, &app, nullptr));
  ASSERT_EQ(noErr, InstallEventHandler(window, Handle, 1, &cmd, &win, nullptr));
  ASSERT_EQ(noErr, InstallEventHandler(control, Handle, 1, &cmd, &ctlOld, nullptr));
  ASSERT_EQ(noErr, InstallEventHandler(control, Handle, 1, &other, &unrelated, nullptr));
  ASSERT_EQ(noErr, InstallEventHandler(control, Handle, 1, &cmd, &ctlNew, nullptr));
  EventRef e;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &e));
  EXPECT_EQ(noErr, SendEventToEventTarget(e, control));
  EXPECT_EQ((std::vector<std::string>{"ctl-new", "ctl-old", "win", "app"}), trace.calls);
  ReleaseEvent(e);
  // The child goes first, since it was created with window as its parent.
  DisposeEventTarget(control);
  DisposeEventTarget(window);
}

TEST_F(LoopFixture, CallNextEventHandlerReturnsTheRestOfTheChain) {
  Trace trace;
  EventTargetRef window = NewEventTarget(nullptr);
  EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  // 7 is neither success nor "not handled", so it can be followed: CallNextEventHandler hands 7 to
  // newer, and the sender gets newer's own noErr.
  NamedHandler older{&trace, "older", 7}, newer{&trace, "newer", noErr, true};
  ASSERT_EQ(noErr, InstallEventHandler(window, Handle, 1, &close, &older, nullptr));
  EventHandlerRef ref;
  ASSERT_EQ(noErr, InstallEventHandler(window, Handle, 1, &close, &newer, &ref));
  EventRef e;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e));
  EXPECT_EQ(noErr, SendEventToEventTarget(e, window));
  EXPECT_EQ((std::vector<std::string>{"newer", "older", "newer:7"}), trace.calls);
  ASSERT_EQ(noErr, RemoveEventHandler(ref));
  trace.calls.clear();
  // The same event is sent again. With newer gone, nothing replaces the 7.
  EXPECT_EQ(7, SendEventToEventTarget(e, window));
  EXPECT_EQ(std::vector<std::string>{"older"}, trace.calls);
  ReleaseEvent(e);
  DisposeEventTarget(window);
}

TEST_F(LoopFixture, PostedEventReachesItsPostTargetFromTheLoop) {
  Trace trace;
  EventTargetRef window = NewEventTarget(nullptr);
  EventTypeSpec spec{FourCC("TLVW"), 1};
  NamedHandler h{&trace, "drop", noErr};
  ASSERT_EQ(noErr, InstallEventHandler(window, Handle, 1, &spec, &h, nullptr));
  EventRef e;
  ASSERT_EQ(noErr, CreateEvent(nullptr, FourCC("TLVW"), 1, 0, 0, &e));
  // The parameter's value is the target reference itself, hence the address and size of the
  // variable.
  ASSERT_EQ(noErr, SetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, sizeof window, &window));
  ASSERT_EQ(noErr, PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard));
  // The test gives up its reference while the event still waits, so the queue must keep the event
  // alive.
  ReleaseEvent(e);
  EXPECT_TRUE(trace.calls.empty());
  // A timeout of zero must still hand out what is already queued.
  EXPECT_EQ(noErr, RunCurrentEventLoop(0));
  EXPECT_EQ(std::vector<std::string>{"drop"}, trace.calls);
  DisposeEventTarget(window);
}

TEST_F(LoopFixture, EventParametersCheckTypeAndSize) {
  EventRef e;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &e));
  HICommand cmd{kHICommandFromControl, kHICommandOK, {nullptr, 0}};
  ASSERT_EQ(noErr, SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd));
  HICommand got{};
  EventParamType type = 0;
  ByteCount size = 0;
  EXPECT_EQ(noErr, GetEventParameter(e, kEventParamDirectObject, typeHICommand, &type, sizeof got, &size, &got));
  EXPECT_EQ(kHICommandOK, got.commandID);
  EXPECT_EQ(sizeof cmd, size);
  UInt32 wrong;
  // The parameter exists with another type, which is a failed coercion; the next check asks for
  // one that was never set and expects a different error.
  EXPECT_EQ(errAECoercionFail, GetEventParameter(e, kEventParamDirectObject, typeUInt32, nullptr, 4, nullptr, &wrong));
  EXPECT_EQ(eventParameterNotFoundErr, GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, 4, nullptr, &wrong));
  EXPECT_EQ(noErr, GetEventParameter(e, kEventParamDirectObject, typeWildCard, &type, sizeof got, nullptr, &got));
  ReleaseEvent(e);
}

TEST_F(LoopFixture, KeyModifiersAndTicksFollowTheDriverAndClock) {
  SetCurrentKeyModifiers(optionKey | cmdKey);
  EXPECT_EQ(optionKey | cmdKey, GetCurrentKeyModifiers());
  UInt32 t0 = EventTickCount();
  AdvanceEventLoopClock(2.0);
  // A tick is a sixtieth of a second, so 2.0 seconds are 120 ticks.
  EXPECT_EQ(t0 + 120, EventTickCount());
}

}  // namespace
