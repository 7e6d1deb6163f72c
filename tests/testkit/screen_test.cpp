// The caller's screen as the test kit's terminal makes it of the bytes the caller
// received: text in either character set, colours, cursor moves, clears, scrolling.
#include <gtest/gtest.h>

#include <langdoor/testing/screen.h>

#include <string>

namespace {

using langdoor::testing::Screen;

// Columns and rows count from 1. The attribute holds the background in its high four bits and the
// foreground in the low four.
struct Expected {
    int column, row;
    char32_t character;
    uint8_t attribute;
};

TEST(CallerScreen, AnAnsiTerminalTakesWhatTheDoorsSend) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8, ansi;
        std::vector<Expected> cells;
        int cursorColumn, cursorRow;
    };
    // ANSI and PC colour numbers differ: red is 1 in ANSI but 4 on the PC, blue 4 but 1, so 44;31
    // gives 0x14. After Q fills column 80 the wrap is still pending: three columns back count from
    // 81, which puts R in column 78. Thirty line feeds reach row 25 and stay there, so "last" is
    // written on row 25 and the next line feed scrolls it up to 24.
    const Case cases[] = {
        {"text and CR LF", "ab\r\ncd", false, true, {{1, 1, U'a', 7}, {2, 2, U'd', 7}}, 3, 2},
        {"colours: bright, then a background, then reset",
         "\x1B[1;32mG\x1B[0;44;31mR\x1B[mN",
         false,
         true,
         {{1, 1, U'G', 0x0A}, {2, 1, U'R', 0x14}, {3, 1, U'N', 0x07}},
         4,
         1},
        {"a move, a clear to the end of the row",
         "xxxxx\x1B[1;3H\x1B[K\x1B[2;79Hyz!",
         false,
         true,
         {{2, 1, U'x', 7}, {3, 1, U' ', 7}, {79, 2, U'y', 7}, {80, 2, U'z', 7}, {1, 3, U'!', 7}},
         2,
         3},
        {"a clear screen homes the cursor", "abc\x1B[2JZ", false, true, {{1, 1, U'Z', 7}, {2, 1, U' ', 7}}, 2, 1},
        {"relative moves stop at the edges",
         "\x1B[5B\x1B[99CQ\x1B[3D\x1B[2AR",
         false,
         true,
         {{80, 6, U'Q', 7}, {78, 4, U'R', 7}},
         79,
         4},
        {"CP437 bytes", "\xCD\xB0", false, true, {{1, 1, U'\u2550', 7}, {2, 1, U'\u2591', 7}}, 3, 1},
        {"UTF-8", "\xE2\x95\x90\xC3\xA9", true, true, {{1, 1, U'\u2550', 7}, {2, 1, U'\u00E9', 7}}, 3, 1},
        {"a plain terminal shows the escape", "\x1B[2J", false, false, {{1, 1, U'\u2190', 7}, {2, 1, U'[', 7}}, 5, 1},
        {"the bottom row scrolls",
         std::string(30, '\n') + "last\r\nnew",
         false,
         true,
         {{1, 24, U'l', 7}, {1, 25, U'n', 7}},
         4,
         25},
        {"a private sequence shows nothing", "\x1B[?25l\x1B[!pok", false, true, {{1, 1, U'o', 7}}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Screen s = Screen::ofTerminal(c.bytes, c.utf8, c.ansi);
        for (const Expected& e : c.cells) {
            EXPECT_EQ(s.cell(e.column, e.row).character, e.character) << e.column << "," << e.row << "\n" << s.text();
            EXPECT_EQ(s.cell(e.column, e.row).attribute, e.attribute) << e.column << "," << e.row;
        }
        EXPECT_EQ(s.cursorColumn(), c.cursorColumn);
        EXPECT_EQ(s.cursorRow(), c.cursorRow);
    }
}

TEST(CallerScreen, RowsReadAsUtf8WithoutTheirTrailingBlanks) {
    // Bytes 0x82 and 0xCD are CP437 here, and come back from row() as UTF-8. The two blanks after
    // 0xCD are dropped, the four before "caf" kept.
    const Screen s = Screen::ofTerminal("\x1B[3;5Hcaf\x82 \xCD  \r\n\x1B[1;31mred", false);
    EXPECT_EQ(s.row(3), "    caf\xC3\xA9 \xE2\x95\x90");
    EXPECT_EQ(s.rowHolding("caf\xC3\xA9"), 3);
    // Rows count from 1, which leaves 0 free to mean that no row holds the text.
    EXPECT_EQ(s.rowHolding("nowhere"), 0);
    // Red is 4 on the PC, and bright adds 8.
    EXPECT_EQ(s.cell(1, 4).foreground(), 12);
    EXPECT_EQ(s.cell(1, 4).background(), 0);
    EXPECT_EQ(s.cell(0, 1).character, U' ') << "outside: a blank";
    // Rows 1 and 2 are blank and leave just their line ends; row 3 starts with its indent.
    EXPECT_EQ(s.text().substr(0, 3), "\n\n ");
}

}  // namespace
