#pragma once
// The local screen's ANSI emulator: the door's output as the caller's terminal would
// show it, with cursor moves, colours, clearing and the saved position on the PC's
// console. Nothing here ends the program.
#include <cstdint>

#include "pc/text.h"

void emulateText(const Text& s);
void emulateChar(uint8_t ch);
bool isDigit(uint8_t b);
uint16_t takeNumber(Text& s);  // removes the leading digits from s
void resetEmulator();          // empty pendingSequence, saved position (1, 1): for tests
