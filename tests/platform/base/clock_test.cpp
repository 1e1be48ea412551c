/*
 * Checks that a hand-set clock takes over the time reads while a scoped installer lives, and that
 * installers nest.
 */
#include "platform/base/ur_clock.h"

#include <gtest/gtest.h>

#include <vector>

using I2::Utils::ManualClock;
using I2::Utils::ScopedClock;

TEST(Clock, ManualClockStandsStillAndSleepsMoveIt) {
  ManualClock clock(1000);
  ScopedClock use(clock);
  EXPECT_EQ(1000, CurrentTimeSeconds());
  // Sleeps count in milliseconds: 10000 and 500 add 10.5 seconds to 1000, which a whole-second
  // read shows as 1010.
  URSLEEP_InTeRnAl(10000);
  URSLEEP_InTeRnAl(500);
  EXPECT_EQ(1010, CurrentTimeSeconds());
  EXPECT_EQ((std::vector<unsigned>{10000, 500}), clock.Sleeps());
  clock.SetSeconds(55);
  EXPECT_EQ(55, CurrentTimeSeconds());
}

TEST(Clock, SleepHookSeesEachSleepAfterTheTimeMoved) {
  ManualClock clock(0);
  ScopedClock use(clock);
  std::vector<long long> seen;
  // The hook reads the clock itself, so 10, 20, 30 rather than 0, 10, 20 proves the order.
  clock.SetSleepHook([&](unsigned) { seen.push_back(CurrentTimeSeconds()); });
  for (int i = 0; i < 3; ++i) URSLEEP_InTeRnAl(10000);
  EXPECT_EQ((std::vector<long long>{10, 20, 30}), seen);
}

TEST(Clock, InstallersNestAndRestore) {
  ManualClock outer(100);
  ManualClock inner(200);
  {
    ScopedClock a(outer);
    {
      ScopedClock b(inner);
      EXPECT_EQ(200, CurrentTimeSeconds());
    }
    EXPECT_EQ(100, CurrentTimeSeconds());
  }
  // The system clock is back: a time well after the manual ones.
  EXPECT_GT(CurrentTimeSeconds(), 1600000000);
}
