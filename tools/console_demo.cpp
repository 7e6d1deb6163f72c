// Shows what the local console can draw: the 256 glyphs of the PC character set, the
// 16 foregrounds on the 8 backgrounds, and text written through a window that wraps
// and scrolls. Ends with exit code 0 at the first key.
#include <cstdint>

#include "pc/console.h"
#include "dos/program.h"

namespace {

constexpr uint8_t titleAttr = 0x1F;   // white on blue
constexpr uint8_t windowAttr = 0x1E;  // yellow on blue
constexpr uint8_t plainAttr = 0x07;

void putCell(uint8_t* screen, int column, int row, uint8_t ch, uint8_t attr) {
    uint8_t* cell = screen + ((row - 1) * 80 + column - 1) * 2;
    cell[0] = ch;
    cell[1] = attr;
}

void writeAt(uint8_t column, uint8_t row, uint8_t attr, const char* text) {
    pc::gotoXY(column, row);
    pc::currentAttr = attr;
    pc::writeCString(text);
}

// Straight into video memory, as a door's screen copy would: control bytes show as glyphs.
// Glyph 16 x r + c sits in row r, column c of the grid, in foreground colour c.
void paintGlyphs(uint8_t* screen) {
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            uint8_t attr = column == 0 ? 0x70 : static_cast<uint8_t>(column);  // black shows on grey
            putCell(screen, 3 + column * 2, 3 + row, static_cast<uint8_t>(row * 16 + column), attr);
        }
    }
}

void paintColours(uint8_t* screen) {
    for (int foreground = 0; foreground < 16; ++foreground) {
        for (int background = 0; background < 8; ++background) {
            uint8_t attr = static_cast<uint8_t>(background << 4 | foreground);
            int column = 40 + background * 5;
            putCell(screen, column, 3 + foreground, ' ', attr);
            putCell(screen, column + 1, 3 + foreground, 'A', attr);
            putCell(screen, column + 2, 3 + foreground, 'b', attr);
            putCell(screen, column + 3, 3 + foreground, ' ', attr);
        }
    }
}

void demo() {
    uint8_t* screen = pc::videoMemory(pc::videoModeAtStart() == 7 ? pc::monoSegment : pc::colorSegment);
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = plainAttr;
    pc::clearWindow();

    pc::setWindow(1, 1, 80, 1);
    pc::currentAttr = titleAttr;
    pc::clearWindow();
    writeAt(2, 1, titleAttr, "langdoor console demo \xCD\xCD 256 glyphs \xFE 16 colours \xFE a window");
    pc::setWindow(1, 1, 80, 25);

    paintGlyphs(screen);
    paintColours(screen);
    writeAt(40, 19, 0x8F, " blinking ");

    // Text through a four-row window: long lines wrap, the fifth line scrolls the first away.
    pc::setWindow(3, 20, 78, 23);
    pc::currentAttr = windowAttr;
    pc::clearWindow();
    pc::writeCString("first line, scrolled away at the end\r\n");
    pc::writeCString(
        "A long line wraps at the window's right edge and goes on in the next row of the "
        "window without leaving it.\r\n");
    pc::writeCString("tab\tand bell\a are one glyph and one beep\r\n");
    pc::writeCString("last line, the window scrolled");

    pc::setWindow(1, 1, 80, 25);
    writeAt(2, 25, plainAttr, "Press any key to end.");
    if (pc::readKey() == 0) (void)pc::readKey();
}

}  // namespace

int main(int argc, char** argv) { return pc::runProgram(argc, argv, demo); }
