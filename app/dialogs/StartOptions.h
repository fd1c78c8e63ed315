// The start-options window (nib and window "StartOptions", run by
// ShowGeneralWindow): when a document starts by itself, on its triggers,
// when files change in watched folders, at a date and time with repetition,
// on chosen weekdays, outside a time window, with or without a countdown, and
// the file it opens before a run. Its working values and their corrections
// are StartOptions (OptionSettings.h).
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// Runs the window on the document's start options. True after OK: the
// document's fields are written, the next start time stored in its
// resources, the scheduling companion told and the window's dates redrawn
// (through the application's hooks). Cancel, or a window that can't be made,
// leaves the document as it was.
Boolean ShowStartOptions(DocWinInfo* doc);

// The time-window dialog (DLOG 193) of the window: `from` and `to` in seconds
// after midnight, `inEffect` its check box. An undefined window opens as
// `now` (seconds after midnight, seconds dropped) to one hour later. True for
// OK with the values replaced.
Boolean RunAvoidWindowDialog(UInt32* from, UInt32* to, bool* inEffect, bool defined, UInt32 now);
