/*
 * Copies rectangles of text cells between video memory and a caller's buffer, and hides or shows
 * the cursor through BIOS interrupt 0x10. Coordinates start at 1 and include both corners. The
 * cursor shape is read when first needed and kept for later calls.
 */
#include "terminal/screen.h"

#include "terminal/screen_internal.h"

#include <cstring>

#include "base/door_state.h"
#include "pc/console.h"
#include "pc/interrupts.h"

namespace door {

namespace {

constexpr uint16_t shapeNotRead = 0xFFFF;
constexpr uint16_t bytesPerRow = 160;

uint16_t savedCursorShape = shapeNotRead;

bool regionFitsScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return x1 >= 1 && x1 <= x2 && x2 <= 80 && y1 >= 1 && y1 <= y2 && y2 <= 25;
}

// Column 3 of row 2 lies at 160 + 4 = 164. The callers check the region first, so the largest
// offset is 3998.
uint16_t regionOffset(int16_t x1, int16_t y1) { return static_cast<uint16_t>((y1 - 1) * bytesPerRow + (x1 - 1) * 2); }

void readCursorShape() {
    pc::Registers registers;
    registers.ax = 0x0300;
    registers.bx = 0x0000;  // page 0
    pc::intr(0x10, registers);
    savedCursorShape = registers.cx;
}

void setCursorShape(uint16_t shape) {
    pc::Registers registers;
    registers.ax = 0x0100;
    registers.cx = shape;
    pc::intr(0x10, registers);
}

}  // namespace

// A region that does not lie on the screen is not copied: on a PC it would spill over
// neighbouring memory.
void saveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
    uint8_t* video = pc::videoMemory(doorState.videoSegment);
    // On this return the buffer is left unwritten, so its old contents stay.
    if (video == nullptr || !regionFitsScreen(x1, y1, x2, y2)) return;
    uint16_t offset = regionOffset(x1, y1);
    // The buffer is packed without gaps while the video offset moves on by a whole row: 10 columns
    // by 3 rows take 60 bytes, which the caller must provide.
    size_t rowBytes = static_cast<size_t>(x2 - x1 + 1) * 2;
    for (int16_t y = y1; y <= y2; ++y) {
        std::memcpy(buffer, video + offset, rowBytes);
        buffer += rowBytes;
        offset = static_cast<uint16_t>(offset + bytesPerRow);
    }
}

// The buffer carries no size of its own, so it must hold a region of the same width and height as
// the one given here.
void restoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
    uint8_t* video = pc::videoMemory(doorState.videoSegment);
    if (video == nullptr || !regionFitsScreen(x1, y1, x2, y2)) return;
    uint16_t offset = regionOffset(x1, y1);
    size_t rowBytes = static_cast<size_t>(x2 - x1 + 1) * 2;
    for (int16_t y = y1; y <= y2; ++y) {
        std::memcpy(video + offset, buffer, rowBytes);
        buffer += rowBytes;
        offset = static_cast<uint16_t>(offset + bytesPerRow);
    }
}

// The shape is read once, before the first hide, so the one kept is a visible one.
void hideCursor() {
    if (savedCursorShape == shapeNotRead) readCursorShape();
    // Bit 5 of the high byte, the start line, tells the BIOS to show no cursor.
    setCursorShape(0x2000);
}

void showCursor() {
    if (savedCursorShape == shapeNotRead) readCursorShape();
    setCursorShape(savedCursorShape);
}

void forgetCursorShape() { savedCursorShape = shapeNotRead; }

}  // namespace door
