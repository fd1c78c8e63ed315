// The main event queue, event-loop timers and the loops.
//
// Main thread only, except PostEventToQueue, which any thread may call (the
// Apple-event receiver does): the queue is guarded by gQueueLock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "CarbonEvents.h"
#include "EventInternals.h"
#include "ProcessClock.h"

struct OpaqueEventLoopTimerRef {
  EventTime nextFire = 0;          // clock time of the next fire; < 0 = never
  EventTimerInterval interval = 0; // repeat interval; 0 = fires once
  EventLoopTimerUPP proc = nullptr;// callback
  void* userData = nullptr;        // its data
  UInt64 order = 0;                // install order, breaks ties between equal fire times
  bool running = false;            // inside its callback: never fired again meanwhile
  bool removed = false;            // removed while running: freed when the callback returns
};

struct OpaqueEventLoopRef {};
struct OpaqueEventQueueRef {};

namespace {

struct ModalFrame {
  WindowRef window;  // the window the loop runs for
  bool quit;         // QuitAppModalLoopForWindow was called
};

std::mutex gQueueLock;
std::condition_variable gQueueWake;
std::deque<EventRef> gQueue;  // guarded by gQueueLock

// Main thread state.
std::list<OpaqueEventLoopTimerRef*> gTimers;
UInt64 gTimerOrder = 0;
std::vector<ModalFrame> gModal;
bool gAppQuit = false;
UInt32 gModifiers = 0;
EventLoopIdleSource gIdleSource = nullptr;
void* gIdleContext = nullptr;
double gVirtualIdleLimit = 7200;
double gVirtualIdleUsed = 0;

// Set on the main thread; PostEventToQueue reads it from any thread.
std::atomic<const EventLoopWaitSource*> gWaitSource{nullptr};
EventLoopWaitSource gWaitSourceCopy{};

OpaqueEventLoopRef gMainLoop;
OpaqueEventQueueRef gMainQueue;

EventTime Now() { return double(ProcessMonotonicNanos()) / 1e9; }

// The earliest timer that may fire (not running, not removed, scheduled).
OpaqueEventLoopTimerRef* NextTimer() {
  OpaqueEventLoopTimerRef* best = nullptr;
  for (auto* t : gTimers) {
    if (t->running || t->removed || t->nextFire < 0) continue;
    if (best == nullptr || t->nextFire < best->nextFire ||
        (t->nextFire == best->nextFire && t->order < best->order))
      best = t;
  }
  return best;
}

void FireTimer(OpaqueEventLoopTimerRef* t) {
  EventTime scheduled = t->nextFire;
  if (t->interval > 0) {
    t->nextFire = scheduled + t->interval;
    EventTime now = Now();
    if (t->nextFire <= now && !IsVirtualClock()) t->nextFire = now + t->interval;
  } else {
    t->nextFire = -1;
  }
  t->running = true;
  t->proc(t, t->userData);
  t->running = false;
  if (t->removed) {
    gTimers.remove(t);
    delete t;
  }
}

// Fire times are sums of intervals and may lie a fraction of the clock's
// nanosecond past the time the clock can reach: a timer that near is due.
constexpr double kClockSlack = 0.5e-9;

// Fires every timer due now, in order. Returns how many fired.
int FireDueTimers() {
  int fired = 0;
  for (;;) {
    OpaqueEventLoopTimerRef* t = NextTimer();
    if (t == nullptr || t->nextFire > Now() + kClockSlack) return fired;
    FireTimer(t);
    ++fired;
  }
}

EventRef PopQueued() {
  std::lock_guard<std::mutex> lock(gQueueLock);
  if (gQueue.empty()) return nullptr;
  EventRef e = gQueue.front();
  gQueue.pop_front();
  return e;
}

void Dispatch(EventRef e) {
  EventTargetRef target = nullptr;
  if (GetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof target,
                        nullptr, &target) != noErr ||
      target == nullptr)
    target = GetApplicationEventTarget();
  (void)SendEventToEventTarget(e, target);
  ReleaseEvent(e);
}

