#pragma once
// Time of day, the BIOS tick count and delays; tests can run the clock themselves.
#include <cstdint>

namespace pc {

struct TimeOfDay {
    uint16_t hour, minute, second, hundredths;
};

TimeOfDay getTime();                 // int 21h function 2Ch, from the host's local time
uint32_t biosTickCount();            // the double word at 0040:006Ch, 18.2065 changes a second
inline uint16_t biosTickLow() { return static_cast<uint16_t>(biosTickCount() & 0xFFFFu); }
void delay(uint16_t milliseconds);

// Test control. A virtual clock stands still until advanced; delay() and the idle
// wait advance it instead of sleeping, so minutes of waiting pass in microseconds.
void useVirtualClock(TimeOfDay start);
void advanceClock(uint32_t milliseconds);
void useHostClock();
bool clockIsVirtual();
// Milliseconds until the tick count next changes (for the idle wait).
uint32_t millisecondsToNextTick();
// Milliseconds until the time of day next shows a new second.
uint32_t millisecondsToNextSecond();

}  // namespace pc
