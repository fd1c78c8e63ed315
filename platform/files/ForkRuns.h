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
//
// Deferred runs: a reader that also passes kForkRunDeferMask lets the layer
// leave the bytes unread when the whole run is in the page cache (the read
// then succeeds with the full count, and the buffer holds nothing of the
// run). The FSWriteFork with kForkRunMask, that buffer and that length then
// writes the source's bytes itself: copied in the kernel while the source is
// unchanged since the read, else read from the source at the write (a source
// that has become shorter than the run is the write's eofErr). So the bytes of
// a deferred run are the source's as of its write: a caller that watches the
// source for changes checks it again after the last deferred run of the fork
// is written (FSForkHasDeferredRuns says whether there were any). A write
// that fails keeps the run for a retry of the same write. A deferred run
// dropped before its write (FSForgetForkRuns, or a run read over it) is first
// read into its buffer, which then holds what a plain read would have put
// there; the reader's buffer must stay writable memory until then.
#pragma once

#include "Files.h"

// positionMode bit: take part in fork runs (see above).
inline constexpr UInt16 kForkRunMask = 0x0800;
// positionMode bit for FSReadFork, with kForkRunMask: the run may be deferred.
inline constexpr UInt16 kForkRunDeferMask = 0x1000;

// Forgets every run noted in buffer[0, length). Any thread.
void FSForgetForkRuns(const void* buffer, ByteCount length);

// True when a read of the open fork was deferred since it was opened. The
// thread that reads the fork.
Boolean FSForkHasDeferredRuns(FSIORefNum forkRefNum);
