// The scan window's state: message kind, expectations and cancel flag.
#include "ScanWindowHooks.h"

#include "AppleEvents.h"
#include "CarbonEvents.h"
#include "DateTimeUtils.h"

namespace {

constexpr UInt32 kIdleTicks = 12;

// One scan window per process (main thread only).
struct ScanWindowState {
  SInt16 messageKind = 0;       // message shown (kScanMessage...)
  UInt32 expectedSeconds = 0;   // expected duration of the scan
  UInt32 expectedItems = 0;     // expected number of items
  Boolean cancelled = false;    // the user stopped the scan
  UInt32 lastIdleTick = 0;      // tick of the last event pass
};

ScanWindowState& State() {
  static ScanWindowState state;
  return state;
}

}  // namespace

void StartScanProgress(UInt32 expectedSeconds, UInt32 expectedItems, SInt16 kind) {
  ScanWindowState& s = State();
  s.expectedSeconds = expectedSeconds;
  s.expectedItems = expectedItems;
  s.messageKind = kind;
  s.cancelled = false;
  s.lastIdleTick = TickCount();
}

void SetScanMessage(SInt16 kind) { State().messageKind = kind; }

SInt16 GetScanMessage() { return State().messageKind; }

Boolean IdleScanProgress() {
  ScanWindowState& s = State();
  UInt32 now = TickCount();
  if (now - s.lastIdleTick >= kIdleTicks) {
    s.lastIdleTick = now;
    EventRecord event{};
    // Due timers and queued Carbon events (the window's Stop button and
    // keys) run without waiting; then one Apple event is served.
    (void)RunCurrentEventLoop(kEventDurationNoWait);
    if (WaitNextEvent(everyEvent, &event, 0, nullptr) && event.what == kHighLevelEvent) {
      (void)AEProcessAppleEvent(&event);
    }
  }
  return s.cancelled;
}

Boolean IsScanWindowCancelled() { return State().cancelled; }

void ScanWindowClose() { State().cancelled = true; }
