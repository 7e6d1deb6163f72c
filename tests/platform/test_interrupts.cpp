/*
 * Checks what a program gets back from the emulated DOS, BIOS and multiplex interrupts. Most tests
 * load registers, raise an interrupt and read the registers returned, then compare them with state
 * set or read directly through the pc functions. Personality, release counters and clock outlive a
 * single test, so the fixture puts them back after each one.
 */
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/interrupts.h"

namespace {

using pc::Personality;

struct InterruptsTest : ::testing::Test {
    // Runs even after a failed assertion. The idle-call test depends on it: it expects a count of
    // exactly 1 without clearing the counters first.
    void TearDown() override {
        pc::answerAs(Personality::plainDos);
        pc::resetReleaseCalls();
        pc::useHostClock();
    }
};

pc::Registers call(uint8_t number, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    pc::intr(number, r);
    return r;
}

TEST_F(InterruptsTest, ProbesAnswerPerPersonality) {
    struct Case {
        Personality personality;
        // Reaches the 1600h answer only under windowsEnhanced: the plainDos row passes 3 and still
        // expects 0.
        uint8_t windowsAl;
        uint8_t setDateAl, enhancedModeAl, versionAl, versionAh;
    } cases[] = {
        {Personality::plainDos, 3, 0xFF, 0x00, 5, 0},        {Personality::desqview, 3, 0x00, 0x00, 5, 0},
        {Personality::windowsEnhanced, 3, 0xFF, 0x03, 5, 0}, {Personality::windowsEnhanced, 0xFF, 0xFF, 0xFF, 5, 0},
        {Personality::os2Version20, 3, 0xFF, 0x00, 20, 0},   {Personality::os2Version21, 3, 0xFF, 0x00, 20, 10},
        {Personality::os2Version23, 3, 0xFF, 0x00, 20, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.personality));
        pc::answerAs(c.personality, c.windowsAl);
        // CX and DX spell "DESQ", which is no valid date, so plain DOS answers FFh; only desqview
        // accepts it with 0.
        EXPECT_EQ(call(0x21, 0x2B01, 0x4445, 0x5351).al(), c.setDateAl);
        EXPECT_EQ(call(0x2F, 0x1600).al(), c.enhancedModeAl);
        pc::Registers version = call(0x21, 0x3000);
        EXPECT_EQ(version.al(), c.versionAl);
        EXPECT_EQ(version.ah(), c.versionAh);
    }
}

TEST_F(InterruptsTest, ReleaseCallsAreCounted) {
    pc::resetReleaseCalls();
    call(0x2F, 0x1680);
    EXPECT_EQ(call(0x2F, 0x1680).al(), 0);
    call(0x15, 0x101A);
    call(0x15, 0x1000);
    call(0x15, 0x1025);
    // Counts are kept per AX value: 101Ah and 1025h leave the count of 1000h at 1.
    EXPECT_EQ(pc::releaseCalls(0x1680), 2u);
    EXPECT_EQ(pc::releaseCalls(0x1000), 1u);
    EXPECT_EQ(pc::releaseCalls(0xCA35), 0u);
    pc::resetReleaseCalls();
    EXPECT_EQ(pc::releaseCalls(0x1680), 0u);
    EXPECT_EQ(pc::releaseCalls(0x1000), 0u);
}

TEST_F(InterruptsTest, Os2IdleCallSleepsUntilTheNextTick) {
    pc::useVirtualClock({8, 0, 0, 0});
    uint32_t tick = pc::biosTickCount();
    pc::os2IdleCall();
    EXPECT_EQ(pc::biosTickCount(), tick + 1);
    EXPECT_EQ(pc::releaseCalls(0xCA35), 1u);
}

TEST_F(InterruptsTest, TimeAndDriveCalls) {
    pc::useVirtualClock({13, 45, 7, 32});
    pc::Registers time = call(0x21, 0x2C00);
    EXPECT_EQ(time.ch(), 13);
    EXPECT_EQ(time.cl(), 45);
    // Seconds in DH, hundredths in DL: 7 * 256 + 32 = 1824.
    EXPECT_EQ(time.dx, (7 << 8) | 32);
    // A real date is accepted but the host's date stays.
    EXPECT_EQ(call(0x21, 0x2B00, 1995, (6 << 8) | 15).al(), 0);
    EXPECT_EQ(call(0x21, 0x1900).al(), 2);  // C:
    call(0x21, 0x0E00, 0, 2);
    EXPECT_EQ(call(0x21, 0x1900).al(), 2);
}

TEST_F(InterruptsTest, CursorShapeGoesThroughTheConsole) {
    call(0x10, 0x0100, 0x2000);
    pc::Registers r;
    r.ax = 0x0300;
    // Starts nonzero so that the 0 expected below must come from the call.
    r.dx = 0x1234;
    pc::intr(0x10, r);
    EXPECT_EQ(r.cx, 0x2000);
    EXPECT_EQ(r.cx, pc::cursorShape());
    EXPECT_EQ(r.dx, 0);
    call(0x10, 0x0100, 0x0607);
    EXPECT_EQ(pc::cursorShape(), 0x0607);
}

}  // namespace
