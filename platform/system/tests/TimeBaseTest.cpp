/*
 * Checks the tick, uptime and duration conversions against fixed tables of expected values. The
 * clock cases run in a fixture that installs a virtual clock before each test and puts the real
 * one back after it, so the counts follow only from the advances made. The conversion cases need
 * no fixture because they work on the numbers passed in.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "DateTimeUtils.h"
#include "ProcessClock.h"

namespace {

class TimeBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { UseVirtualClock(1600000000.0); }
  void TearDown() override { UseRealClock(); }
};

TEST_F(TimeBaseTest, TicksAndUpTimeMoveOnlyWithTheVirtualClock) {
  struct Step {
    double advance;       // seconds to move the clock
    UInt32 ticks;         // TickCount afterwards
    AbsoluteTime upTime;  // UpTime afterwards
  };
  // The advances add up from row to row, so the order matters. Ticks are the whole sixtieths of
  // the total: 1.516 s gives 90.96 and stays at 90, while 1.517 s gives 91.02 and counts 91.
  const Step steps[] = {
      {0, 0, 0},
      {1.0, 60, 1000000000u},
      {0.5, 90, 1500000000u},
      {0.016, 90, 1516000000u},  // less than a tick more
      {0.001, 91, 1517000000u},  // crosses 91/60 s
      {3600, 216091, 3601517000000u},
  };
  for (const Step& s : steps) {
    AdvanceVirtualClock(s.advance);
    EXPECT_EQ(TickCount(), s.ticks) << s.advance;
    EXPECT_EQ(UpTime(), s.upTime) << s.advance;
    EXPECT_EQ(AbsoluteToNanoseconds(UpTime()), s.upTime);
  }
}

TEST_F(TimeBaseTest, TickCountDoesNotOverflowOnLongUptimes) {
  AdvanceVirtualClock(400.0 * 24 * 3600);  // 400 days: nanoseconds * 60 would pass 2^64
  EXPECT_EQ(TickCount(), UInt32(UInt64(400) * 24 * 3600 * 60));
}

TEST(DurationTest, DurationToAbsoluteReadsMillisecondsAndMicroseconds) {
  struct Case {
    Duration d;
    AbsoluteTime expected;
  };
  // A positive Duration counts milliseconds and a negative one microseconds: 20 is 20,000,000 ns
  // and -250 is 250,000 ns. The magnitude of INT32_MIN has no positive Int32, so its row is
  // written unsigned.
  const Case cases[] = {
      {kDurationImmediate, 0},
      {1, 1000000u},
      {20, 20000000u},
      {-1, 1000u},
      {-250, 250000u},
      {INT32_MIN, UInt64(2147483648u) * 1000u},
      {kDurationForever - 1, UInt64(kDurationForever - 1) * 1000000u},
      {kDurationForever, UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationToAbsolute(c.d), c.expected) << c.d;
}

TEST(DurationTest, AbsoluteToDurationPrefersMicrosecondsWhileTheyFit) {
  struct Case {
    AbsoluteTime t;
    Duration expected;
  };
  const Case cases[] = {
      {0, 0},
      {999, 0},
      {1500, -1},
      {5000000000u, -5000000},                    // 5 s
      {UInt64(INT32_MAX) * 1000u, -INT32_MAX},    // the last that fits in microseconds
      {UInt64(INT32_MAX) * 1000u + 1000u, 2147483},  // milliseconds from here
      {3000000000000u, 3000000},                  // 3000 s
      {UINT64_MAX, kDurationForever},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteToDuration(c.t), c.expected) << c.t;
  // The absolute times are compared, not the durations, because the unit may change on the way: 20
  // ms comes back as -20000, the same time in microseconds.
  for (Duration d : {1, 20, 1000, 86400000, -1, -999999}) {
    EXPECT_EQ(DurationToAbsolute(AbsoluteToDuration(DurationToAbsolute(d))), DurationToAbsolute(d)) << d;
  }
}

TEST(DurationTest, AbsoluteArithmeticSaturatesInsteadOfWrapping) {
  EXPECT_EQ(AddAbsoluteToAbsolute(5, 7), 12u);
  EXPECT_EQ(AddAbsoluteToAbsolute(UINT64_MAX - 1, 7), UINT64_MAX);
  EXPECT_EQ(AddAbsoluteToAbsolute(UpTime(), DurationToAbsolute(kDurationForever)), UINT64_MAX);
  EXPECT_EQ(SubAbsoluteFromAbsolute(10, 4), 6u);
  EXPECT_EQ(SubAbsoluteFromAbsolute(4, 10), 0u);
  // The minus sign marks microseconds, not a negative difference: 50 ms less 20 ms is 30,000
  // microseconds.
  EXPECT_EQ(AbsoluteDeltaToDuration(DurationToAbsolute(50), DurationToAbsolute(20)), -30000);
  EXPECT_EQ(AbsoluteDeltaToDuration(1, 2), 0);
  EXPECT_EQ(NanosecondsToAbsolute(123), 123u);
}

}  // namespace
