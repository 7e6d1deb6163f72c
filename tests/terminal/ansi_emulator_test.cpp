/*
 * Feeds escape sequences, control bytes and text to the ANSI emulator and checks what they leave
 * in the console: cursor, current attribute and screen cells. Most behaviour is covered by a table
 * whose rows run through one parameterized test, each from a prepared row, cursor and attribute.
 * The separate tests cover what one input string cannot show: a sequence continued over several
 * calls, the saved cursor position, a full sequence buffer and the NUL byte. They depend on the
 * fixture to hand over an emulator with no sequence in progress and no position saved. The number
 * parser is tested directly, without a screen.
 */
#include "terminal/ansi_emulator.h"
#include "terminal/ansi_emulator_internal.h"

#include <cstring>

#include "support/door_screen.h"

using namespace door;

namespace {

// Every case starts with "abcdefghijkl" in columns 1-12 of the start row and a Z in
// column 40 of it, so what a byte draws, erases or clears shows in those cells.
struct EmulatorCase {
    const char* name;
    // Cursor position before the input, counted from 1. The y is also the start row, so it decides
    // where the test text is drawn and which row is read back.
    int x, y;
    uint8_t attr;
    const char* input;
    // Expected cursor and attribute once the whole input is consumed. An ignored sequence must
    // leave both at their starting values.
    int wantX, wantY;
    uint8_t wantAttr;
    const char* wantRow;  // columns 1-12 of the start row afterwards
    // True if the Z in column 40 survives. It separates a clear that runs to the end of the line
    // from a change that touches only the first twelve columns.
    bool markerKept;
};

// Exactly twelve characters, the width that is read back, so a letter's place is its column: the i
// is column 9.
constexpr const char* untouched = "abcdefghijkl";
// Twelve blanks, the same width as the text above, because the row is compared as a whole string.
constexpr const char* blankRow = "            ";

// Attributes hold blink in 0x80, background in 0x70, bright in 0x08 and foreground in 0x07, with
// red as 4 and blue as 1, while SGR numbers count red as 1 and blue as 4. So 0;1;5;33;44 adds up
// to 0x80 + 0x10 + 0x08 + 0x06 = 0x9E. Column 10 plus 65535 is 65545, which wraps to 9 in 16 bits.
// Column 10 minus 10 is 0, outside the window, so the cursor stays where it was. Row 259 taken as
// a byte is 3.
const EmulatorCase emulatorCases[] = {
    // Clearing.
    {"ClearScreen2J", 10, 10, 0x07, "\x1B[2J", 1, 1, 0x07, blankRow, false},
    {"BareJIgnored", 10, 10, 0x07, "\x1B[J", 10, 10, 0x07, untouched, true},
    {"J0Ignored", 10, 10, 0x07, "\x1B[0J", 10, 10, 0x07, untouched, true},
    {"J1Ignored", 10, 10, 0x07, "\x1B[1J", 10, 10, 0x07, untouched, true},
    {"FormFeedClears", 10, 10, 0x07, "\f", 1, 1, 0x07, blankRow, false},
    {"BareKClearsToLineEnd", 10, 10, 0x07, "\x1B[K", 10, 10, 0x07, "abcdefghi   ", false},
    {"K0Ignored", 10, 10, 0x07, "\x1B[0K", 10, 10, 0x07, untouched, true},
    // Cursor position.
    {"HomeH", 10, 10, 0x07, "\x1B[H", 1, 1, 0x07, untouched, true},
    {"HomeF", 10, 10, 0x07, "\x1B[F", 1, 1, 0x07, untouched, true},
    {"RowOnly", 10, 10, 0x07, "\x1B[5H", 1, 5, 0x07, untouched, true},
    {"RowAndColumn", 10, 10, 0x07, "\x1B[5;10H", 10, 5, 0x07, untouched, true},
    {"RowAndColumnF", 10, 10, 0x07, "\x1B[7;33f\x1B[7;33F", 33, 7, 0x07, untouched, true},
    {"RowSemicolonNoColumn", 10, 10, 0x07, "\x1B[5;H", 10, 10, 0x07, untouched, true},
    {"RowBelowWindow", 10, 10, 0x07, "\x1B[24;1H", 10, 10, 0x07, untouched, true},
    {"ColumnZero", 10, 10, 0x07, "\x1B[1;0H", 10, 10, 0x07, untouched, true},
    {"RowTakenAsByte", 10, 10, 0x07, "\x1B[259;4H", 4, 3, 0x07, untouched, true},
    // Relative moves: formed in 16 bits, given to the console as bytes.
    {"UpOne", 10, 10, 0x07, "\x1B[A", 10, 9, 0x07, untouched, true},
    {"UpPastTop", 10, 2, 0x07, "\x1B[3A", 10, 2, 0x07, untouched, true},
    {"UpFromTopBare", 10, 1, 0x07, "\x1B[A", 10, 1, 0x07, untouched, true},
    {"DownBare", 10, 10, 0x07, "\x1B[B", 10, 11, 0x07, untouched, true},
    {"DownPastBottom", 10, 23, 0x07, "\x1B[B", 10, 23, 0x07, untouched, true},
    {"DownN", 10, 10, 0x07, "\x1B[4B", 10, 14, 0x07, untouched, true},
    {"RightZero", 10, 10, 0x07, "\x1B[0C", 10, 10, 0x07, untouched, true},
    {"RightBare", 10, 10, 0x07, "\x1B[C", 11, 10, 0x07, untouched, true},
    {"RightN", 10, 10, 0x07, "\x1B[3C", 13, 10, 0x07, untouched, true},
    {"RightPastEdge", 75, 10, 0x07, "\x1B[6C", 75, 10, 0x07, untouched, true},
    {"RightWrapsIn16Bits", 10, 10, 0x07, "\x1B[65535C", 9, 10, 0x07, untouched, true},
    {"LeftBare", 10, 10, 0x07, "\x1B[D", 9, 10, 0x07, untouched, true},
    {"LeftN", 10, 10, 0x07, "\x1B[2D", 8, 10, 0x07, untouched, true},
    {"LeftFromColumnOne", 1, 10, 0x07, "\x1B[D", 1, 10, 0x07, untouched, true},
    {"LeftFar", 10, 10, 0x07, "\x1B[10D", 10, 10, 0x07, untouched, true},
    // Colour.
    {"SgrList", 10, 10, 0x07, "\x1B[0;1;5;33;44m", 10, 10, 0x9E, untouched, true},
    {"BrightRed", 10, 10, 0x07, "\x1B[1;31m", 10, 10, 0x0C, untouched, true},
    {"ColoursKeepBrightAndBlink", 10, 10, 0x9E, "\x1B[37;40m", 10, 10, 0x8F, untouched, true},
    {"BareMIgnored", 10, 10, 0x9E, "\x1B[m", 10, 10, 0x9E, untouched, true},
    {"EmptyParameterIsReset", 10, 10, 0x07, "\x1B[1;;5m", 10, 10, 0x87, untouched, true},
    {"UnknownSgrIgnored", 10, 10, 0x1E, "\x1B[2;4;7;38;99m", 10, 10, 0x1E, untouched, true},
    {"ForegroundReplacesColour", 10, 10, 0x70, "\x1B[31m\x1B[32m\x1B[36m", 10, 10, 0x73, untouched, true},
    {"BackgroundReplacesColour", 10, 10, 0x07, "\x1B[41m\x1B[45m\x1B[43m", 10, 10, 0x67, untouched, true},
    {"ParameterOnOtherFinalIgnored", 10, 10, 0x07, "\x1B[1K\x1B[1s\x1B[1u\x1B[5z", 10, 10, 0x07, untouched, true},
    // Bytes that are not sequences.
    {"EscapeThenOther", 10, 10, 0x07, "\x1Bx", 12, 10, 0x07, "abcdefghi\x1Bxl", true},
    {"EscapeEscapeStartsAgain", 10, 10, 0x07, "\x1B\x1B[C", 12, 10, 0x07, "abcdefghi\x1Bkl", true},
    {"EscapeEscapeClear", 10, 10, 0x07, "\x1B\x1B[2J", 1, 1, 0x07, blankRow, false},
    {"OtherAfterBracketDropped", 10, 10, 0x07, "\x1B[?7h", 12, 10, 0x07, "abcdefghi7hl", true},
    {"SemicolonFirstDropped", 10, 10, 0x07, "\x1B[;5H", 12, 10, 0x07, "abcdefghi5Hl", true},
    {"TabFromStop", 1, 10, 0x07, "\t", 9, 10, 0x07, "        ijkl", true},
    {"TabOneBlank", 8, 10, 0x07, "\t", 9, 10, 0x07, "abcdefg ijkl", true},
    {"TabToNextStop", 9, 10, 0x07, "\t", 17, 10, 0x07, "abcdefgh    ", true},
    {"BackspaceAtColumnOne", 1, 10, 0x07, "\b", 1, 10, 0x07, untouched, true},
    {"BackspaceErases", 5, 10, 0x07, "\b", 4, 10, 0x07, "abc efghijkl", true},
    {"DeleteErases", 5, 10, 0x07, "\x7F", 4, 10, 0x07, "abc efghijkl", true},
    {"CarriageReturnLineFeed", 5, 10, 0x07, "\r\nX", 2, 11, 0x07, untouched, true},
};

// gtest finds this through the argument's namespace and prints the case's name on a failure
// instead of the struct's raw bytes.
void PrintTo(const EmulatorCase& c, std::ostream* os) { *os << c.name; }

// DoorScreen supplies the test base and the screen; WithParamInterface adds only the parameter,
// which keeps a single Test base class.
class EmulatorTable : public support::DoorScreen, public ::testing::WithParamInterface<EmulatorCase> {};

// The row checks read the start row even when the cursor has left it. In CarriageReturnLineFeed
// the X lands in row 11, so row 10 must still be untouched.
TEST_P(EmulatorTable, Renders) {
    const EmulatorCase& c = GetParam();
    putText(1, c.y, untouched);
    putText(40, c.y, "Z");
    // Comes after the drawing, since writing text moves the cursor, and before the input, whose
    // relative moves start from here.
    pc::gotoXY(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
    pc::currentAttr = c.attr;
    emulate(c.input);
    expectCursor(c.wantX, c.wantY);
    EXPECT_EQ(pc::currentAttr, c.wantAttr);
    EXPECT_EQ(support::screenText(1, c.y, 12), c.wantRow);
    EXPECT_EQ(support::cellChar(40, c.y) == 'Z', c.markerKept);
}

// The case name becomes the suffix of the test name, so names in the table must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, EmulatorTable, ::testing::ValuesIn(emulatorCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class Emulator : public support::DoorScreen {};

TEST_F(Emulator, NulIsIgnored) {
    pc::gotoXY(3, 3);
    // Passed as a single byte because a C string would end at the NUL. Had it been drawn, the cell
    // would hold 0 rather than a blank and the cursor would have moved.
    emulateChar(0);
    expectCursor(3, 3);
    EXPECT_EQ(support::cellChar(3, 3), ' ');
}

TEST_F(Emulator, TextTakesCurrentAttribute) {
    pc::gotoXY(1, 2);
    // Bright 0x08, yellow 0x06 and blue background 0x10 give 0x1E for the A; the reset then
    // affects only the B.
    emulate("\x1B[1;33;44mA\x1B[0mB");
    EXPECT_EQ(support::cellChar(1, 2), 'A');
    EXPECT_EQ(support::cellAttribute(1, 2), 0x1E);
    EXPECT_EQ(support::cellAttribute(2, 2), 0x07);
}

TEST_F(Emulator, SaveAndRestorePosition) {
    pc::gotoXY(30, 4);
    emulate("\x1B[u");  // nothing saved yet: (1, 1)
    expectCursor(1, 1);
    pc::gotoXY(20, 7);
    emulate("\x1B[s");
    // Moves away from the saved position so that the restore has to bring the cursor back and
    // cannot pass by leaving it alone.
    pc::gotoXY(3, 15);
    emulate("\x1B[u");
    expectCursor(20, 7);
}

// The cut falls inside the number: 3 arrives in one call and 1 in the next, and they must join to
// 31. Nothing takes effect until the m arrives, then bright 0x08 and red 0x04 give 0x0C.
TEST_F(Emulator, SequenceSplitAcrossCalls) {
    emulate("\x1B");
    emulate("[1;3");
    EXPECT_EQ(pc::currentAttr, 0x07);
    emulate("1mQ");
    EXPECT_EQ(pc::currentAttr, 0x0C);
    EXPECT_EQ(support::cellChar(1, 1), 'Q');
    expectCursor(2, 1);
}

TEST_F(Emulator, FullBufferDropsParametersUntilTheFinalByte) {
    // ESC [ 0 and 252 semicolons fill the 255-byte buffer; the 1 that follows is lost.
    Text filling = makeText("\x1B[0");
    while (filling.length < 255) appendChar(filling, ';');
    // A start value other than 0x07, so that the reset from the leading 0 is visible. Had the late
    // 1 been kept, the result would be 0x0F.
    pc::currentAttr = 0x1F;
    emulateText(filling);
    emulate("1m");
    EXPECT_EQ(pc::currentAttr, 0x07);
    expectCursor(1, 1);
    // Plain text appears again only if the m really ended the overlong sequence.
    emulate("ok");
    EXPECT_EQ(support::screenText(1, 1, 2), "ok");
}

// The digits are removed from the front of the text and the rest stays for the caller. Values wrap
// at 65536, so 70000 gives 4464. With no leading digit the result is 0 and the text is unchanged,
// so the number alone does not tell a missing parameter from a zero.
TEST(TakeNumber, ReadsLeadingDigitsIn16Bits) {
    struct Case {
        const char* in;
        uint16_t number;
        const char* rest;
    } cases[] = {
        {"123;4m", 123, ";4m"}, {"x12", 0, "x12"}, {"", 0, ""}, {"007", 7, ""}, {"65536", 0, ""}, {"70000m", 4464, "m"},
    };
    for (const Case& c : cases) {
        Text s = makeText(c.in);
        EXPECT_EQ(takeNumber(s), c.number) << c.in;
        EXPECT_TRUE(textEquals(s, c.rest)) << c.in;
    }
}

}  // namespace
