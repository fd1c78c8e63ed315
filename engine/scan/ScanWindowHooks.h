// The scan progress display as the scan, the conflict check and the preview
// use it: the message kind shown, the expected time and count, the bar, the
// items scanned and compared so far, and the cancel flag the Stop button,
// Escape or closing the window set. The state and its rules live here; the
// window that shows them is the application's, installed as a
// ScanWindowView (none: only the state is kept and the event loop runs).
// Main thread only.
#pragma once

#include "MacTypes.h"

// Message kinds of the scan window.
constexpr SInt16 kScanMessageScanning = 1;
constexpr SInt16 kScanMessageConflicts = 2;   // while the conflict check runs
constexpr SInt16 kScanMessagePreview = 7;     // while the preview prepares its lists
constexpr SInt16 kScanMessageComparing = 10;  // set once the first compared item is counted

// Refresh interval of the display, in ticks.
constexpr UInt32 kScanRefreshTicks = 12;

// The state of one scan display.
struct ScanProgress {
  UInt32 expectedSeconds;    // from the document's scan estimates; 0 when none
  UInt32 expectedItems;      // likewise
  Boolean stopEnabled;       // the Stop button may cancel
  Boolean cancelled;         // the user stopped the scan
  UInt32 startTime;          // start of the display, seconds since 1904 (local)
  UInt32 elapsedSeconds;     // elapsed seconds of the last display (set at its end)
  SInt32 barMaximum;         // 2048 with an expected item count, else 1024
  SInt32 barValue;           // last value given to the bar
  UInt32 scannedItems;       // items found so far
  UInt32 comparedItems;      // items compared so far
  UInt32 lastScannedShown;   // count text's last scanned value
  UInt32 lastComparedShown;  // count text's last compared value
  Boolean indeterminate;     // the bar is in its indeterminate form
  SInt16 messageKind;        // message shown (kScanMessage...)
  Boolean active;            // a display runs (StartScanProgress acts once per display)
};

// What the application's window does for the display. Every entry may be null.
struct ScanWindowView {
  void (*show)();                          // shows and selects the window
  void (*hide)();                          // hides it
  void (*setBar)(Boolean indeterminate, SInt32 value, SInt32 maximum);
  void (*setMessage)(SInt16 kind);         // the message text of the kind, drawn at once
  void (*setCount)(const UInt32* count);   // the count text; null: empty
  void (*idleControls)();                  // idles the window's controls
  void (*enableMenus)(Boolean enable);     // all menus on or off
};
void InstallScanWindowView(const ScanWindowView& view);

// Starts a display: does nothing while one is active (a cancelled display
// has ended for its scanner and is replaced). Otherwise the bar is
// indeterminate when both expectations are 0, else determinate with the
// maximum 2048 (items expected) or 1024; counts and the cancel flag are
// cleared; the window is shown and the menus disabled.
void StartScanProgress(UInt32 expectedSeconds, UInt32 expectedItems, SInt16 kind);
// Refreshes the bar and the count text.
void UpdateScanProgress();
// Returns the cancel flag; every 12 ticks first idles the window, runs one
// pass of the event loop and refreshes the display.
Boolean IdleScanProgress();
Boolean IsScanWindowCancelled();
void AddScannedItems(UInt32 count);
void AddComparedItems(UInt32 count);
void SetScannedItems(UInt32 count);
void SetComparedItems(UInt32 count);
// Ends the display: the elapsed seconds are kept, the window hidden, the menus enabled.
void EndScanProgress();
UInt32 GetScanElapsedTime();
UInt32 GetScannedItems();
// Sets the message by kind.
void SetScanMessage(SInt16 kind);
// The message kind shown (0 before any scan).
SInt16 GetScanMessage();
// Cancels the scan and hides the window.
void CancelScanProgress();
// Closing the scan window cancels the scan in progress.
void ScanWindowClose();
// The display's state, for the window and the tests.
const ScanProgress& GetScanProgress();
