#pragma once
// Inside the virtual PC: its one monotonic clock and the one list of pending wake-ups.
// A module claims its slots once, at static initialisation, with the plain function
// that serves them, so a new device or wire end adds its own slots without a line here
// or in the machine. The idle wait sleeps to the earliest deadline, and an instruction
// boundary that finds one passed serves it. Nothing here calls into door code.
// claim ends the program (abort, after a line on stderr) when more slots are claimed
// than there are: a build fault, found at start.
#include <cstdint>

namespace pc::timers {

inline constexpr uint64_t microsecond = 1000;
inline constexpr uint64_t millisecond = 1000 * microsecond;
inline constexpr uint64_t never = ~uint64_t{0};

// A slot: the first of a claim, plus the index within it.
using Timer = uint8_t;
inline constexpr uint8_t maxTimers = 32;

// What serves a slot once its deadline has passed (it is disarmed first); index is the
// slot's place within its claim. nullptr: the wake-up was all.
using Expired = void (*)(int index);

// count slots in a row, the first returned. When several are due at one boundary they
// are served by ascending order (a claim's slots at order, order + 1, ...), equal
// orders in the order they were claimed.
Timer claim(uint8_t order, uint8_t count, Expired expired);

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
// Serves every slot whose deadline is at or before at, each by its owner.
void serveDue(uint64_t at);

}  // namespace pc::timers
