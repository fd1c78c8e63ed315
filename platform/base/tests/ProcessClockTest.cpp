/*
 * Checks that the virtual clock moves wall and monotonic time together, and by the amount
 * advanced: 2.5 s is 2,500,000,000 ns.
 */
#include <gtest/gtest.h>

#include "ProcessClock.h"

TEST(ProcessClock, VirtualClockStandsStillUntilAdvanced) {
  UseVirtualClock(1'000'000'000.0);
  EXPECT_DOUBLE_EQ(ProcessWallSeconds(), 1'000'000'000.0);
  EXPECT_EQ(ProcessMonotonicNanos(), 0u);
  AdvanceVirtualClock(2.5);
  EXPECT_EQ(ProcessMonotonicNanos(), 2'500'000'000u);
  EXPECT_DOUBLE_EQ(ProcessWallSeconds(), 1'000'000'002.5);
  // Leaves the virtual clock, which would otherwise stay in force for later tests in this process.
  UseRealClock();
  EXPECT_FALSE(IsVirtualClock());
  EXPECT_GT(ProcessWallSeconds(), 1.7e9);
}
