// Start-up of the root helper program: the log, the Apple-event handlers,
// its entry in the process registry and the 0.1 s command poll.
#pragma once

#include <sys/types.h>

// Runs the helper with the documents it was started with (block files) and,
// when root started it, the application that asked for it (0: none);
// returns only when the event loop ends.
int RunHelper(int documentCount, const char* const* documents, pid_t requester);
