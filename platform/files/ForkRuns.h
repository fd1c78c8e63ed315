// Fork runs: bytes moved from one data fork to another through a buffer.
//
// A reader that passes kForkRunMask to FSReadFork has the layer note that the
// buffer now holds that run of the fork's bytes. A writer that passes the
// mask to FSWriteFork with exactly that buffer and length may then have the
// bytes copied from the source fork inside the kernel rather than from the
// buffer, when the source has not changed since it was read; the call's
// results (bytes written, position, mark, errors) are those of a plain write,
// and any doubt falls back to writing the buffer. The caller guarantees that
// nothing else changes the buffer between the two calls, and calls
// FSForgetForkRuns when it gives the buffer's space to other use.
#pragma once

#include "Files.h"

// positionMode bit: take part in fork runs (see above).
inline constexpr UInt16 kForkRunMask = 0x0800;

// Forgets every run noted in buffer[0, length). Any thread.
void FSForgetForkRuns(const void* buffer, ByteCount length);
