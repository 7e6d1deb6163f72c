// Minute counting and the two layouts of the sysop's status line, read back from video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "base/door_state.h"
#include "terminal/status_line.h"
#include "base/timekeeping.h"
#include "pc/console.h"
#include "support/door.h"
#include "support/machine.h"
#include "support/screen.h"

using namespace door;

using support::screenText;

namespace {

void minuteArithmetic() {
    struct Case {
        pc::TimeOfDay logon, now;
        int16_t online;
    };
    const Case cases[] = {
        {{10, 0, 0, 0}, {10, 0, 59, 99}, 0},
        {{10, 0, 0, 0}, {10, 1, 0, 0}, 1},
        {{23, 59, 30, 0}, {0, 0, 40, 0}, 1},  // across midnight: 70 seconds
        {{10, 0, 0, 0}, {11, 1, 0, 0}, 61},
    };
    for (const Case& c : cases) {
        support::logOnAt(c.logon);
        pc::useVirtualClock(c.now);
        // Packs the time into one readable number for a failure message: 11:01:00 shows as 110100.
        SCOPED_TRACE(c.now.hour * 10000 + c.now.minute * 100 + c.now.second);
        EXPECT_EQ(minutesOnline(), c.online);
        // The 60 is the limit in force after logOnAt. The last case, 61 minutes online, therefore
        // expects -1.
        EXPECT_EQ(minutesLeft(), 60 - c.online);  // no clamping below zero
    }
}

TEST(Timekeeping, CountsWholeMinutesAcrossOneMidnight) { EXPECT_EQ(support::runProgram(minuteArithmetic), 0); }

// The expected columns follow 55 minus half the marker's length, rounded down: (LOCAL) has 7
// characters and starts at 55 - 3 = 52, (115200) has 8 and starts at 55 - 4 = 51.
void speedMarkers() {
    struct Case {
        int32_t baudRate;
        uint8_t column;
        const char* text;
    };
    const Case cases[] = {
        {0, 52, "(LOCAL)"},
        {2400, 52, "(2400)"},
        {300, 53, "(300)"},
        {115200, 51, "(115200)"},
    };
    for (const Case& c : cases) {
        support::logOnAt({10, 0, 0, 0});
        doorState.baudRate = c.baudRate;
        drawStatusLine(true);
        SCOPED_TRACE(c.baudRate);
        uint16_t length = static_cast<uint16_t>(std::strlen(c.text));
        EXPECT_EQ(screenText(c.column, 25, length), c.text);
        // A blank on either side proves that the marker begins and ends exactly where expected,
        // with no stray character beside it.
        EXPECT_EQ(screenText(static_cast<uint8_t>(c.column - 1), 25, 1), " ");
        EXPECT_EQ(screenText(static_cast<uint8_t>(c.column + length), 25, 1), " ");
    }
}

TEST(StatusLine, CentresTheSpeedNearColumn55) { EXPECT_EQ(support::runProgram(speedMarkers), 0); }

void callerLayout() {
    support::logOnAt({10, 0, 0, 0});
    assignText(doorState.userName, "Ann Example");
    doorState.securityLevel = 250;
    pc::useVirtualClock({11, 1, 0, 0});  // 61 minutes online, one over the limit
    drawStatusLine(true);

    EXPECT_EQ(screenText(1, 24, 14), " Ann Example  ");
    EXPECT_EQ(screenText(38, 24, 4), "    ");  // no title: the centre stays blank
    // The count is right-aligned and ends in column 79 while it has at most three digits; column
    // 80 stays blank here.
    EXPECT_EQ(screenText(66, 24, 15), "Time On  :  61 ");
    EXPECT_EQ(screenText(1, 25, 21), " Security Level: 250 ");
    EXPECT_EQ(screenText(33, 25, 15), "[HOME] For Help");
    EXPECT_EQ(screenText(66, 25, 15), "Time Left : -1 ");
    // ASSERT leaves the function at the first wrong cell, so a wrong colour does not report up to
    // 160 failures.
    for (uint8_t row = 24; row <= 25; ++row) {
        for (uint8_t column = 1; column <= 80; ++column) ASSERT_EQ(support::cellAttribute(column, row), 0x70);
    }
    EXPECT_EQ(screenText(1, 23, 80), std::string(80, ' '));  // the door window is untouched

    // A refresh without clear writes over the rows in place.
    pc::useVirtualClock({11, 2, 0, 0});
    drawStatusLine(false);
    EXPECT_EQ(screenText(66, 24, 14), "Time On  :  62");
    EXPECT_EQ(screenText(66, 25, 14), "Time Left : -2");
}

TEST(StatusLine, CallerLayoutPlacesEachPiece) { EXPECT_EQ(support::runProgram(callerLayout), 0); }

// Pieces that reach past column 80 are cut there, and the two rows never scroll.
struct LongCase {
    const char* what;
    std::string userName;
    int16_t timeLimit;
    pc::TimeOfDay now;  // logged on at 00:00:00
    // Both rows are compared over their full 80 columns, so the gaps between the pieces are
    // checked as well as the pieces.
    std::string row24, row25;
};
// Pieces appended one by one: GCC 12's -Wrestrict misfires on "literal" + string at -O3.
std::string joined(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// The name, limit and clock are set after logOnAt, so that its own setup cannot replace them.
void drawLongPieces(const LongCase& c) {
    support::logOnAt({0, 0, 0, 0});
    assignText(doorState.userName, c.userName.c_str());
    doorState.timeLimit = c.timeLimit;
    pc::useVirtualClock(c.now);
    // An arbitrary spot inside the door window; the cursor must be back here after both draws.
    pc::gotoXY(5, 7);
    drawStatusLine(true);
    drawStatusLine(false);  // a refresh over the same rows
    EXPECT_EQ(screenText(1, 24, 80), c.row24);
    EXPECT_EQ(screenText(1, 25, 80), c.row25);
    // The bottom right cell is where a write could push the screen up a row. A scroll would also
    // show in the row comparisons above.
    EXPECT_EQ(support::cellAttribute(80, 25), 0x70);
    EXPECT_EQ(pc::whereX(), 5);
    EXPECT_EQ(pc::whereY(), 7);
}

TEST(StatusLine, PiecesAreCutAtTheEdgesAndTheRowsNeverScroll) {
    const std::string name255(255, 'n');
    // Time Left starts in column 66 and its number in column 77, leaving four places: 32767 - 1439
    // = 31328 shows as 3132. With the lowest limit, -327 shows that subtracting two minutes did
    // not wrap to a positive value. The long name is overwritten from column 66, but its n
    // survives in column 80 because the three-place count ends in 79.
    const LongCase cases[] = {
        {"a day's limit",
         "Ann",
         1440,
         {0, 0, 30, 0},
         joined({" Ann ", std::string(60, ' '), "Time On  :   0 "}),
         joined({" Security Level: 0", std::string(14, ' '), "[HOME] For Help    (LOCAL)       Time Left :1440"})},
        {"five digits, a day online",
         "Ann",
         32767,
         {23, 59, 0, 0},
         joined({" Ann ", std::string(60, ' '), "Time On  : 1439"}),
         joined({" Security Level: 0", std::string(14, ' '), "[HOME] For Help    (LOCAL)       Time Left :3132"})},
        {"255-character name",
         name255,
         99,
         {0, 1, 0, 0},
         joined({" ", std::string(64, 'n'), "Time On  :   1n"}),
         joined({" Security Level: 0", std::string(14, ' '), "[HOME] For Help    (LOCAL)       Time Left : 98 "})},
        {"the lowest limit",
         "Ann",
         -32768,
         {0, 2, 0, 0},
         joined({" Ann ", std::string(60, ' '), "Time On  :   2 "}),
         joined({" Security Level: 0", std::string(14, ' '), "[HOME] For Help    (LOCAL)       Time Left :-327"})},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs as a program of its own, so no name or limit carries over to the next.
        EXPECT_EQ(support::runProgram([&c] { drawLongPieces(c); }), 0);
    }
}

// With the help flag set, the key list takes the place of the caller's details on both rows.
void helpLayout() {
    support::logOnAt({10, 0, 0, 0});
    doorState.statusHelpShown = true;
    drawStatusLine(true);
    EXPECT_EQ(screenText(2, 24, 19), "[F6] Take 5 Minutes");
    EXPECT_EQ(screenText(30, 24, 21), "[ALT]+[D] Drop To DOS");
    EXPECT_EQ(screenText(65, 24, 14), "[F9] Quit Door");
    EXPECT_EQ(screenText(2, 25, 19), "[F7] Give 5 Minutes");
    EXPECT_EQ(screenText(30, 25, 15), "[F10] Chat Mode");
    // The columns that hold Time Left in the caller layout must be blank here.
    EXPECT_EQ(screenText(66, 25, 15), std::string(15, ' '));
}

TEST(StatusLine, HelpLayoutListsTheSysopKeys) { EXPECT_EQ(support::runProgram(helpLayout), 0); }

void restoresConsole() {
    support::logOnAt({10, 0, 0, 0});
    pc::gotoXY(17, 9);
    // An attribute unlike the status line's 0x70, so a failure to restore it cannot go unnoticed.
    pc::currentAttr = 0x1E;
    uint16_t shape = pc::cursorShape();
    drawStatusLine(true);
    EXPECT_EQ(pc::whereX(), 17);
    EXPECT_EQ(pc::whereY(), 9);
    EXPECT_EQ(pc::currentAttr, 0x1E);
    EXPECT_EQ(pc::cursorShape(), shape);
    // The door window is current again: row 24 lies outside it.
    pc::gotoXY(1, 24);
    // The move to row 24 is ignored and the cursor stays on row 9, while the move to row 23 below
    // succeeds; together they place the window's last row at 23.
    EXPECT_EQ(pc::whereY(), 9);
    pc::gotoXY(1, 23);
    EXPECT_EQ(pc::whereY(), 23);

    // Switched off: nothing drawn, cursor shape untouched.
    support::logOnAt({10, 0, 0, 0});
    // The second logOnAt leaves the rows blank again, so the text drawn earlier cannot be mistaken
    // for a new draw. Attribute 7 rather than 0x70 shows that not even the background was painted.
    doorState.statusLineEnabled = false;
    drawStatusLine(true);
    EXPECT_EQ(screenText(1, 24, 80), std::string(80, ' '));
    EXPECT_EQ(support::cellAttribute(1, 24), 7);
    EXPECT_EQ(pc::cursorShape(), shape);
}

TEST(StatusLine, LeavesWindowCursorAndAttributeAsFound) { EXPECT_EQ(support::runProgram(restoresConsole), 0); }

}  // namespace
