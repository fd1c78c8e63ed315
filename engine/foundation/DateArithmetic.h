// Calendar arithmetic on Mac seconds (unsigned seconds since 1904, local
// time) and UTCDateTime, for the date filters and the timed starts.
// Stateless; callable from any thread.
#pragma once

#include "MacTypes.h"

// Time unit codes; any other code counts as minutes in the fixed-length units.
enum : SInt16 {
  kDateUnitMinute = 1,
  kDateUnitHour = 2,
  kDateUnitDay = 3,
  kDateUnitWeek = 4,
  kDateUnitMonth = 5,
  kDateUnitYear = 6,
};

// Moves `seconds` back or forward by `count` units (a count outside 1..999
// counts as 1). Months keep the day and the time of day; years before 1904
// become 1904.
void SubtractDateUnits(SInt16 unit, SInt16 count, UInt32* seconds);
void AddDateUnits(SInt16 unit, SInt16 count, UInt32* seconds);
// The same in local time on a UTCDateTime.
void SubtractFromUTCDateTime(SInt16 unit, SInt16 count, UTCDateTime* date);
// Bit 0 says the mask is in use; bits 1..7 allow Sunday..Saturday. True when
// the mask is not in use or allows no day.
[[nodiscard]] Boolean IsDayInWeekdayMask(UInt32 seconds, UInt16 mask);
// True when the time of day lies outside the window (or the window is not
// set). A window is set when start has bits 31 and 30 and end has bit 31;
// the low 28 bits are seconds after midnight.
[[nodiscard]] Boolean IsOutsideTimeWindow(UInt32 seconds, UInt32 windowStart, UInt32 windowEnd);
// The next acceptable start time after `now` (later than now, on an allowed
// day, outside the window), stepping `next` by count units; now plus one
// step when none is found.
void GetNextScheduledTime(UInt32 now, SInt16 unit, SInt16 count, UInt16 weekdayMask, UInt32* next,
                          UInt32 windowStart, UInt32 windowEnd);
