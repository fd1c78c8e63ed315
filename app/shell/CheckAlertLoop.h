// The modal loop shared by the single- and multi-check alerts: OK, Cancel
// and window close answer the alert, and a one-second timer answers it by
// itself once its deadline tick has passed. Main thread only.
#pragma once

#include "CFString.h"
#include "CarbonEvents.h"
#include "IBCarbonRuntime.h"
#include "MacTypes.h"
#include "MacWindows.h"

// Answers a command or close event for the alert in `window`: OK sets
// `*result` to 1, Cancel and close to 0, and each ends the modal loop.
// Other commands return eventNotHandledErr.
OSStatus CheckAlertHandleEvent(EventRef event, WindowRef window, UInt8* result);

// When `deadline` (a tick; 0 = none) has passed, sets `*result` to
// `timeoutAnswer` and ends the modal loop of `window`.
void CheckAlertCheckDeadline(WindowRef window, UInt32 deadline, UInt8 timeoutAnswer, UInt8* result);

// Installs the one-second deadline timer calling `proc` with `data`; on
// failure leaves `*timer` null and logs under `logMessage` (one ^1 for the error).
void CheckAlertStartTimer(EventLoopTimerUPP proc, void* data, EventLoopTimerRef* timer, const char* logMessage);

// Places the window at its saved position (`positionKey` 0 = none), shows
// it and runs its modal loop until the alert is answered.
void CheckAlertRunModal(WindowRef window, OSType positionKey);

// Opens the nib `nibName` into `*nib` and makes its window `windowName`
// into `*window`: true when both are made. A window that can't be made is
// logged with `windowLine` (^1 the error) and leaves `*window` null; the nib
// may be open either way (CheckAlertFinish disposes of it).
Boolean CheckAlertOpenWindow(CFStringRef nibName, CFStringRef windowName, IBNibRef* nib, WindowRef* window,
                             const char* windowLine);

// Installs `handler` with `record` for the alert's command and close events
// on `window`: true when installed, otherwise logs `handlerLine` (^1 the error).
Boolean CheckAlertInstallHandler(WindowRef window, EventHandlerUPP handler, void* record, const char* handlerLine);

// Saves the window's position (when it has a key), removes the timer if one
// runs and leaves `*timer` null, then disposes of the nib and the window
// (either may be null).
void CheckAlertFinish(WindowRef window, OSType positionKey, EventLoopTimerRef* timer, IBNibRef nib);