// Dispatches the events queued now (not those their handlers post).
int DispatchQueued() {
  size_t n;
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    n = gQueue.size();
  }
  int done = 0;
  for (; n > 0; --n) {
    EventRef e = PopQueued();
    if (e == nullptr) break;
    Dispatch(e);
    ++done;
  }
  return done;
}

// Waits for something to happen, at most `timeout` seconds (< 0 forever).
// Returns false when nothing can happen any more.
bool WaitForWork(EventTimeout timeout) {
  if (gIdleSource != nullptr && gIdleSource(gIdleContext)) {
    gVirtualIdleUsed = 0;
    return true;
  }
  OpaqueEventLoopTimerRef* t = NextTimer();
  if (IsVirtualClock()) {
    // A bounded wait lets time pass (a dialog's null events); an unbounded
    // one only runs to the next timer.
    double step = t != nullptr ? std::max(0.0, t->nextFire - Now()) : -1;
    if (timeout >= 0 && (step < 0 || step > timeout)) step = timeout;
    if (step < 0 || (step == 0 && t == nullptr)) return false;
    if (gVirtualIdleUsed + step > gVirtualIdleLimit) return false;
    gVirtualIdleUsed += step;
    AdvanceVirtualClock(step);
    return true;
  }
  double wait = timeout;
  if (t != nullptr) {
    double untilTimer = std::max(0.0, t->nextFire - Now());
    wait = wait < 0 ? untilTimer : std::min(wait, untilTimer);
  }
  if (const EventLoopWaitSource* source = gWaitSource.load()) {
    const EventTime deadline = wait < 0 ? -1 : Now() + wait;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(gQueueLock);
        if (!gQueue.empty()) return true;
      }
      double left = deadline < 0 ? -1 : deadline - Now();
      if (deadline >= 0 && left <= 0) return true;
      source->wait(left, source->context);
    }
  }
  std::unique_lock<std::mutex> lock(gQueueLock);
  if (!gQueue.empty()) return true;
  if (wait < 0) {
    gQueueWake.wait(lock, [] { return !gQueue.empty(); });
  } else {
    gQueueWake.wait_for(lock, std::chrono::duration<double>(wait), [] { return !gQueue.empty(); });
  }
  return true;
}

// One pass of a loop: true when something happened.
bool RunOnePass(EventTimeout timeout) {
  // The outside source gets a turn on every pass, so a busy loop (or one
  // that never waits) keeps the display alive.
  if (const EventLoopWaitSource* source = gWaitSource.load()) source->wait(0, source->context);
  int acted = FireDueTimers();
  int dispatched = DispatchQueued();
  if (dispatched > 0) gVirtualIdleUsed = 0;
  if (acted + dispatched > 0) return true;
  if (!WaitForWork(timeout)) return false;
  acted = FireDueTimers();
  dispatched = DispatchQueued();
  if (dispatched > 0) gVirtualIdleUsed = 0;
  return true;
}

}  // namespace

bool RunEventLoopPendingWork() {
  if (const EventLoopWaitSource* source = gWaitSource.load()) source->wait(0, source->context);
  int acted = FireDueTimers();
  int dispatched = DispatchQueued();
  if (dispatched > 0) gVirtualIdleUsed = 0;
  return acted + dispatched > 0;
}

EventQueueRef GetMainEventQueue() { return &gMainQueue; }
EventLoopRef GetMainEventLoop() { return &gMainLoop; }
EventLoopRef GetCurrentEventLoop() { return &gMainLoop; }
EventTime GetCurrentEventTime() { return Now(); }

OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority) {
  if (queue == nullptr || event == nullptr) return paramErr;
  RetainEvent(event);
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    gQueue.push_back(event);
  }
  gQueueWake.notify_all();
  if (const EventLoopWaitSource* source = gWaitSource.load()) source->wake(source->context);
  return noErr;
}

OSStatus RunCurrentEventLoop(EventTimeout timeout) {
  return RunOnePass(timeout) ? noErr : eventLoopTimedOutErr;
}

void RunApplicationEventLoop() {
  gAppQuit = false;
  while (!gAppQuit) {
    if (!RunOnePass(kEventDurationForever)) break;
  }
  gAppQuit = false;
}

void QuitApplicationEventLoop() { gAppQuit = true; }

