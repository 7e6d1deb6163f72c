/*
 * Draws nothing; takeNumber returns 0 and leaves its text alone.
 */
#include "terminal/ansi_emulator.h"

void emulateText(const Text&) {}
void emulateChar(uint8_t) {}
bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
uint16_t takeNumber(Text&) { return 0; }
void resetEmulator() {}
