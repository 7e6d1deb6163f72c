// The idle wait: how long a door that has nothing to do sleeps depends on what it counts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "dos/program.h"
#include "host/timers.h"
#include "support/machine.h"

#include <utility>

namespace {

uint32_t millisecondsOf(pc::TimeOfDay t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.hundredths * 10u;
}

uint32_t afterPromptWait = 0;
uint32_t afterTickWait = 0;
uint64_t timeoutWait = 0;
uint8_t timeoutSeen = 0;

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
    // A wake-up of the hardware shortens the wait: a byte below the FIFO's trigger
    // level (loopback, 115200 bit/s) times out after four character times.
    for (auto [port, value] : {std::pair<uint16_t, uint8_t>{0x3FB, 0x83},
                               {0x3F8, 1},
                               {0x3F9, 0},
                               {0x3FB, 0x03},
                               {0x3FC, 0x10},
                               {0x3FA, 0xC1},
                               {0x3F8, 'x'}})
        pc::outPort(port, value);
    uint64_t before = pc::timers::now();
    waits = pc::machine::idleWaitCount();
    while (pc::machine::idleWaitCount() == waits) (void)pc::keyPressed();
    timeoutWait = pc::timers::now() - before;
    timeoutSeen = pc::inPort(0x3FA);
}

TEST(IdleWait, SleepsToTheNextSecondUnlessTicksAreCounted) {
    ASSERT_EQ(support::runProgram(waitLikeADoor), 0);
    pc::useHostClock();
    EXPECT_EQ(afterPromptWait, 36001000u);
    // The next tick after 10:00:01.00 is due within one tick (55 ms).
    EXPECT_GT(afterTickWait, 36001000u);
    EXPECT_LE(afterTickWait, 36001055u);
    EXPECT_EQ(timeoutWait, 347220u);  // 4 x 10 bits at 115200 bit/s, in nanoseconds
    EXPECT_EQ(timeoutSeen, 0xC1) << "no interrupt enabled: IIR shows none, the FIFO bits";
}

}  // namespace
