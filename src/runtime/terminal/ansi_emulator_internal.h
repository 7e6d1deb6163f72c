#pragma once
// The emulator's parameter reading and its reset to the power-on state. Only the
// emulator and its tests (the unit tests, their support and the fuzz targets) include
// this.
#include <cstdint>

#include "pc/text.h"

namespace door {

uint16_t takeNumber(Text& s);  // removes the leading digits from s
void resetEmulator();          // empty pendingSequence, saved position (1, 1): for tests

}  // namespace door
