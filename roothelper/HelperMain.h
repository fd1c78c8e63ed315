// Start-up of the root helper program: the log, the Apple-event handlers,
// its entry in the process registry and the 0.1 s command poll.
#pragma once

// Runs the helper with the documents it was started with (block files);
// returns only when the event loop ends.
int RunHelper(int documentCount, const char* const* documents);
