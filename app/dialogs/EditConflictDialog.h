// The conflict dialog (159, 160, 161) that asks how to handle the conflicts
// the edit-conflict check found. Main thread only.
#pragma once

#include "EditConflict.h"
#include "MacTypes.h"

// Shows the conflict dialog when one is needed; true for OK and when none is.
// The handling chosen applies to this run only. The application installs it
// as its hook table's conflictDialog.
[[nodiscard]] Boolean EditConflictDialog(ConflictState* state);
