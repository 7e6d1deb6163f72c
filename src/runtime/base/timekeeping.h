#pragma once
// The caller's minutes: online since the logon time, and left of the time limit, held
// at the 16-bit bounds. Nothing here ends the program.
#include <cstdint>

namespace door {

int16_t minutesOnline();
int16_t minutesLeft();

}  // namespace door
