// What the user is told when a document or preferences file cannot be
// written or read: the stop alerts of a failed record write or read, and the
// file-error dialog of the document commands. Every report is logged by its
// caller first; the alerts and the dialog are the application shell's,
// reached through the application's hook table (AppHooks.h), so a process
// without the shell only logs.
// Main thread only.
#pragma once

#include "MacTypes.h"

// Set when a document command fails (ReportFileError) or the user cancels a
// prompt; the File-menu commands and the close path clear it when they start
// and test it after a close or a save to know whether to go on.
extern Boolean gCommandStopped;

// The string list of the record alerts and its items.
constexpr SInt16 kFileErrorStrings = 1013;
constexpr SInt16 kWriteErrorItem = 2;  // "^0" is the error number, "^1" the file's name
constexpr SInt16 kDiskFullItem = 3;    // a write failed on a full disk
constexpr SInt16 kReadErrorItem = 4;   // "^0" is the error number, "^1" the file's name
// The file-error dialog of ReportFileError: "^0" the error's text, "^1" its number.
constexpr SInt16 kFileErrorDialog = 147;
// Ticks after which the file-error dialog answers by itself (10 seconds).
constexpr UInt32 kFileErrorDialogTicks = 600;
// Resource type of the error texts, one per error, ID minus the error code.
constexpr OSType kErrorTextType = FourCC("ErMs");

// The stop alert after a failed record write: STR# 1013 item 3 for a full
// disk (dskFulErr); otherwise item 2 with parameter text ^0 the error number,
// ^1 kept as the caller set it (usually the file's name), ^2 and ^3 empty.
void ShowWriteHandleError(OSErr err);
// The stop alert after a failed record read: STR# 1013 item 4 with the
// parameter texts as for a write.
void ShowReadHandleError(OSErr err);

// The text of resource 'ErMs' -err (copied whole) into `text`: true when the
// resource exists; an empty text and false otherwise.
Boolean GetFileErrorText(OSErr err, Str255 text);

// True for noErr. Otherwise sets parameter text ^0 to the error's text (empty
// when there is none), ^1 to the error number and ^2, ^3 to empty, shows the
// file-error dialog (which answers by itself after 10 seconds), sets
// gCommandStopped and answers false.
Boolean ReportFileError(OSErr err);
