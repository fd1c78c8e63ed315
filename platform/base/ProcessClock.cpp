/*
 * Serves time either from the system clocks or from atomics that a test sets and advances;
 * gVirtual picks the source at each reading.
 */
#include "ProcessClock.h"

#include <time.h>

#include <atomic>

namespace {

std::atomic<bool> gVirtual{false};
std::atomic<std::uint64_t> gVirtualNanos{0};     // monotonic reading under the virtual clock
std::atomic<double> gVirtualWallStart{0.0};      // wall time at virtual monotonic zero

std::uint64_t RealMonotonicNanos() {
  // Taken once, on the first reading, so real monotonic time counts from about zero.
  static const std::uint64_t start = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
  }();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec) - start;
}

}  // namespace

std::uint64_t ProcessMonotonicNanos() {
  return gVirtual.load() ? gVirtualNanos.load() : RealMonotonicNanos();
}

double ProcessWallSeconds() {
  if (gVirtual.load()) return gVirtualWallStart.load() + double(gVirtualNanos.load()) / 1e9;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void UseVirtualClock(double wallStartUnixSeconds) {
  gVirtualWallStart = wallStartUnixSeconds;
  gVirtualNanos = 0;
  // Set last, so a thread that sees the virtual clock on also sees its starting values.
  gVirtual = true;
}

void UseRealClock() { gVirtual = false; }

bool IsVirtualClock() { return gVirtual.load(); }

void AdvanceVirtualClock(double seconds) {
  // Dropping zero and negative steps keeps the monotonic reading from going backwards.
  if (!gVirtual.load() || seconds <= 0) return;
  // Adding 0.5 rounds to the nearest nanosecond instead of cutting off.
  gVirtualNanos.fetch_add(std::uint64_t(seconds * 1e9 + 0.5));
}

std::mutex& TimeZoneLock() {
  static std::mutex lock;
  return lock;
}
