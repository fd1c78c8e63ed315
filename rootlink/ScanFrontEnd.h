// What the scan and copy front ends tell the user: the gate that lets an
// unattended run skip its error alerts, the report of a scan that ended with
// an error, and the alerts about the root helper. The alerts themselves are
// the application's (through AppHooks and the dialogs installed here by the
// application); without them the sync-log lines are written all the same.
// Main thread only.
#pragma once

#include "FolderScanContext.h"
#include "MacTypes.h"
#include "SharedMemBlock.h"

// The application's dialogs the front end shows that AppHooks does not
// carry; a null function shows nothing.
struct FrontEndDialogs {
  // DLOG 2007: a message in Unicode.
  void (*uniTextDlog)(const HFSUniStr255* message) = nullptr;
  // A stop alert of a message and its explanation in Unicode.
  void (*errorDlogWithExplanation)(const HFSUniStr255* message, const HFSUniStr255* explanation) = nullptr;
  // DLOG 2002: item `index` of STR# `strID` with the text of 'TEXT' `textID`.
  void (*messageTextDlog)(SInt16 strID, SInt16 index, SInt16 textID) = nullptr;
};
void InstallFrontEndDialogs(const FrontEndDialogs& dialogs);

// Whether an error alert is to be shown now, by the preferences' error-answer
// mode: 3 never; 2 with no minutes never, with minutes yes with
// gModalDefaultDeadline set that many minutes ahead; any other mode yes.
[[nodiscard]] Boolean UnattendedAlertAllowed();
// A failure of the root helper: item `index` of STR# `strListID` with ^0
// `result` and ^1 `errNo` into the sync log (when not empty) and, when
// allowed, as a stop alert.
void ReportRootHelperError(SInt16 strListID, SInt16 index, SInt32 result, SInt32 errNo);
// STR# 2005 item 6 with the helper's effective and real user IDs; nothing
// for NULL.
void RootHelperNotRootAlert(SharedMemBlock* block);
// STR# 2005 item 7 with the helper's identity (cut to 255 characters);
// nothing for NULL.
void RootHelperVersionAlert(const char* identity);
// STR# 1001 item 2 with ^0 `second` and ^1 `first`.
void FolderOverlapAlert(const HFSUniStr255* first, const HFSUniStr255* second);
// STR# 1001 item 8 with 'STR ' 2150 as its explanation.
void SourceOwnershipAlert();
// Reports the error type of a finished scan: sync-log lines and an alert.
void HandlePostSearchError(FolderScanContext* context);
