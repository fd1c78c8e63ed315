// Sharing an iterator's read-ahead (the statx and attribute listing of a
// batch's entries) with helper threads (up to three, one fewer than the
// machine's cores), so that the system calls of a large batch run several at
// a time. File Manager sources only.
#pragma once

#include <cstddef>

// Work on the items [0, count) of one batch: `run` handles [from, to) and may
// be called from the caller's thread and from the helper threads at once, on
// ranges that never overlap. `context` is the caller's.
struct ReadAheadJob {
  void (*run)(void* context, size_t from, size_t to);  // handles a range of items
  void* context;                                       // passed to run
  size_t count;                                        // items in the batch
};

// Runs the job to its end before returning. The caller takes ranges itself and
// the helper threads take ranges when they are free, so the caller never waits
// for a range nobody has started; it waits only for those helpers are in the
// middle of. With the helpers busy for another thread (or not startable), the
// caller runs everything alone. Any thread may call.
void RunReadAhead(const ReadAheadJob& job);

// Lets callers use the helper threads (the default) or not: with `on` false
// every job runs on its caller's thread alone, as on a machine without a spare
// core. For measuring the one-thread cost; any thread may call.
void EnableReadAheadHelper(bool on);
