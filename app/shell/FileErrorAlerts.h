// The file-error dialog of the document commands (dialog 147), shown by
// ReportFileError once the shell's hooks are installed (ShellAppHooks.h).
// Main thread only.
#pragma once

#include "MacTypes.h"

// Shows the dialog centred on the main screen; it answers its default button
// by itself after `autoAnswerTicks` ticks. The item hit, 0 when the dialog
// resource is missing.
SInt16 ShowFileErrorDialog(SInt16 dialogID, UInt32 autoAnswerTicks);
