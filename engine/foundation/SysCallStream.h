// C streams whose writes go through the platform's system-call table, so
// that tests can make the Nth write fail and the logs are held to the same
// fault seam as every other file the system writes.
#pragma once

#include <cstdio>

// Wraps an open descriptor in a stream that writes with gSysCalls.write and
// closes with gSysCalls.close. `mode` is an fopen mode ("w", "a", "r+").
// On failure the descriptor is closed and NULL returned. The stream owns the
// descriptor from then on; fclose closes both.
FILE* OpenSysCallStream(int fd, const char* mode);
