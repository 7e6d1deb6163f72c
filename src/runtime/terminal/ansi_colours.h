#pragma once
// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) against
// ANSI's (black, red, green, yellow, blue, magenta, cyan, white): blue and red, cyan and
// brown swap places. The swap is its own inverse, so one table serves both ways.
#include <cstdint>

namespace door {

inline constexpr uint8_t ansiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline uint8_t ansiColourOf(uint8_t pcColour) { return ansiColourOrder[pcColour & 0x07]; }
inline uint8_t pcColourOf(uint8_t ansiColour) { return ansiColourOrder[ansiColour & 0x07]; }

}  // namespace door
