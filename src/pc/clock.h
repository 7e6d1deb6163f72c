#pragma once
// Time of day, the BIOS tick count and delays; tests can run the clock themselves.
#include <cstdint>

namespace pc {

struct TimeOfDay {
    uint16_t hour, minute, second, hundredths;
};

// int 21h function 2Ch: the host's local time at the run's first look, then counted on
// the host's monotonic clock, so a wall-clock step or a daylight-saving change during
// the run moves it not at all (the first such step is logged).
TimeOfDay getTime();
uint32_t biosTickCount();  // the double word at 0040:006Ch, 18.2065 changes a second
inline uint16_t biosTickLow() { return static_cast<uint16_t>(biosTickCount() & 0xFFFFu); }
void delay(uint16_t milliseconds);

// Test control. A virtual clock stands still until advanced; delay() and the idle
// wait advance it instead of sleeping, so minutes of waiting pass in microseconds.
void useVirtualClock(TimeOfDay start);
void advanceClock(uint32_t milliseconds);
void useHostClock();
bool clockIsVirtual();
// The host's wall clock as the time of day starts from: from now on it reads this many
// milliseconds since the epoch (in the local time zone, TZ), running with the machine's
// clock; setting it again is a step. useRealWallClock gives the host's own back.
void setHostWallClock(int64_t epochMilliseconds);
void useRealWallClock();
// Milliseconds until the tick count next changes (for the idle wait).
uint32_t millisecondsToNextTick();
// Milliseconds until the time of day next shows a new second.
uint32_t millisecondsToNextSecond();

}  // namespace pc
