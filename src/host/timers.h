#pragma once
// Inside the virtual PC: its one monotonic clock and the one list of pending wake-ups.
// Every owner below has a fixed slot; the idle wait sleeps to the earliest deadline,
// and an instruction boundary that finds one passed serves it. Nothing here calls
// into door code: each slot belongs to a platform module, served by a plain call.
#include <cstdint>

namespace pc::timers {

inline constexpr uint64_t microsecond = 1000;
inline constexpr uint64_t millisecond = 1000 * microsecond;
inline constexpr uint64_t never = ~uint64_t{0};

enum Timer : uint8_t {
    batchAge = 0,        // + line index: the transmit batch's oldest byte has waited long enough
    linePoll = 4,        // + line index: a device's modem lines, a pty's peer, a script's next reply
    receiver = 8,        // + UART index: the FIFO's character time-out, or bytes on the line to take
    keyPause = 12,       // a key sequence waits for its next byte
    clockChange = 13,    // the next BIOS tick or second the program waits for
    terminalStall = 14,  // the sysop's terminal has taken nothing since this long
    watchGreeting = 15,  // a connection to the watch socket has not said what it wants
    timerCount = 16,
};

// Nanoseconds of the machine's clock: the host's monotonic clock, or a virtual one that
// moves only when told. Reading it keeps lastNow, which the boundary compares with the
// earliest deadline.
uint64_t now();
inline uint64_t lastNow = 0;

// Virtual time: now() stands still until advanced (never backwards).
void useVirtualTime();
void useHostTime();
bool timeIsVirtual();
void advanceVirtualTime(uint64_t nanoseconds);

inline uint64_t earliest = never;  // the earliest armed deadline
void arm(Timer timer, uint64_t at);
void disarm(Timer timer);
uint64_t deadline(Timer timer);  // never when not armed
inline bool due(Timer timer, uint64_t at) { return deadline(timer) <= at; }
void disarmAll();

}  // namespace pc::timers
