// The idle wait: how long a door that has nothing to do sleeps depends on what it counts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace {

uint32_t millisecondsOf(pc::TimeOfDay t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.hundredths * 10u;
}

uint32_t afterPromptWait = 0;
uint32_t afterTickWait = 0;
uint32_t afterPauseWait = 0;

void waitLikeADoor() {
    pc::useVirtualClock(pc::TimeOfDay{10, 0, 0, 50});
    // A prompt looks at keys and the time of day only: it sleeps to the next second.
    uint32_t waits = pc::machine::idleWaitCount();
    while (pc::machine::idleWaitCount() == waits) (void)pc::keyPressed();
    afterPromptWait = millisecondsOf(pc::getTime());
    // A time-out counted in ticks wakes at the next tick.
    waits = pc::machine::idleWaitCount();
    while (pc::machine::idleWaitCount() == waits) {
        (void)pc::biosTickLow();
        (void)pc::keyPressed();
    }
    afterTickWait = millisecondsOf(pc::getTime());
    // A device deadline shortens the wait.
    waits = pc::machine::idleWaitCount();
    while (pc::machine::idleWaitCount() == waits) {
        pc::machine::wakeWithin(30);
        (void)pc::keyPressed();
    }
    afterPauseWait = millisecondsOf(pc::getTime());
}

TEST(IdleWait, SleepsToTheNextSecondUnlessTicksAreCounted) {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    char name[] = "test_idle";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(pc::runProgram(1, argv, waitLikeADoor), 0);
    pc::useHostClock();
    EXPECT_EQ(afterPromptWait, 36001000u);
    // The next tick after 10:00:01.00 is due within one tick (55 ms).
    EXPECT_GT(afterTickWait, 36001000u);
    EXPECT_LE(afterTickWait, 36001055u);
    EXPECT_EQ(afterPauseWait - afterTickWait, 30u);
}

}  // namespace
