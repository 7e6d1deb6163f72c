#pragma once
#include <cstdint>

void saveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void restoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
void hideCursor();
void showCursor();
void forgetCursorShape();  // the next hide or show reads the shape again: for tests
