// The run views' entries of the application's hook table (AppHooks.h),
// through which the root-helper link lends the sync log and asks about a
// failing item; the application adds them to its table at start-up.
#pragma once

#include "AppHooks.h"
#include "DialogHelpers.h"

// Sets the run views' hooks of `hooks` (the others stay as they are).
void AddRunViewHooks(AppHooks* hooks);

// Sets the Edit menu's Copy of a log window: the front log window's selection.
void AddRunViewEditActions(EditMenuActions* actions);
