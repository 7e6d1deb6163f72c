/*
 * Checks the time of day, the BIOS tick count and delays, mostly on a virtual clock that moves
 * only when told to, so that exact values can be expected. The host clock is compared within
 * tolerances instead. The fixture returns to the host clock after each test, because the choice of
 * clock is shared state.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "platform/clock.h"

namespace {

struct ClockTest : ::testing::Test {
    void TearDown() override { pc::useHostClock(); }
};

uint32_t hundredthsOf(const pc::TimeOfDay& t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
}

TEST_F(ClockTest, VirtualClockCrossesMidnight) {
    pc::useVirtualClock({23, 59, 59, 90});
    // 0.10 seconds before midnight is 1.82 ticks short of 1573040, and the count is cut down to a
    // whole tick.
    EXPECT_EQ(pc::biosTickCount(), 1573038u);
    pc::advanceClock(200);
    pc::TimeOfDay t = pc::getTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 10);
    EXPECT_EQ(pc::biosTickCount(), 1u);  // the count starts again at midnight
    pc::advanceClock(86400000u * 3 + 1000);  // whole days pass without a trace
    EXPECT_EQ(hundredthsOf(pc::getTime()), 110u);
}

// The tick is hundredths * 1573040 / 8640000, rounded down: 5 hundredths give 0.91 and so 0, 6
// give 1.09 and so 1.
TEST_F(ClockTest, TickCountRunsAt1573040ADay) {
    struct Case {
        pc::TimeOfDay time;
        uint32_t tick;
    } cases[] = {
        {{0, 0, 0, 0}, 0},          {{0, 0, 0, 5}, 0},         {{0, 0, 0, 6}, 1},
        {{0, 0, 1, 0}, 18},         {{1, 0, 0, 0}, 65543},     {{12, 0, 0, 0}, 786520},
        {{23, 59, 59, 99}, 1573039},
    };
    for (const Case& c : cases) {
        pc::useVirtualClock(c.time);
        EXPECT_EQ(pc::biosTickCount(), c.tick) << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "."
                                               << c.time.hundredths;
        EXPECT_EQ(pc::biosTickLow(), static_cast<uint16_t>(c.tick & 0xFFFF));
    }
}

TEST_F(ClockTest, NextTickComesExactlyWhenForetold) {
    const pc::TimeOfDay starts[] = {{0, 0, 0, 0}, {12, 34, 56, 78}, {23, 59, 59, 97}};
    for (const pc::TimeOfDay& start : starts) {
        pc::useVirtualClock(start);
        uint32_t tick = pc::biosTickCount();
        uint32_t wait = pc::millisecondsToNextTick();
        // A wait of 0 would make the unsigned wait - 1 below wrap round to a huge advance.
        ASSERT_GE(wait, 1u);
        ASSERT_LE(wait, 55u);
        pc::advanceClock(wait - 1);
        EXPECT_EQ(pc::biosTickCount(), tick);
        pc::advanceClock(1);
        // The remainder covers the last start: tick 1573039 is followed by 0 at midnight.
        EXPECT_EQ(pc::biosTickCount(), (tick + 1) % 1573040u);
    }
}

TEST_F(ClockTest, DelayAdvancesTheVirtualClockAndSleepsOnTheHost) {
    pc::useVirtualClock({10, 0, 0, 0});
    pc::delay(1500);
    EXPECT_EQ(hundredthsOf(pc::getTime()), hundredthsOf({10, 0, 1, 50}));

    pc::useHostClock();
    timespec before{}, after{};
    // The monotonic clock is not moved when the system time is set, so the measured span stays
    // true.
    clock_gettime(CLOCK_MONOTONIC, &before);
    pc::delay(120);  // longer than one sleep step
    clock_gettime(CLOCK_MONOTONIC, &after);
    double elapsed = static_cast<double>(after.tv_sec - before.tv_sec) * 1000.0 +
                     static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_GE(elapsed, 120.0);
}

TEST_F(ClockTest, HostClockIsLocalTime) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    long expected = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
    pc::TimeOfDay t = pc::getTime();
    long seen = t.hour * 3600L + t.minute * 60L + t.second;
    // Apart by at most two seconds either way, across midnight too: the tick count turned
    // back into seconds is truncated and may stand a second before the time of day.
    auto apart = [expected](long seconds) {
        // The second remainder lifts a negative difference into the day: 0 seen against 86399
        // expected gives -86399, then 1. The shorter way round the day is returned.
        long d = ((seconds - expected) % 86400 + 86400) % 86400;
        return d < 86400 - d ? d : 86400 - d;
    };
    EXPECT_LE(apart(seen), 2);
    // The tick count follows the same clock.
    EXPECT_LE(apart(static_cast<long>(static_cast<double>(pc::biosTickCount()) / 18.2065)), 2);
}

}  // namespace
