#pragma once
// The multitasker the door runs under (DESQview, Windows enhanced mode, OS/2), found
// once at start-up, and the call that gives it the rest of the time slice while the
// door waits. Nothing here ends the program.
#include "base/door_state.h"

namespace door {

MultitaskerKind detectMultitasker();
void releaseTimeSlice();

}  // namespace door