OSStatus RunAppModalLoopForWindow(WindowRef window) {
  if (window == nullptr) return paramErr;
  gModal.push_back({window, false});
  size_t depth = gModal.size();
  OSStatus status = noErr;
  gVirtualIdleUsed = 0;
  while (!gModal[depth - 1].quit) {
    if (!RunOnePass(kEventDurationForever)) {
      status = eventLoopTimedOutErr;
      break;
    }
  }
  gModal.resize(depth - 1);
  return status;
}

OSStatus QuitAppModalLoopForWindow(WindowRef window) {
  for (auto it = gModal.rbegin(); it != gModal.rend(); ++it) {
    if (it->window == window) {
      it->quit = true;
      return noErr;
    }
  }
  return paramErr;
}

int GetAppModalDepth() { return int(gModal.size()); }
WindowRef GetAppModalWindow() { return gModal.empty() ? nullptr : gModal.back().window; }

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay,
                               EventTimerInterval interval, EventLoopTimerUPP proc, void* userData,
                               EventLoopTimerRef* outTimer) {
  if (loop == nullptr || proc == nullptr || fireDelay < 0) return paramErr;
  auto* t = new OpaqueEventLoopTimerRef;
  t->nextFire = Now() + fireDelay;
  t->interval = interval > 0 ? interval : 0;
  t->proc = proc;
  t->userData = userData;
  t->order = ++gTimerOrder;
  gTimers.push_back(t);
  if (outTimer) *outTimer = t;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer) {
  auto it = std::find(gTimers.begin(), gTimers.end(), timer);
  if (timer == nullptr || it == gTimers.end() || timer->removed) return paramErr;
  if (timer->running) {
    timer->removed = true;  // freed by FireTimer when its callback returns
    return noErr;
  }
  gTimers.erase(it);
  delete timer;
  return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire) {
  if (timer == nullptr || std::find(gTimers.begin(), gTimers.end(), timer) == gTimers.end())
    return paramErr;
  timer->nextFire = nextFire < 0 ? -1 : Now() + nextFire;
  return noErr;
}

UInt32 GetCurrentKeyModifiers() { return gModifiers; }
void SetCurrentKeyModifiers(UInt32 modifiers) { gModifiers = modifiers; }

void SetEventLoopIdleSource(EventLoopIdleSource source, void* context) {
  gIdleSource = source;
  gIdleContext = context;
}

void SetEventLoopWaitSource(const EventLoopWaitSource* source) {
  if (source == nullptr || source->wait == nullptr || source->wake == nullptr) {
    gWaitSource.store(nullptr);
    return;
  }
  gWaitSource.store(nullptr);
  gWaitSourceCopy = *source;
  gWaitSource.store(&gWaitSourceCopy);
}

void SetEventLoopVirtualIdleLimit(double seconds) { gVirtualIdleLimit = seconds; }
void NoteEventLoopActivity() { gVirtualIdleUsed = 0; }

void AdvanceEventLoopClock(double seconds) {
  if (!IsVirtualClock()) {
    FireDueTimers();
    return;
  }
  const EventTime target = Now() + std::max(0.0, seconds);
  for (;;) {
    OpaqueEventLoopTimerRef* t = NextTimer();
    if (t == nullptr || t->nextFire > target) break;
    if (t->nextFire > Now()) AdvanceVirtualClock(t->nextFire - Now());
    FireTimer(t);
    DispatchQueued();
  }
  if (target > Now()) AdvanceVirtualClock(target - Now());
}

void ResetEventLoopForTesting() {
  for (auto* t : gTimers) delete t;
  gTimers.clear();
  for (EventRef e = PopQueued(); e != nullptr; e = PopQueued()) ReleaseEvent(e);
  gModal.clear();
  gAppQuit = false;
  gModifiers = 0;
  gIdleSource = nullptr;
  gIdleContext = nullptr;
  gVirtualIdleLimit = 7200;
  gVirtualIdleUsed = 0;
  RemoveAllEventHandlers(GetApplicationEventTarget());
}

UInt32 EventTickCount() { return UInt32(ProcessMonotonicNanos() * 60 / 1000000000ull); }
