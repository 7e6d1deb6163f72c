#pragma once
// The multitasker the door runs under (DESQview, Windows enhanced mode, OS/2), found
// once at start-up and kept here, and the call that gives it the rest of the time slice
// while the door waits (none found: the call does nothing). Nothing here ends the
// program.
#include <cstdint>

namespace door {

using MultitaskerKind = int16_t;  // 0 none, 1 DESQview, 2 Windows enhanced, 3 OS/2 2.0, 4 OS/2 2.1+

MultitaskerKind detectMultitasker();
void releaseTimeSlice();

}  // namespace door
