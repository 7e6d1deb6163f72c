#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "pc/clock.h"
#include "pc/clock_machine.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "host/timers.h"
#include "support/log.h"

namespace {

struct ClockTest : ::testing::Test {
    // Each test starts from the host's clock as a new process does, whatever another
    // suite's tests did to the clock before it.
    void SetUp() override { fromTheHostsClock(); }
    void TearDown() override { fromTheHostsClock(); }
    static void fromTheHostsClock() {
        pc::useRealWallClock();
        pc::useHostClock();
        pc::machine::startClock();  // the next look starts from the host's clock again
    }
};

uint32_t hundredthsOf(const pc::TimeOfDay& t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
}

TEST_F(ClockTest, VirtualClockCrossesMidnight) {
    pc::useVirtualClock({23, 59, 59, 90});
    EXPECT_EQ(pc::biosTickCount(), 1573038u);
    pc::advanceClock(200);
    pc::TimeOfDay t = pc::getTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 10);
    EXPECT_EQ(pc::biosTickCount(), 1u);      // the count starts again at midnight
    pc::advanceClock(86400000u * 3 + 1000);  // whole days pass without a trace
    EXPECT_EQ(hundredthsOf(pc::getTime()), 110u);
}

TEST_F(ClockTest, TickCountRunsAt1573040ADay) {
    struct Case {
        pc::TimeOfDay time;
        uint32_t tick;
    } cases[] = {
        {{0, 0, 0, 0}, 0},     {{0, 0, 0, 5}, 0},       {{0, 0, 0, 6}, 1},           {{0, 0, 1, 0}, 18},
        {{1, 0, 0, 0}, 65543}, {{12, 0, 0, 0}, 786520}, {{23, 59, 59, 99}, 1573039},
    };
    for (const Case& c : cases) {
        pc::useVirtualClock(c.time);
        EXPECT_EQ(pc::biosTickCount(), c.tick)
            << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "." << c.time.hundredths;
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

// A run on the host's clock whose wall clock is the test's: the machine's monotonic clock
// is virtual, the wall clock starts at wallStart and is stepped by wallStep 10 s in.
struct WallCase {
    const char* what;
    int64_t wallStart;  // ms since the epoch
    int64_t wallStep;   // ms
    bool logged;        // the host's time of day moves against the door's within the run
};
WallCase wallCase;
long wallSeconds[2];

long secondOfDay(const pc::TimeOfDay& t) { return t.hour * 3600L + t.minute * 60L + t.second; }

void runAcrossAWallClockChange() {
    wallSeconds[0] = secondOfDay(pc::getTime());
    pc::timers::advanceVirtualTime(10000 * pc::timers::millisecond);
    (void)pc::getTime();
    pc::setHostWallClock(wallCase.wallStart + 10000 + wallCase.wallStep);
    for (int second = 0; second < 60; ++second) {
        pc::timers::advanceVirtualTime(1000 * pc::timers::millisecond);
        (void)pc::biosTickCount();
    }
    wallSeconds[1] = secondOfDay(pc::getTime());
}

TEST_F(ClockTest, TheTimeOfDayRunsOnThroughWallClockStepsAndDaylightSaving) {
    // Central European time without a zone database: 02:00 CET becomes 03:00 CEST on
    // the last Sunday of March, 03:00 CEST becomes 02:00 CET on the last of October.
    const char* zoneBefore = getenv("TZ");
    std::string zone = zoneBefore != nullptr ? zoneBefore : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    constexpr int64_t springForward = 1806195570000;  // 2027-03-28 00:59:30 UTC, 01:59:30 CET
    constexpr int64_t fallBack = 1824944370000;       // 2027-10-31 00:59:30 UTC, 02:59:30 CEST
    constexpr int64_t ordinaryDay = 1800000000000;    // 2027-01-15 08:00:00 UTC, 09:00:00 CET
    const WallCase cases[] = {
        {"daylight saving begins", springForward, 0, true},
        {"daylight saving ends", fallBack, 0, true},
        {"an hour forward", ordinaryDay, 3600000, true},
        {"an hour back", ordinaryDay, -3600000, true},
        {"five minutes back", ordinaryDay, -300000, true},
        {"a day forward", ordinaryDay, 86400000, false},  // the same time of day: nothing moves
        {"a second's correction", ordinaryDay, 1000, false},
        {"nothing", ordinaryDay, 0, false},
    };
    const long startOf[] = {1 * 3600 + 59 * 60 + 30, 2 * 3600 + 59 * 60 + 30, 9 * 3600};
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.what);
        wallCase = c;
        pc::useHostClock();
        pc::timers::useVirtualTime();
        pc::setHostWallClock(c.wallStart);
        ::testing::internal::CaptureStderr();
        char name[] = "langdoor";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(pc::runProgram(1, argv, runAcrossAWallClockChange), 0);
        std::string log = ::testing::internal::GetCapturedStderr();
        long start = startOf[c.wallStart == springForward ? 0 : c.wallStart == fallBack ? 1 : 2];
        EXPECT_EQ(wallSeconds[0], start);
        EXPECT_EQ(wallSeconds[1], start + 70);  // seventy seconds on, whatever the wall says
        size_t told = 0;
        for (const std::string& line : support::logLines(log))
            if (line.find("Clock: the host's local time moved ") != std::string::npos) ++told;
        EXPECT_EQ(told, c.logged ? 1u : 0u) << log;
    }
    if (zoneBefore != nullptr)
        setenv("TZ", zone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
