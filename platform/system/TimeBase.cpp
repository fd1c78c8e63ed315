// Ticks, UpTime and the AbsoluteTime/Duration arithmetic. AbsoluteTime is
// nanoseconds of the process clock, so the conversions are exact.
#include <cstdint>

#include "DateTimeUtils.h"
#include "ProcessClock.h"

namespace {

// Scales and clamps times held as unsigned 64-bit nanoseconds, where the largest value stands for
// forever. Sums stop at that value and differences stop at zero instead of wrapping, and the delta
// conversion relies on that clamp before it picks a Duration unit.
constexpr UInt64 kNanosPerSecond = 1000000000u;
constexpr UInt64 kNanosPerMilli = 1000000u;
constexpr UInt64 kNanosPerMicro = 1000u;
constexpr AbsoluteTime kForever = UINT64_MAX;

}  // namespace

UInt32 TickCount() {
  const UInt64 nanos = ProcessMonotonicNanos();
  // Split so that the multiplication by 60 can't overflow.
  const UInt64 ticks = nanos / kNanosPerSecond * 60 + nanos % kNanosPerSecond * 60 / kNanosPerSecond;
  return UInt32(ticks);
}

AbsoluteTime UpTime() { return ProcessMonotonicNanos(); }

AbsoluteTime DurationToAbsolute(Duration d) {
  if (d == kDurationForever) return kForever;
  if (d >= 0) return UInt64(d) * kNanosPerMilli;
  return UInt64(-SInt64(d)) * kNanosPerMicro;
}

// Uses negative microseconds while they fit, then whole milliseconds, dropping any remainder: 1500
// ns gives -1, and 3000 s, being too many microseconds, gives 3000000.
Duration AbsoluteToDuration(AbsoluteTime t) {
  const UInt64 micros = t / kNanosPerMicro;
  if (micros <= UInt64(INT32_MAX)) return Duration(-SInt64(micros));
  const UInt64 millis = t / kNanosPerMilli;
  if (millis < UInt64(kDurationForever)) return Duration(millis);
  return kDurationForever;
}

Nanoseconds AbsoluteToNanoseconds(AbsoluteTime t) { return t; }

AbsoluteTime NanosecondsToAbsolute(Nanoseconds ns) { return ns; }

// Compares by subtracting, since a + b could itself wrap.
AbsoluteTime AddAbsoluteToAbsolute(AbsoluteTime a, AbsoluteTime b) {
  return a > kForever - b ? kForever : a + b;
}

AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime left, AbsoluteTime right) {
  return left > right ? left - right : 0;
}

Duration AbsoluteDeltaToDuration(AbsoluteTime left, AbsoluteTime right) {
  return AbsoluteToDuration(SubAbsoluteFromAbsolute(left, right));
}
