// Seconds of the day and elapsed seconds across midnight.
#include <gtest/gtest.h>

#include "base/time_of_day.h"
#include "pc/clock.h"

using namespace door;

namespace {

TEST(TimeOfDay, CountsSecondsAndCrossesOneMidnight) {
    pc::useVirtualClock({23, 59, 50, 99});  // hundredths are dropped
    const int32_t reference = secondOfDay();
    EXPECT_EQ(reference, 23 * 3600 + 59 * 60 + 50);
    pc::advanceClock(5000);
    EXPECT_EQ(secondsSince(reference), 5);
    pc::advanceClock(15000);  // now 00:00:10
    EXPECT_EQ(secondOfDay(), 10);
    EXPECT_EQ(secondsSince(reference), 20);
    pc::useHostClock();
}

}  // namespace
