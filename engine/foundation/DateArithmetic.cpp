// Calendar arithmetic for the date filters and the timed starts.
#include "DateArithmetic.h"

#include "DateTimeUtils.h"
#include "MacErrors.h"

namespace {

constexpr int kMaxSteps = 170;

SInt16 LimitCount(SInt16 count) { return (count < 1 || count > 999) ? 1 : count; }

UInt32 FixedUnitSeconds(SInt16 unit) {
  switch (unit) {
    case kDateUnitHour: return 3600;
    case kDateUnitDay: return 86400;
    case kDateUnitWeek: return 604800;
    default: return 60;
  }
}

// Whole years are taken out first, so the rest is at most 11 and one correction by 12 brings the
// month back into 1..12. Going 14 months back from March 2020 gives 2019 with 2 months left, hence
// January 2019.
void MoveMonths(SInt16 count, bool add, UInt32* seconds) {
  DateTimeRec d;
  SecondsToDate(*seconds, &d);
  if (count > 11) {
    d.year = SInt16(add ? d.year + count / 12 : d.year - count / 12);
    count = SInt16(count % 12);
  }
  d.month = SInt16(add ? d.month + count : d.month - count);
  if (d.month > 12) {
    d.month = SInt16(d.month - 12);
    ++d.year;
  } else if (d.month < 1) {
    d.month = SInt16(d.month + 12);
    --d.year;
  }
  DateToSeconds(&d, seconds);
}

void MoveYears(SInt16 count, bool add, UInt32* seconds) {
  DateTimeRec d;
  SecondsToDate(*seconds, &d);
  int year = add ? d.year + count : d.year - count;
  // Mac seconds cannot express a year before 1904. Only the year is limited; month, day and time
  // stay.
  if (!add && year <= 1903) year = 1904;
  d.year = SInt16(year);
  DateToSeconds(&d, seconds);
}

void MoveDateUnits(SInt16 unit, SInt16 count, bool add, UInt32* seconds) {
  count = LimitCount(count);
  if (unit == kDateUnitMonth) return MoveMonths(count, add, seconds);
  if (unit == kDateUnitYear) return MoveYears(count, add, seconds);
  // The largest step, 999 weeks, is 604195200 seconds and fits, but the sum or difference is
  // unsigned and wraps at the ends of the 32-bit range.
  UInt32 delta = UInt32(count) * FixedUnitSeconds(unit);
  *seconds = add ? *seconds + delta : *seconds - delta;
}

UInt32 TimeOfDay(UInt32 seconds) {
  DateTimeRec d;
  SecondsToDate(seconds, &d);
  return UInt32(d.hour) * 3600 + UInt32(d.minute) * 60 + UInt32(d.second);
}

struct Schedule {
  UInt32 now;           // the moment the next time must follow
  SInt16 unit, count;   // one step
  UInt16 mask;          // allowed weekdays
  UInt32 start, end;    // the time-of-day window in which no run may start

  bool Acceptable(UInt32 t) const {
    return t > now && IsDayInWeekdayMask(t, mask) && IsOutsideTimeWindow(t, start, end);
  }
  void Step(UInt32* t) const { AddDateUnits(unit, count, t); }
  // Steps at most kMaxSteps times until `t` is acceptable.
  bool StepUntilAcceptable(UInt32* t) const {
    // `t` keeps its last position even when the search fails, so callers set it again before
    // another attempt.
    for (int i = 0; i < kMaxSteps && !Acceptable(*t); ++i) Step(t);
    return Acceptable(*t);
  }
};

// For minute and hour steps: from a day that is not allowed, go to the last
// step before the next midnight, then one step further.
void SkipDisallowedDays(const Schedule& s, UInt32* next) {
  // A day holds 1440 one-minute steps, far more than kMaxSteps, so disallowed days are crossed in
  // one jump that keeps to the step grid. From 22:50 with 25-minute steps, 4200 seconds remain,
  // two whole steps lead to 23:40 and the extra one to 00:05.
  UInt32 stepSeconds = UInt32(LimitCount(s.count)) * (s.unit == kDateUnitHour ? 3600 : 60);
  for (int guard = 0; guard < 400 && *next <= s.now && !IsDayInWeekdayMask(*next, s.mask);
       ++guard) {
    UInt32 toMidnight = 86400 - TimeOfDay(*next);
    *next += (toMidnight / stepSeconds) * stepSeconds;
    s.Step(next);
  }
}

}  // namespace

