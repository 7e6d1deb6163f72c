#pragma once
// The local screen's ANSI emulator: the door's output as the caller's terminal would
// show it, with cursor moves, colours, clearing and the saved position on the PC's
// console. Nothing here ends the program.
#include <cstdint>

#include "pc/text.h"

namespace door {

void emulateText(const Text& s);
void emulateChar(uint8_t ch);

}  // namespace door
