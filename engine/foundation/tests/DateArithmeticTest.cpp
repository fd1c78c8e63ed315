// Calendar arithmetic and next-start scheduling.
#include <gtest/gtest.h>

#include "DateArithmetic.h"
#include "DateTimeUtils.h"

namespace {

// The time defaults to noon, so rows that move by days, weeks, months or years compare equal times
// of day.
UInt32 Secs(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  DateTimeRec r{SInt16(y), SInt16(mo), SInt16(d), SInt16(h), SInt16(mi), SInt16(s), 0};
  UInt32 out;
  DateToSeconds(&r, &out);
  return out;
}

DateTimeRec Fields(UInt32 secs) {
  DateTimeRec d;
  SecondsToDate(secs, &d);
  return d;
}

TEST(DateUnits, CalendarMoves) {
  struct Case {
    bool add;
    SInt16 unit, count;
    UInt32 from, expect;
  };
  // The month rows cross year ends: November plus 3 is month 14, February of the next year;
  // January minus 13 is month -12, December two years earlier.
  const Case cases[] = {
      {true, kDateUnitMonth, 3, Secs(2008, 11, 15), Secs(2009, 2, 15)},
      {true, kDateUnitMonth, 14, Secs(2008, 1, 15), Secs(2009, 3, 15)},
      {false, kDateUnitMonth, 1, Secs(2009, 1, 15), Secs(2008, 12, 15)},
      {false, kDateUnitMonth, 13, Secs(2009, 1, 15), Secs(2007, 12, 15)},
      {true, kDateUnitYear, 2, Secs(2008, 6, 1), Secs(2010, 6, 1)},
      {true, kDateUnitMinute, 0, Secs(2008, 6, 1), Secs(2008, 6, 1, 12, 1)},     // 0 counts as 1
      {true, kDateUnitHour, 1000, Secs(2008, 6, 1), Secs(2008, 6, 1, 13)},        // 1000 counts as 1
      {false, kDateUnitDay, 2, Secs(2008, 6, 3), Secs(2008, 6, 1)},
      {true, kDateUnitWeek, 1, Secs(2008, 6, 1), Secs(2008, 6, 8)},
      {true, 42, 5, Secs(2008, 6, 1), Secs(2008, 6, 1, 12, 5)},                   // unknown: minutes
  };
  for (const Case& c : cases) {
    UInt32 s = c.from;
    if (c.add) AddDateUnits(c.unit, c.count, &s);
    else SubtractDateUnits(c.unit, c.count, &s);
    EXPECT_EQ(s, c.expect) << "unit " << c.unit << " count " << c.count;
  }
}

TEST(DateUnits, YearsBefore1904BecomeIt) {
  UInt32 s = Secs(2008, 6, 1);
  // 2008 less 200 is 1808, which unsigned seconds counted from 1904 cannot express, so the year is
  // raised to 1904.
  SubtractDateUnits(kDateUnitYear, 200, &s);
  EXPECT_EQ(Fields(s).year, 1904);
}

TEST(DateUnits, WeekdayMask) {
  UInt32 sunday = Secs(2009, 3, 8), monday = Secs(2009, 3, 9);
  ASSERT_EQ(Fields(sunday).dayOfWeek, 1);
  struct Case {
    UInt16 mask;
    bool sundayOk, mondayOk;
  };
  // Bit 0 switches the mask on and bit n allows dayOfWeek n, with Sunday as 1. So 0x0003 allows
  // Sunday only and 0x0005 Monday only, while 0x0001 (no day chosen) and 0x0002 (not switched on)
  // allow both days.
  const Case cases[] = {
      {0x0003, true, false}, {0x0001, true, true}, {0x0002, true, true}, {0x0005, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bool(IsDayInWeekdayMask(sunday, c.mask)), c.sundayOk) << c.mask;
    EXPECT_EQ(bool(IsDayInWeekdayMask(monday, c.mask)), c.mondayOk) << c.mask;
  }
}

TEST(DateUnits, TimeWindowAcrossMidnight) {
  // The low bits are seconds since midnight, 22 * 3600 and 6 * 3600; the high bits mark the value
  // as set, with different tags for start and end.
  const UInt32 start = 0xC0000000u | 79200, end = 0x80000000u | 21600;  // 22:00 to 06:00
  struct Case {
    int h, m, s;
    bool outside;
  };
  // Both ends belong to the window: 6:00:00 is still inside, 6:00:01 is outside.
  const Case cases[] = {
      {23, 30, 0, false}, {5, 0, 0, false}, {12, 0, 0, true}, {22, 0, 0, false}, {6, 0, 0, false},
      {6, 0, 1, true},    {21, 59, 59, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bool(IsOutsideTimeWindow(Secs(2009, 3, 8, c.h, c.m, c.s), start, end)), c.outside)
        << c.h << ":" << c.m << ":" << c.s;
  // Untagged, empty or out-of-range windows are not set.
  EXPECT_TRUE(IsOutsideTimeWindow(Secs(2009, 3, 8, 23), 79200, 0x80000000u | 21600));
  // Start and end are equal here, and the next case starts at 90000, beyond the 86400 seconds of a
  // day. 23:00 would lie inside the proper window, so true shows that the window was ignored.
  EXPECT_TRUE(IsOutsideTimeWindow(Secs(2009, 3, 8, 23), start, 0x80000000u | 79200));
  EXPECT_TRUE(IsOutsideTimeWindow(Secs(2009, 3, 8, 23), 0xC0000000u | 90000, end));
}

TEST(Schedule, HourlyOnDisallowedDayMovesToAllowedDay) {
  UInt32 now = Secs(2009, 3, 9, 10);   // a Monday
  UInt32 next = Secs(2009, 3, 9, 9);   // already passed
  const UInt16 sundaysOnly = 0x0003;
  // The two final zeros mean that no time window applies, so only the weekday mask restricts the
  // result.
  GetNextScheduledTime(now, kDateUnitHour, 1, sundaysOnly, &next, 0, 0);
  EXPECT_GT(next, now);
  EXPECT_EQ(Fields(next).dayOfWeek, 1);
}

TEST(Schedule, FutureAcceptableTimeIsKept) {
  UInt32 now = Secs(2009, 3, 9, 10), next = Secs(2009, 3, 9, 11);
  GetNextScheduledTime(now, kDateUnitDay, 1, 0, &next, 0, 0);
  EXPECT_EQ(next, Secs(2009, 3, 9, 11));
  next = Secs(2009, 3, 8, 11);
  // The start on the 8th has passed; one daily step gives 11:00 on the 9th, which is later than
  // now and is taken.
  GetNextScheduledTime(now, kDateUnitDay, 1, 0, &next, 0, 0);
  EXPECT_EQ(next, Secs(2009, 3, 9, 11));
}

TEST(Schedule, WindowPushesPastItsEnd) {
  const UInt32 start = 0xC0000000u | 79200, end = 0x80000000u | 21600;
  UInt32 now = Secs(2009, 3, 9, 21, 30), next = Secs(2009, 3, 9, 21, 30);
  GetNextScheduledTime(now, kDateUnitHour, 1, 0, &next, start, end);
  // Hourly steps from 21:30 land inside the window from 22:30 to 5:30; the ninth, 6:30, is the
  // first outside it.
  EXPECT_EQ(next, Secs(2009, 3, 10, 6, 30));
}

TEST(Schedule, NothingAcceptableGivesNowPlusOneStep) {
  // The window runs from 0 to 86400 and covers the whole day, so no step can leave it and the
  // search has to give up.
  const UInt32 allDay = 0xC0000000u | 0, allDayEnd = 0x80000000u | 86400;
  UInt32 now = Secs(2009, 3, 9, 10), next = now;
  GetNextScheduledTime(now, kDateUnitHour, 2, 0, &next, allDay, allDayEnd);
  EXPECT_EQ(next, now + 7200);
}

}  // namespace
