#pragma once
// The door runtime's state as tests start it.
#include <cstdint>

#include "pc/clock.h"
#include "support/machine.h"

namespace support {

// runProgram with the door state at its power-on values first.
int runDoor(const std::function<void()>& body, const Run& run = {});

// Power-on door state, the emulator idle, a blank screen with the door's window
// (rows 1-23) current and light grey; the door's port closed if an earlier program of
// the test process left it open.
void freshDoor();
// Inside a program: freshDoor, the virtual clock at now, the caller logged on at now.
void logOnAt(pc::TimeOfDay now);
// The caller logged on at the clock's time now, as start-up does (on either clock).
void logOnNow();
// Seconds of the clock from a time of day to now, across one midnight.
int32_t secondsSince(pc::TimeOfDay start);

}  // namespace support
