// The process's one clock: real in the product, virtual in tests.
//
// Every time reading of the platform layer (dates, ticks, UpTime, CFAbsolute
// time, event-loop timers) comes from here. Under the virtual clock time
// stands still until a test advances it. Blocking waits between threads
// (queues, critical regions, sleeps) still use real time.
#pragma once

#include <cstdint>
#include <mutex>

// Nanoseconds since the clock started; never goes backwards.
std::uint64_t ProcessMonotonicNanos();

// Wall-clock time in seconds since 1970-01-01 00:00:00 UTC.
double ProcessWallSeconds();

// Switches the process to a virtual clock whose wall time starts at
// `wallStartUnixSeconds` and whose monotonic time starts at zero.
void UseVirtualClock(double wallStartUnixSeconds);

// Back to the real clock.
void UseRealClock();

bool IsVirtualClock();

// Held around every call that reads the time zone afresh (tzset, mktime):
// the C library guards them with a lock of its own that the thread checker
// cannot see, so without this it takes two tasks formatting dates for a race.
std::mutex& TimeZoneLock();

// Moves the virtual clock forward; ignored under the real clock.
void AdvanceVirtualClock(double seconds);
