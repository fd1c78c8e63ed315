// The scan progress display's state and rules.
#include "ScanWindowHooks.h"

#include <algorithm>

#include "AppleEvents.h"
#include "CarbonEvents.h"
#include "DateTimeUtils.h"

namespace {

// Keeps the state of the scan's progress display and forwards changes to an installed view, whose
// callbacks may each be null. StartScanProgress resets the state, the Add and Set functions change
// the counters, and IdleScanProgress, called repeatedly during the scan, handles waiting events
// and redraws at intervals. Cancelling only sets a flag that the scan has to poll; EndScanProgress
// then closes the display.
constexpr SInt32 kBarWithItems = 2048;
constexpr SInt32 kBarTimeOnly = 1024;
constexpr UInt32 kHalfBar = 1024;
constexpr UInt32 kOverrunSeconds = 5;

// One display per process (main thread only).
ScanProgress gProgress{};
UInt32 gNextRefresh = 0;  // tick of the next refresh
ScanWindowView gView{};

UInt32 Now() {
  UInt32 secs = 0;
  GetDateTime(&secs);
  return secs;
}

// The kind is stored even when no view is installed, so GetScanMessage still answers correctly.
void ShowMessage(SInt16 kind) {
  gProgress.messageKind = kind;
  if (gView.setMessage != nullptr) gView.setMessage(kind);
}

void ShowBar() {
  if (gView.setBar != nullptr) gView.setBar(gProgress.indeterminate, gProgress.barValue, gProgress.barMaximum);
}

void ShowCount(const UInt32* count) {
  if (gView.setCount != nullptr) gView.setCount(count);
}

// One half of the bar: part of whole, scaled to 1024 and capped there.
UInt32 HalfBar(UInt64 part, UInt64 whole) { return UInt32(std::min<UInt64>(part * kHalfBar / whole, kHalfBar)); }

}  // namespace

void InstallScanWindowView(const ScanWindowView& view) { gView = view; }

// A start during a running display is ignored and keeps its counters. A cancelled display is still
// marked active until EndScanProgress, so the second test is what allows a new start after a
// cancel.
void StartScanProgress(UInt32 expectedSeconds, UInt32 expectedItems, SInt16 kind) {
  if (gProgress.active && !gProgress.cancelled) return;
  ScanProgress& p = gProgress;
  p.active = true;
  // With neither a time nor an item estimate there is nothing to measure against.
  p.indeterminate = expectedSeconds == 0 && expectedItems == 0;
  p.barMaximum = expectedItems != 0 ? kBarWithItems : kBarTimeOnly;
  p.barValue = 0;
  ShowBar();
  ShowCount(nullptr);
  ShowMessage(kind);
  if (gView.show != nullptr) gView.show();
  p.stopEnabled = true;
  p.cancelled = false;
  p.expectedSeconds = expectedSeconds;
  p.expectedItems = expectedItems;
  p.startTime = Now();
  p.scannedItems = p.comparedItems = 0;
  p.lastScannedShown = p.lastComparedShown = 0;
  p.elapsedSeconds = 0;
  gNextRefresh = TickCount() + kScanRefreshTicks;
  if (gView.enableMenus != nullptr) gView.enableMenus(false);
}

void UpdateScanProgress() {
  ScanProgress& p = gProgress;
  // Without estimates there is nothing to show until the first item has been scanned.
  if (p.expectedSeconds == 0 && p.expectedItems == 0 && p.scannedItems == 0) return;
  if (!p.indeterminate) {
    UInt32 elapsed = 0;
    UInt32 timePart = 0;
    if (p.expectedSeconds != 0 && p.startTime != 0) {
      elapsed = Now() - p.startTime;
      // Each estimate fills its own half: 30 of 60 seconds give 512, and 500 of 2000 items give
      // 256, so the bar stands at 768 of 2048.
      timePart = HalfBar(elapsed, p.expectedSeconds);
    }
    const UInt32 itemPart = p.expectedItems != 0 ? HalfBar(p.scannedItems, p.expectedItems) : 0;
    const UInt32 value = timePart + itemPart;
    if (value != 0) {
      // A full bar is given up only when the scan also overruns its time by more than 5 seconds,
      // so an estimate of 60 switches at 66.
      if (elapsed != 0 && value >= UInt32(p.barMaximum) && elapsed > p.expectedSeconds + kOverrunSeconds) {
        p.indeterminate = true;  // for the rest of this display
      } else {
        p.barValue = SInt32(value);
      }
      ShowBar();
    }
  }
  // Once something has been compared, its count replaces the scanned count on display. The message
  // changes with the first compared count shown.
  if (p.comparedItems != 0) {
    if (p.comparedItems != p.lastComparedShown) {
      if (p.lastComparedShown == 0) ShowMessage(kScanMessageComparing);
      ShowCount(&p.comparedItems);
      p.lastComparedShown = p.comparedItems;
    }
  } else if (p.scannedItems != 0 && p.scannedItems != p.lastScannedShown) {
    ShowCount(&p.scannedItems);
    p.lastScannedShown = p.scannedItems;
  }
}

Boolean IdleScanProgress() {
  const UInt32 now = TickCount();
  if (now >= gNextRefresh) {
    // The next refresh is set before events are handled, so a handler that calls this function
    // again normally returns at once.
    gNextRefresh = now + kScanRefreshTicks;
    if (gView.idleControls != nullptr) gView.idleControls();
    EventRecord event{};
    // Due timers and queued Carbon events (the window's Stop button and
    // keys) run without waiting; then one Apple event is served.
    (void)RunCurrentEventLoop(kEventDurationNoWait);
    if (WaitNextEvent(everyEvent, &event, 0, nullptr) && event.what == kHighLevelEvent) {
      (void)AEProcessAppleEvent(&event);
    }
    UpdateScanProgress();
  }
  // The flag is read after the events have run, so a cancel handled in this same call is already
  // reported.
  return gProgress.cancelled;
}

Boolean IsScanWindowCancelled() { return gProgress.cancelled; }

void AddScannedItems(UInt32 count) { gProgress.scannedItems += count; }
void AddComparedItems(UInt32 count) { gProgress.comparedItems += count; }
void SetScannedItems(UInt32 count) { gProgress.scannedItems = count; }
void SetComparedItems(UInt32 count) { gProgress.comparedItems = count; }

void EndScanProgress() {
  // The time is taken only while active, so a second call does not change the recorded duration.
  if (gProgress.active) gProgress.elapsedSeconds = Now() - gProgress.startTime;
  gProgress.active = false;
  if (gView.hide != nullptr) gView.hide();
  if (gView.enableMenus != nullptr) gView.enableMenus(true);
}

// This stays 0 during a scan and is set when EndScanProgress runs.
UInt32 GetScanElapsedTime() { return gProgress.elapsedSeconds; }
UInt32 GetScannedItems() { return gProgress.scannedItems; }

void SetScanMessage(SInt16 kind) { ShowMessage(kind); }

SInt16 GetScanMessage() { return gProgress.messageKind; }

// The active flag stays set and the menus are not enabled again here; both are left to
// EndScanProgress.
void CancelScanProgress() {
  gProgress.cancelled = true;
  if (gView.hide != nullptr) gView.hide();
}

void ScanWindowClose() { CancelScanProgress(); }

const ScanProgress& GetScanProgress() { return gProgress; }
