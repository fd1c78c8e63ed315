/*
 * Checks the conversions between Mac seconds and calendar fields and between UTC and local time,
 * and the packed zone offset of a machine location. The zone tests build their expected instants
 * with the C library, pack them into 48-bit records and pass those to the converters. TZ and the
 * process clock are shared by the whole process, so the fixture pins UTC before a test and puts
 * both back afterwards. A test that needs another zone or a fixed moment sets it before calling
 * the code under test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "DateTimeUtils.h"
#include "MacErrors.h"
#include "ProcessClock.h"

namespace {

// Central Europe and US Eastern, as POSIX rules so no zone database is needed.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets count westwards, so EST5 is UTC-5 and CET-1 is UTC+1. A switch without a time
// happens at 02:00 local; the /3 in the Berlin rule ends summer time at 03:00 summer time, which
// is 01:00 UTC.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Mac seconds of a UTC date, from the C library (independent of the code under test).
SInt64 MacUTC(int y, int mo, int d, int h, int mi, int s) {
  // tm counts years from 1900 and months from 0. timegm ignores TZ, so the result is the same
  // whichever zone a test has pinned.
  tm parts{};
  parts.tm_year = y - 1900;
  parts.tm_mon = mo - 1;
  parts.tm_mday = d;
  parts.tm_hour = h;
  parts.tm_min = mi;
  parts.tm_sec = s;
  return SInt64(timegm(&parts)) + kMacEpochToUnixSeconds;
}

// Local wall-clock fields counted as Mac seconds (what local Mac seconds hold).
SInt64 MacLocal(int y, int mo, int d, int h, int mi, int s) { return MacUTC(y, mo, d, h, mi, s); }

// Splits the count into its upper 16 and lower 32 bits: 0x100000000 becomes high 1, low 0. Bits
// above the 48th are dropped.
UTCDateTime UTC48(SInt64 s, UInt16 fraction = 0) {
  return {UInt16(UInt64(s) >> 32), UInt32(UInt64(s)), fraction};
}
LocalDateTime Local48(SInt64 s, UInt16 fraction = 0) {
  return {UInt16(UInt64(s) >> 32), UInt32(UInt64(s)), fraction};
}
// Undoes the split for either record type. The high part is widened before the shift, because
// shifting a 32-bit int by 32 is undefined.
template <class T>
SInt64 Seconds(const T& t) { return (SInt64(t.highSeconds) << 32) | t.lowSeconds; }

// Pins TZ for one test and puts the clock back afterwards.
class DateTimeTest : public ::testing::Test {
 protected:
  void PinZone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value; a changed variable alone need not affect later
    // local time calls.
    tzset();
  }
  void SetUp() override {
    const char* old = getenv("TZ");
    hadTZ_ = old != nullptr;
    // Copied before PinZone runs, since setenv may invalidate the pointer getenv returned.
    if (hadTZ_) oldTZ_ = old;
    PinZone("UTC0");
  }
  void TearDown() override {
    // Runs after a failed assertion too, so a virtual clock cannot leak into the next test.
    UseRealClock();
    if (hadTZ_) {
      setenv("TZ", oldTZ_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Keeps an unset TZ apart from one set to an empty string, which oldTZ_ alone could not do.
  bool hadTZ_ = false;
  std::string oldTZ_;
};

struct SplitCase {
  UInt32 seconds;
  DateTimeRec fields;
};

TEST_F(DateTimeTest, SecondsToDateSplitsAcrossTheWholeRange) {
  // Weekdays run from 1 for Sunday to 7 for Saturday. 5097600 is 59 days of 86400 seconds, and 31
  // + 28 days after 1 January 1904 is 29 February, a Monday, hence 2.
  const SplitCase cases[] = {
      {0, {1904, 1, 1, 0, 0, 0, 6}},                     // the epoch, a Friday
      {5097600, {1904, 2, 29, 0, 0, 0, 2}},              // leap day of the first year
      {5184000, {1904, 3, 1, 0, 0, 0, 3}},
      {2082844800, {1970, 1, 1, 0, 0, 0, 5}},
      {3029574896u, {2000, 1, 1, 12, 34, 56, 7}},
      {3034713599u, {2000, 2, 29, 23, 59, 59, 3}},       // 2000 is a leap year
      {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15, 2}},         // the last 32-bit second
  };
  for (const SplitCase& c : cases) {
    DateTimeRec d{};
    SecondsToDate(c.seconds, &d);
    EXPECT_EQ(d.year, c.fields.year) << c.seconds;
    EXPECT_EQ(d.month, c.fields.month) << c.seconds;
    EXPECT_EQ(d.day, c.fields.day) << c.seconds;
    EXPECT_EQ(d.hour, c.fields.hour) << c.seconds;
    EXPECT_EQ(d.minute, c.fields.minute) << c.seconds;
    EXPECT_EQ(d.second, c.fields.second) << c.seconds;
    EXPECT_EQ(d.dayOfWeek, c.fields.dayOfWeek) << c.seconds;
    // Starts at 1 because the epoch row expects 0, which an output left unwritten would otherwise
    // match.
    UInt32 back = 1;
    DateToSeconds(&d, &back);
    EXPECT_EQ(back, c.seconds);
  }
}

struct NormaliseCase {
  DateTimeRec in;
  DateTimeRec expected;
};

TEST_F(DateTimeTest, DateToSecondsNormalisesOutOfRangeFields) {
  // Excess or negative fields carry into the next larger one. Month -11 of 2009 lies twelve months
  // before month 1, so it is January 2008; 25:61 is 26:01, so it becomes 02:01 on the next day.
  // Weekdays are not compared.
  const NormaliseCase cases[] = {
      {{2009, 4, 31, 10, 0, 0, 0}, {2009, 5, 1, 10, 0, 0}},     // 31 April
      {{2009, 13, 1, 0, 0, 0, 0}, {2010, 1, 1, 0, 0, 0}},       // month 13
      {{2009, 0, 15, 0, 0, 0, 0}, {2008, 12, 15, 0, 0, 0}},     // month 0
      {{2009, -11, 1, 0, 0, 0, 0}, {2008, 1, 1, 0, 0, 0}},      // twelve months back
      {{2009, 2, 29, 0, 0, 0, 0}, {2009, 3, 1, 0, 0, 0}},       // no leap day in 2009
      {{2009, 3, 1, 0, 0, -1, 0}, {2009, 2, 28, 23, 59, 59}},   // a second before midnight
      {{2009, 3, 1, 25, 61, 0, 0}, {2009, 3, 2, 2, 1, 0}},      // hours and minutes carry
  };
  for (const NormaliseCase& c : cases) {
    UInt32 s = 0;
    DateToSeconds(&c.in, &s);
    DateTimeRec d{};
    SecondsToDate(s, &d);
    EXPECT_EQ(d.year, c.expected.year);
    EXPECT_EQ(d.month, c.expected.month);
    EXPECT_EQ(d.day, c.expected.day);
    EXPECT_EQ(d.hour, c.expected.hour);
    EXPECT_EQ(d.minute, c.expected.minute);
    EXPECT_EQ(d.second, c.expected.second);
  }
}

TEST_F(DateTimeTest, LongDatesReachBefore1904AndFillDayAndWeekOfYear) {
  struct Case {
    LongDateTime seconds;
    SInt16 year, month, day, hour, dayOfWeek, dayOfYear, weekOfYear, pm;
  };
  // Negative seconds must round down to the earlier day: -1 is day -1 at 23:59:59, not a time on
  // day 0. The hour stays on the 24-hour scale while pm is 1 from noon on. 7 March 2009 is day 31
  // + 28 + 7 = 66.
  const Case cases[] = {
      {-1, 1903, 12, 31, 23, 5, 365, 53, 1},            // the second before the epoch
      {0, 1904, 1, 1, 0, 6, 1, 1, 0},
      {SInt64(0xFFFFFFFFu) + 1, 2040, 2, 6, 6, 2, 37, 6, 0},  // past the 32-bit range
      {MacLocal(2009, 3, 7, 13, 5, 3), 2009, 3, 7, 13, 7, 66, 10, 1},
  };
  for (const Case& c : cases) {
    LongDateRec r{};
    LongSecondsToDate(&c.seconds, &r);
    EXPECT_EQ(r.ld.year, c.year) << c.seconds;
    EXPECT_EQ(r.ld.month, c.month) << c.seconds;
    EXPECT_EQ(r.ld.day, c.day) << c.seconds;
    EXPECT_EQ(r.ld.hour, c.hour) << c.seconds;
    EXPECT_EQ(r.ld.dayOfWeek, c.dayOfWeek) << c.seconds;
    EXPECT_EQ(r.ld.dayOfYear, c.dayOfYear) << c.seconds;
    EXPECT_EQ(r.ld.weekOfYear, c.weekOfYear) << c.seconds;
    EXPECT_EQ(r.ld.pm, c.pm) << c.seconds;
    // list shows the same record as an array, with the year in slot 1.
    EXPECT_EQ(r.list[1], c.year);
    LongDateTime back = 0;
    LongDateToSeconds(&r, &back);
    EXPECT_EQ(back, c.seconds);
  }
}

TEST_F(DateTimeTest, DamagedLongDatesStillSplitIntoValidFields) {
  // These counts lie billions of years out, far beyond a 16-bit year, so the year is not checked.
  // INT64_MIN is included because negating it overflows.
  for (LongDateTime damaged : {INT64_MIN, INT64_MAX, INT64_MIN + 1, SInt64(1) << 62}) {
    LongDateRec r{};
    LongSecondsToDate(&damaged, &r);
    EXPECT_GE(r.ld.month, 1) << damaged;
    EXPECT_LE(r.ld.month, 12) << damaged;
    EXPECT_GE(r.ld.day, 1) << damaged;
    EXPECT_LE(r.ld.day, 31) << damaged;
    EXPECT_GE(r.ld.dayOfWeek, 1) << damaged;
    EXPECT_LE(r.ld.dayOfWeek, 7) << damaged;
  }
}

struct ZoneCase {
  const char* zone;
  SInt64 utc;        // UTC Mac seconds
  SInt64 local;      // local wall clock as Mac seconds
};

TEST_F(DateTimeTest, UTCToLocalFollowsDaylightSavingEdges) {
  // At the Berlin spring edge 00:59:59 UTC plus one hour is 01:59:59, and a second later the
  // offset is two hours, giving 03:00:00. In autumn 00:30 plus two and 01:30 plus one both give
  // 02:30.
  const ZoneCase cases[] = {
      {kBerlin, MacUTC(2021, 1, 15, 12, 0, 0), MacLocal(2021, 1, 15, 13, 0, 0)},
      {kBerlin, MacUTC(2021, 7, 15, 12, 0, 0), MacLocal(2021, 7, 15, 14, 0, 0)},
      {kBerlin, MacUTC(2021, 3, 28, 0, 59, 59), MacLocal(2021, 3, 28, 1, 59, 59)},  // last winter second
      {kBerlin, MacUTC(2021, 3, 28, 1, 0, 0), MacLocal(2021, 3, 28, 3, 0, 0)},      // clocks jump
      {kBerlin, MacUTC(2021, 10, 31, 0, 30, 0), MacLocal(2021, 10, 31, 2, 30, 0)},  // first 02:30
      {kBerlin, MacUTC(2021, 10, 31, 1, 30, 0), MacLocal(2021, 10, 31, 2, 30, 0)},  // second 02:30
      {kNewYork, MacUTC(2021, 1, 15, 12, 0, 0), MacLocal(2021, 1, 15, 7, 0, 0)},
      {kNewYork, MacUTC(2021, 3, 14, 7, 0, 0), MacLocal(2021, 3, 14, 3, 0, 0)},
  };
  for (const ZoneCase& c : cases) {
    PinZone(c.zone);
    const UTCDateTime utc = UTC48(c.utc, 0x1234);
    LocalDateTime local{};
    ASSERT_EQ(ConvertUTCToLocalDateTime(&utc, &local), noErr);
    EXPECT_EQ(Seconds(local), c.local) << c.zone << " " << c.utc;
    EXPECT_EQ(local.fraction, 0x1234);
    UInt32 local32 = 0;
    // The 32-bit calls must agree with the 48-bit ones; dates in 2021 still fit in 32 bits.
    ASSERT_EQ(ConvertUTCToLocalTime(UInt32(c.utc), &local32), noErr);
    EXPECT_EQ(local32, UInt32(c.local));
  }
}

TEST_F(DateTimeTest, LocalToUTCPicksEarlierInstantInOverlapAndOldOffsetInGap) {
  // Berlin's repeated 02:30 could be 00:30 or 01:30 UTC, and the earlier is expected. The skipped
  // 02:30 takes the winter offset and gives 01:30 UTC, which reads as 03:30 when converted back,
  // so a round trip does not preserve times in the gap.
  const ZoneCase cases[] = {
      {kBerlin, MacUTC(2021, 1, 15, 12, 0, 0), MacLocal(2021, 1, 15, 13, 0, 0)},
      {kBerlin, MacUTC(2021, 7, 15, 12, 0, 0), MacLocal(2021, 7, 15, 14, 0, 0)},
      {kBerlin, MacUTC(2021, 10, 31, 0, 30, 0), MacLocal(2021, 10, 31, 2, 30, 0)},  // repeated: earlier
      {kBerlin, MacUTC(2021, 3, 28, 1, 30, 0), MacLocal(2021, 3, 28, 2, 30, 0)},    // skipped: winter offset
      {kBerlin, MacUTC(2021, 3, 28, 1, 0, 0), MacLocal(2021, 3, 28, 3, 0, 0)},
      {kNewYork, MacUTC(2021, 11, 7, 5, 30, 0), MacLocal(2021, 11, 7, 1, 30, 0)},   // repeated: EDT one
      {kNewYork, MacUTC(2021, 3, 14, 7, 30, 0), MacLocal(2021, 3, 14, 2, 30, 0)},   // skipped: EST
  };
  for (const ZoneCase& c : cases) {
    PinZone(c.zone);
    const LocalDateTime local = Local48(c.local, 0x8000);
    UTCDateTime utc{};
    ASSERT_EQ(ConvertLocalToUTCDateTime(&local, &utc), noErr);
    EXPECT_EQ(Seconds(utc), c.utc) << c.zone << " " << c.local;
    EXPECT_EQ(utc.fraction, 0x8000);
    UInt32 utc32 = 0;
    ASSERT_EQ(ConvertLocalTimeToUTC(UInt32(c.local), &utc32), noErr);
    EXPECT_EQ(utc32, UInt32(c.utc));
  }
}

TEST_F(DateTimeTest, ConversionsOutsideTheRangeClampAndSaySo) {
  PinZone(kNewYork);
  // New York is 18000 seconds behind, so UTC second 0 would be local -18000, which the unsigned
  // fields cannot hold. The result is held at 0 and still written along with the error.
  const UTCDateTime zero = UTC48(0);
  LocalDateTime local{};
  EXPECT_EQ(ConvertUTCToLocalDateTime(&zero, &local), kUTCUnderflowErr);
  EXPECT_EQ(Seconds(local), 0);
  UInt32 s = 99;
  EXPECT_EQ(ConvertUTCToLocalTime(0, &s), kUTCUnderflowErr);
  EXPECT_EQ(s, 0u);
  PinZone(kBerlin);
  EXPECT_EQ(ConvertUTCToLocalTime(0xFFFFFFFFu, &s), kUTCOverflowErr);
  EXPECT_EQ(s, 0xFFFFFFFFu);
  EXPECT_EQ(ConvertUTCToLocalDateTime(nullptr, &local), paramErr);
}

struct DeltaCase {
  SInt32 raw;       // gmtDelta as stored
  SInt32 seconds;   // low 24 bits, sign-extended
  SInt8 dls;        // high byte
};

TEST_F(DateTimeTest, GMTDeltaIsSignExtendedFrom24Bits) {
  // 18000 is 0x4650, and 0x1000000 - 0x4650 is 0xFFB9B0, so bit 23 acts as the sign. The high byte
  // must not affect the seconds: 0x80 there reads as -128.
  const DeltaCase cases[] = {
      {0x00FFB9B0, -18000, 0},                      // New York winter
      {SInt32(0x80FFC7C0u), -14400, SInt8(-128)},   // New York summer, daylight byte set
      {0x00000E10, 3600, 0},
      {SInt32(0x80001C20u), 7200, SInt8(-128)},
      {0x007FFFFF, 8388607, 0},                     // largest positive
      {0x00800000, -8388608, 0},                    // bit 23 alone
      {0, 0, 0},
  };
  for (const DeltaCase& c : cases) {
    MachineLocation loc{};
    loc.u.gmtDelta = c.raw;
    EXPECT_EQ(GMTDeltaSeconds(loc), c.seconds) << std::hex << c.raw;
    EXPECT_EQ(DaylightSavingDelta(loc), c.dls) << std::hex << c.raw;
  }
}

TEST_F(DateTimeTest, ReadLocationGivesTheCurrentOffsetAndDaylightByte) {
  struct Case {
    const char* zone;
    double unixNow;
    SInt32 seconds;
    bool dst;
  };
  const Case cases[] = {
      {kNewYork, 1610712000.0, -18000, false},  // 2021-01-15
      {kNewYork, 1626350400.0, -14400, true},   // 2021-07-15
      {kBerlin, 1610712000.0, 3600, false},
      {kBerlin, 1626350400.0, 7200, true},
  };
  for (const Case& c : cases) {
    PinZone(c.zone);
    UseVirtualClock(c.unixNow);
    MachineLocation loc{};
    ReadLocation(&loc);
    EXPECT_EQ(GMTDeltaSeconds(loc), c.seconds) << c.zone;
    EXPECT_EQ(DaylightSavingDelta(loc) < 0, c.dst) << c.zone;
    // Compares the stored word itself, without the daylight byte: -14400 must be held as 0xFFC7C0.
    EXPECT_EQ(UInt32(loc.u.gmtDelta) & 0x00FFFFFFu, UInt32(c.seconds) & 0x00FFFFFFu);
  }
}

TEST_F(DateTimeTest, GetDateTimeReadsTheVirtualClockInLocalTime) {
  PinZone(kBerlin);
  // A quarter second is exact in a double and becomes 0.25 * 65536 = 0x4000 in the fraction.
  UseVirtualClock(1626350400.25);  // 2021-07-15 12:00:00.25 UTC
  UInt32 now = 0;
  GetDateTime(&now);
  EXPECT_EQ(now, UInt32(MacLocal(2021, 7, 15, 14, 0, 0)));
  DateTimeRec d{};
  GetTime(&d);
  EXPECT_EQ(d.hour, 14);
  UTCDateTime utc{};
  ASSERT_EQ(GetUTCDateTime(&utc, 0), noErr);
  EXPECT_EQ(Seconds(utc), MacUTC(2021, 7, 15, 12, 0, 0));
  EXPECT_EQ(utc.fraction, 0x4000);
  LocalDateTime local{};
  ASSERT_EQ(GetLocalDateTime(&local, 0), noErr);
  EXPECT_EQ(Seconds(local), MacLocal(2021, 7, 15, 14, 0, 0));

  // 120 days after 15 July is 12 November, again at 12:00 UTC. The local hour drops from 14 to 13,
  // so the offset must follow the clock and not stay as first read.
  AdvanceVirtualClock(3600 * 24 * 120);  // into winter time
  GetDateTime(&now);
  EXPECT_EQ(now, UInt32(MacLocal(2021, 11, 12, 13, 0, 0)));
}

}  // namespace
