// The Start path and the scan window in this program: the document window's
// Start and the waiting list's starts go to the start path, the scan window
// is made at start-up and routed as window kind 5.
//
// Main thread only.
#pragma once

#include "AppInterfaces.h"

// Sets the scan window's entries in `ui` and installs the start path's
// entries and services; the other entries stay as they are.
void AddStartPath(DocumentWindowsUI* ui);
