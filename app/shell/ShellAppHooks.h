// The shell's answers to what the engine and the document code ask of the
// application (AppHooks.h): the parameter texts, its stop alerts, its 'DLOG'
// dialogs, the file-error dialog and the package alerts. The application installs them at
// start-up, before any document command or run; main thread only.
#pragma once

#include "AppHooks.h"

// The table with the shell's functions; the members the shell does not
// provide (the volume answerer, the companion's record, the Quick Look
// preview) stay empty for the caller to fill.
AppHooks ShellAppHooks();
// InstallAppHooks(ShellAppHooks()).
void InstallShellAppHooks();