void SubtractDateUnits(SInt16 unit, SInt16 count, UInt32* seconds) {
  MoveDateUnits(unit, count, false, seconds);
}

void AddDateUnits(SInt16 unit, SInt16 count, UInt32* seconds) {
  MoveDateUnits(unit, count, true, seconds);
}

void SubtractFromUTCDateTime(SInt16 unit, SInt16 count, UTCDateTime* date) {
  LocalDateTime local;
  if (ConvertUTCToLocalDateTime(date, &local) != noErr) return;
  UInt32 seconds = local.lowSeconds;
  SubtractDateUnits(unit, count, &seconds);
  // Only the low 32 bits of the local time are used, and the fraction is dropped. If either
  // conversion fails, `date` keeps its value.
  LocalDateTime moved{0, seconds, 0};
  UTCDateTime utc;
  if (ConvertLocalToUTCDateTime(&moved, &utc) == noErr) *date = utc;
}

Boolean IsDayInWeekdayMask(UInt32 seconds, UInt16 mask) {
  // A mask of 0x43 is in use and allows Sunday (bit 1) and Friday (bit 6).
  if ((mask & 1) == 0 || (mask & 0xFE) == 0) return true;
  DateTimeRec d;
  SecondsToDate(seconds, &d);
  return (mask & (1u << d.dayOfWeek)) != 0;
}

Boolean IsOutsideTimeWindow(UInt32 seconds, UInt32 windowStart, UInt32 windowEnd) {
  bool tagged = (windowStart & 0xC0000000u) == 0xC0000000u && (windowEnd & 0x80000000u) != 0;
  UInt32 start = windowStart & 0x0FFFFFFF, end = windowEnd & 0x0FFFFFFF;
  if (!tagged || start == end || start > 86400 || end > 86400) return true;
  UInt32 t = TimeOfDay(seconds);
  // Both ends belong to the window, and a start later than the end means that it spans midnight.
  // With 79200 to 21600 (22:00 to 06:00), 23:00 lies inside and 12:00 outside.
  bool inside = start < end ? (t >= start && t <= end) : (t <= end || t >= start);
  return !inside;
}

void GetNextScheduledTime(UInt32 now, SInt16 unit, SInt16 count, UInt16 weekdayMask, UInt32* next,
                          UInt32 windowStart, UInt32 windowEnd) {
  const Schedule s{now, unit, count, weekdayMask, windowStart, windowEnd};
  const UInt32 given = *next;
  // A time already in the future is tested as it stands, without a step.
  if (*next <= now) s.Step(next);
  if (unit == kDateUnitMinute || unit == kDateUnitHour) SkipDisallowedDays(s, next);
  if (s.StepUntilAcceptable(next)) return;
  // Steps of a week never leave their weekday, so the search is repeated from 1 to 7 days after
  // the given time. If the given time is a Monday and only Wednesday is allowed, j = 2 finds it.
  for (SInt16 j = 1; j <= 7; ++j) {
    UInt32 t = given;
    // Short minute steps start from midnight of the tried day, so its early hours are searched
    // too.
    if (unit == kDateUnitMinute && LimitCount(count) <= 15) t -= TimeOfDay(given);
    AddDateUnits(kDateUnitDay, j, &t);
    *next = t;
    if (s.StepUntilAcceptable(next)) return;
  }
  // The last search starts from today's date with the given time of day, which helps when the
  // given date lies too far back for kMaxSteps steps to reach now.
  DateTimeRec today, then;
  SecondsToDate(now, &today);
  SecondsToDate(given, &then);
  today.hour = then.hour;
  today.minute = then.minute;
  today.second = then.second;
  DateToSeconds(&today, next);
  if (s.StepUntilAcceptable(next)) return;
  *next = now;
  s.Step(next);
}
