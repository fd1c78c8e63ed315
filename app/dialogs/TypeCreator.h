// The type/creator picker, which edits a list of type/creator FilterRules
// (Pattern the description, Kind the match bits: bit 0 type, bit 1
// creator), and the one-line summary of such a list. Main thread only.
#pragma once

#include "MacTypes.h"
#include "MacWindows.h"

constexpr SInt16 kTypeCreatorSummaryTexts = 761;

// Runs the picker modally on a duplicate of *list. True after OK, with the
// caller's list disposed of and replaced by the edited copy; false after
// Cancel with nothing changed. `callerWindow` (or null) centres it; the
// dialog mode is accepted and not used.
Boolean ShowTypeCreatorDialog(WindowRef callerWindow, Handle* list, SInt16 dialogMode);

// Empty for a missing or empty list; otherwise STR# 761 item 1, 2 or 3 by
// the first entry's match bits (1 or 0, 2, 3) with ^0 its type, ^1 its
// creator, ^2 nothing and ^3 STR# 761 item 4 when the list has more than one
// entry.
void TypeCreatorSummary(Handle list, Str255 out);
