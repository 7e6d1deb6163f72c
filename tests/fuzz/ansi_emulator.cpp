// The local ANSI emulator under any stream a door could send: it draws inside its
// window only (no cell outside it changes), and the cursor stays in the window.
#include <cstring>

#include "harness.h"
#include "pc/console.h"
#include "terminal/ansi_emulator.h"
#include "terminal/ansi_emulator_internal.h"

using namespace door;

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// Cells no emulator writes by itself: every one differs from a blank and from its
// neighbours, so a scroll or clear that reaches it shows.
void markScreen(uint8_t* screen) {
    for (int i = 0; i < columns * rows; ++i) {
        screen[2 * i] = static_cast<uint8_t>(0x80 + i % 97);
        screen[2 * i + 1] = static_cast<uint8_t>(0x10 + i % 7);
    }
}

bool insideWindow(int column, int row, int left, int top, int right, int bottom) {
    return column >= left && column <= right && row >= top && row <= bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // The window (left, top, right, bottom), the cursor in it, the attribute, the stream.
    fuzz::Input in(input, size);
    const int left = 1 + in.byte() % columns;
    const int top = 1 + in.byte() % rows;
    const int right = left + in.byte() % (columns - left + 1);
    const int bottom = top + in.byte() % (rows - top + 1);
    const uint8_t startColumn = in.byte();
    const uint8_t startRow = in.byte();
    const uint8_t attribute = in.byte();
    const std::string stream = in.rest();

    uint8_t* screen = pc::videoMemory(pc::colorSegment);
    resetEmulator();
    pc::setWindow(1, 1, columns, rows);
    markScreen(screen);
    uint8_t before[pc::videoBytes];
    std::memcpy(before, screen, sizeof before);
    pc::setWindow(static_cast<uint8_t>(left), static_cast<uint8_t>(top), static_cast<uint8_t>(right),
                  static_cast<uint8_t>(bottom));
    pc::gotoXY(startColumn, startRow);  // outside the window: ignored
    pc::currentAttr = attribute;

    for (char c : stream) {
        emulateChar(static_cast<uint8_t>(c));
        const int column = left + pc::whereX() - 1;
        const int row = top + pc::whereY() - 1;
        fuzz::check(insideWindow(column, row, left, top, right, bottom), "the cursor left the window");
    }
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (insideWindow(column, row, left, top, right, bottom)) continue;
            const int at = 2 * ((row - 1) * columns + column - 1);
            fuzz::check(screen[at] == before[at] && screen[at + 1] == before[at + 1],
                        "a cell outside the window changed");
        }
    }
    return 0;
}
