/*
 * Touches neither screen nor cursor; a save leaves its buffer unwritten.
 */
#include "terminal/screen.h"

void saveScreenRegion(int16_t, int16_t, int16_t, int16_t, uint8_t*) {}
void restoreScreenRegion(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void hideCursor() {}
void showCursor() {}
