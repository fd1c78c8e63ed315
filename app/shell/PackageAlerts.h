// The document package's stop alerts: a package that is locked or cannot be
// written stops a save with the localized text of its key and the document's
// name. Main thread only.
#pragma once

#include "MacTypes.h"

// The stop alert itself (centred on the main screen, the standard filter);
// the document code shows it once the shell's hooks are installed
// (ShellAppHooks.h).
void ShowCantSaveDocumentAlert(const char* key, const HFSUniStr255* docName);
