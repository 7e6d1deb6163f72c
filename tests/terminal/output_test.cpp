/*
 * Checks the door's output calls as a local caller sees them, on the screen after the emulator has
 * interpreted what they produce. Colour and cursor calls work by building ANSI sequences, so the
 * tests compare both the sequence text and the console state it leads to. Several tests switch
 * ANSI off halfway to show that the same call then changes nothing, or, for clearing, still works
 * another way.
 */
#include "terminal/output.h"

#include "support/door_screen.h"

using namespace door;

namespace {

// The parts come in a fixed order: reset, blink, bright, foreground, background. 0xA6 is blink,
// background 2 and foreground 6 without bright, which gives 0;5;33;42.
TEST(BuildColorSequence, Examples) {
    struct Case {
        uint8_t attribute;
        const char* sequence;
    } cases[] = {
        {0x07, "\x1B[0;37;40m"},     {0x0E, "\x1B[0;1;33;40m"}, {0x1F, "\x1B[0;1;37;44m"},
        {0x8C, "\x1B[0;5;1;31;40m"}, {0x00, "\x1B[0;30;40m"},   {0x71, "\x1B[0;34;47m"},
        {0xA6, "\x1B[0;5;33;42m"},   {0x53, "\x1B[0;36;45m"},   {0x3D, "\x1B[0;1;35;46m"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(textEquals(buildColorSequence(c.attribute), c.sequence)) << int(c.attribute);
}

class Output : public support::DoorScreen {};

// Whatever colour was in force, the emulator ends up at exactly the attribute the
// sequence was built from.
TEST_F(Output, EveryAttributeSurvivesTheEmulator) {
    // Starting from all bits clear and from all bits set exposes a bit that the sequence fails to
    // set or fails to clear.
    for (int from : {0x00, 0xFF}) {
        for (int a = 0; a < 256; ++a) {
            pc::currentAttr = static_cast<uint8_t>(from);
            emulateText(buildColorSequence(static_cast<uint8_t>(a)));
            ASSERT_EQ(pc::currentAttr, a) << "from " << from;
        }
    }
    expectCursor(1, 1);
}

TEST_F(Output, SetColorWithAndWithoutAnsi) {
    // Background 8 times 16 plus foreground 12 is 0x8C; both halves must read back as they were
    // given, although bit 7 shows as blink.
    setColor(12, 8);
    EXPECT_EQ(pc::currentAttr, 0x8C);
    EXPECT_EQ(foregroundColor(), 12);
    EXPECT_EQ(backgroundColor(), 8);
    doorState.ansiEnabled = false;
    setColor(14, 1);
    EXPECT_EQ(pc::currentAttr, 0x8C);
    expectCursor(1, 1);
}

TEST_F(Output, SendLineRestoresTheColourAfterTheLineEnd) {
    setColor(14, 1);
    sendLine("AB");
    EXPECT_EQ(support::cellChar(1, 1), 'A');
    EXPECT_EQ(support::cellAttribute(2, 1), 0x1E);
    expectCursor(1, 2);
    EXPECT_EQ(pc::currentAttr, 0x1E);
}

TEST_F(Output, MoveCursor) {
    moveCursor(42, 5);
    expectCursor(42, 5);
    moveCursor(0, 1);  // ESC [1;0H: column 0 is outside the window
    expectCursor(42, 5);
    doorState.ansiEnabled = false;
    moveCursor(3, 3);
    expectCursor(42, 5);
    // The row stays blank, so neither the rejected move nor the one without ANSI left its
    // characters on the screen.
    EXPECT_EQ(support::screenText(1, 5, 80), std::string(80, ' '));
}

TEST_F(Output, ClearScreenWithAndWithoutAnsi) {
    for (bool ansi : {true, false}) {
        doorState.ansiEnabled = ansi;
        putText(10, 10, "text");
        clearScreen();
        EXPECT_EQ(support::cellChar(10, 10), ' ') << ansi;
        expectCursor(1, 1);
    }
}

TEST_F(Output, NumbersAndLocalBell) {
    sendNumber(-5);
    sendText(" ");
    sendNumber(0);
    sendText(" ");
    // The lowest 16-bit value, which has no positive counterpart in 16 bits. The three numbers and
    // two blanks fill 11 columns, so the cursor ends in column 12 and the bell must not move it.
    sendNumber(-32768);
    EXPECT_EQ(support::screenText(1, 1, 11), "-5 0 -32768");
    uint32_t bells = pc::bellCount();
    sendBell();
    EXPECT_EQ(pc::bellCount(), bells + 1);
    expectCursor(12, 1);
}

}  // namespace
