// The outcome of a run: the run-complete window, and the copy-error dialog
// that asks what to do about an item that failed to be read, written or
// compared (or whose alias failed to update), logs the error to the sync
// log and may answer by itself as the preferences say. Main thread only.
#pragma once

#include "MacTypes.h"
#include "MacWindows.h"
#include "StatusWindow.h"

// Answers of the copy-error dialog.
enum : UInt8 {
  kCopyErrorStop = 4,
  kCopyErrorSkip = 5,
  kCopyErrorRetry = 6,
};

// The run's error count: set to 0 when a scan starts, one more for each
// call of the copy-error dialog; shown by the run-complete window.
extern SInt32 gCopyErrorCount;

// Opens a run-complete window for a finished job: `docName` (null when the
// document window is gone), its status record, the KB done as read before
// FinishRunStatus, and the sync kind. Failures are logged; the run goes on.
void ShowCopyCompleteWindow(const HFSUniStr255* docName, StatusRecord* status, UInt64 kbDone,
                            UInt16 syncKind);
// Frees the window's record and disposes of it; nothing for null.
void DisposeCopyCompleteWindow(WindowRef window);

// Asks about a failing item (error code, message number, path text as a
// handle of a u16 count and UTF-16 units, or null; whether it is a file);
// writes the error to the sync log. Returns 4 stop, 5 skip or 6 retry.
UInt8 CopyErrorDialog(StatusRecord* status, SInt32 error, SInt32 message, Handle path, Boolean isFile);
// The run controller's call on an error bit: asks, then skips, retries or
// cancels through the record's run control. True when the answer was stop.
Boolean HandleCopyError(StatusRecord* status, void* engine);
// The text of an error into `text` (at most 255 bytes).
void GetCopyErrorText(SInt32 error, Str255 text, Boolean isFile);
