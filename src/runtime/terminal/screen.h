#pragma once
// The local screen's cells and cursor: a region saved to a buffer and put back (2
// bytes a cell, row by row), the cursor hidden and shown in its own shape. Nothing here
// ends the program.
#include <cstdint>

namespace door {

void saveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void restoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
void hideCursor();
void showCursor();

}  // namespace door
