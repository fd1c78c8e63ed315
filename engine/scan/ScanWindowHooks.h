// The scan window's state as the scan and the conflict check use it: the
// message kind shown, the expected time and count, and the cancel flag the
// Stop button, Escape or closing the window set. The window itself (drawing,
// controls, position) belongs to the main window's views; until it is there
// these calls keep its state and let the event loop run. Main thread only.
#pragma once

#include "MacTypes.h"

// Message kinds of the scan window.
constexpr SInt16 kScanMessageScanning = 1;
constexpr SInt16 kScanMessageConflicts = 2;  // while the conflict check runs

// Starts the display of one scan: notes the expected seconds and items and
// the message kind, and clears the cancel flag.
void StartScanProgress(UInt32 expectedSeconds, UInt32 expectedItems, SInt16 kind);
// Sets the message by kind.
void SetScanMessage(SInt16 kind);
// The message kind shown (0 before any scan).
SInt16 GetScanMessage();
// Every 12 ticks runs one pass of the event loop (timers, Carbon events,
// one Apple event) so the window can be used; returns the cancel flag.
Boolean IdleScanProgress();
// The user stopped the scan in the scan window.
Boolean IsScanWindowCancelled();
// Closing the scan window cancels the scan in progress.
void ScanWindowClose();
