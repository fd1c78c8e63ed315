// Date and Time Utilities, the Location Manager's machine location, and the
// tick and UpTime clocks.
//
// Mac dates count seconds from 1904-01-01 00:00:00. Plain 32-bit "seconds"
// (GetDateTime, SecondsToDate) are local time; UTCDateTime is UTC and
// LocalDateTime local time, both 48-bit seconds plus a 1/65536 fraction.
// Local time follows the C library's time zone (TZ), at the instant
// converted, so daylight saving is applied date by date.
//
// Every reading of "now" comes from the process clock (ProcessClock.h), so
// under the virtual clock of tests time moves only when a test advances it.
// All calls are safe from any thread.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

// Seconds between 1904-01-01 and 1970-01-01 (66 years, 17 of them leap).
inline constexpr SInt64 kMacEpochToUnixSeconds = 2082844800;

// A date split into fields, as SecondsToDate and DateToSeconds use it.
struct DateTimeRec {
  SInt16 year;       // full year, 1904..2040 for 32-bit seconds
  SInt16 month;      // 1 = January .. 12 = December
  SInt16 day;        // day of the month, 1..31
  SInt16 hour;       // 0..23
  SInt16 minute;     // 0..59
  SInt16 second;     // 0..59
  SInt16 dayOfWeek;  // 1 = Sunday .. 7 = Saturday
};

// Signed 64-bit seconds since 1904-01-01 00:00:00 local time.
using LongDateTime = SInt64;

// A long date split into fields. `ld` is the usual view; `list` indexes the
// same fields by number (era 0, year 1, ... res3 13).
union LongDateRec {
  struct {
    SInt16 era;         // 0 for dates after year 0
    SInt16 year;        // full year
    SInt16 month;       // 1..12
    SInt16 day;         // 1..31
    SInt16 hour;        // 0..23
    SInt16 minute;      // 0..59
    SInt16 second;      // 0..59
    SInt16 dayOfWeek;   // 1 = Sunday .. 7 = Saturday
    SInt16 dayOfYear;   // 1..366
    SInt16 weekOfYear;  // 1..53, week 1 holding 1 January, weeks starting on Sunday
    SInt16 pm;          // 1 from 12:00 on, else 0
    SInt16 res1;        // reserved, 0
    SInt16 res2;        // reserved, 0
    SInt16 res3;        // reserved, 0
  } ld;
  SInt16 list[14];      // the same fields by index
};

using Fract = SInt32;  // 2.30 fixed point

// The machine's place on Earth and its offset from GMT.
struct MachineLocation {
  Fract latitude;   // fraction of a great circle; 0 (unknown) here
  Fract longitude;  // fraction of a great circle; 0 (unknown) here
  struct {
    // Low 24 bits: seconds east of GMT now (daylight saving included),
    // two's complement in 24 bits; readers sign-extend from bit 23.
    // High byte: the daylight-saving byte (0x80 while daylight saving is in
    // effect, else 0), also readable as `dlsDelta`.
    SInt32 gmtDelta;
  } u;
};

// Low 24 bits of a MachineLocation's gmtDelta, sign-extended: seconds east of GMT.
[[nodiscard]] SInt32 GMTDeltaSeconds(const MachineLocation& loc);
// The daylight-saving byte of a MachineLocation (the high byte of gmtDelta).
[[nodiscard]] SInt8 DaylightSavingDelta(const MachineLocation& loc);

// Fills `loc` with the machine location at the current time.
void ReadLocation(MachineLocation* loc);

// Current local time in seconds since 1904.
void GetDateTime(UInt32* secs);
// Current local time split into fields.
void GetTime(DateTimeRec* d);

// Local seconds since 1904 to fields and back. DateToSeconds normalises
// out-of-range fields (31 April is 1 May; month 13 is January of the next
// year) and ignores dayOfWeek; results outside 32 bits wrap modulo 2^32.
void SecondsToDate(UInt32 secs, DateTimeRec* d);
void DateToSeconds(const DateTimeRec* d, UInt32* secs);

// 64-bit variants of the above.
void LongSecondsToDate(const LongDateTime* lSecs, LongDateRec* lDate);
void LongDateToSeconds(const LongDateRec* lDate, LongDateTime* lSecs);

// Current time as UTCDateTime. `options` is reserved (pass 0).
[[nodiscard]] OSStatus GetUTCDateTime(UTCDateTime* utc, UInt32 options);
// Current time as LocalDateTime. `options` is reserved (pass 0).
[[nodiscard]] OSStatus GetLocalDateTime(LocalDateTime* local, UInt32 options);

// UTC <-> local, using the zone's offset at that instant. A local time that
// falls in the hour skipped at the start of daylight saving maps as if the
// clock had not yet moved; one that occurs twice takes the earlier instant.
// The fraction is kept. paramErr for a null argument; kUTCUnderflowErr or
// kUTCOverflowErr (with the result clamped to the first or last second) when
// the result falls outside the result type.
[[nodiscard]] OSStatus ConvertUTCToLocalDateTime(const UTCDateTime* utc, LocalDateTime* local);
[[nodiscard]] OSStatus ConvertLocalToUTCDateTime(const LocalDateTime* local, UTCDateTime* utc);
// The same on plain 32-bit seconds since 1904.
[[nodiscard]] OSStatus ConvertUTCToLocalTime(UInt32 utcSeconds, UInt32* localSeconds);
[[nodiscard]] OSStatus ConvertLocalTimeToUTC(UInt32 localSeconds, UInt32* utcSeconds);

// 1/60-second ticks since the process clock started (wraps after ~2.2 years).
[[nodiscard]] UInt32 TickCount();

// Time since the process clock started, in nanoseconds.
[[nodiscard]] AbsoluteTime UpTime();

using Nanoseconds = UInt64;

// Duration: > 0 milliseconds, < 0 microseconds, kDurationImmediate 0,
// kDurationForever the largest (maps to the largest AbsoluteTime).
[[nodiscard]] AbsoluteTime DurationToAbsolute(Duration d);
// Microseconds (negative) while they fit in a Duration, else milliseconds;
// kDurationForever when even that does not fit.
[[nodiscard]] Duration AbsoluteToDuration(AbsoluteTime t);
[[nodiscard]] Nanoseconds AbsoluteToNanoseconds(AbsoluteTime t);
[[nodiscard]] AbsoluteTime NanosecondsToAbsolute(Nanoseconds ns);
// Sum, saturating at the largest AbsoluteTime.
[[nodiscard]] AbsoluteTime AddAbsoluteToAbsolute(AbsoluteTime a, AbsoluteTime b);
// Difference left - right, 0 when right is the later time.
[[nodiscard]] AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime left, AbsoluteTime right);
// left - right as a Duration (negative Durations mean microseconds, so a
// negative difference is reported as 0).
[[nodiscard]] Duration AbsoluteDeltaToDuration(AbsoluteTime left, AbsoluteTime right);
