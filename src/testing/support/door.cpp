/*
 * Brings the door's state and screen to a known start, and reads pc's current clock for the logon
 * time and for elapsed seconds.
 */
#include "support/door.h"

#include "startup/door_run.h"
#include "base/door_state.h"
#include "input/key_input.h"
#include "input/key_input_internal.h"
#include "pc/console.h"
#include "serial/uart_driver.h"
#include "terminal/ansi_emulator.h"
#include "terminal/ansi_emulator_internal.h"

using namespace door;

namespace support {

namespace {

int32_t secondOf(const pc::TimeOfDay& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

}  // namespace

int runDoor(const std::function<void()>& body, const Run& run) {
    resetDoorRun();
    return runProgram(body, run);
}

void freshDoor() {
    if (portIsOpen()) closePort();
    resetDoorRun();
    pc::currentAttr = 0x07;
    // The clear is meant for all 25 rows, so the full window comes first and the door's 23 rows
    // after it.
    pc::setWindow(1, 1, 80, 25);
    pc::clearWindow();
    pc::setWindow(1, 1, 80, 23);
}

void logOnAt(pc::TimeOfDay now) {
    freshDoor();
    pc::useVirtualClock(now);
    logOnNow();
}

void logOnNow() {
    pc::TimeOfDay now = pc::getTime();
    doorState.logonTime = LogonTime{now.hour, now.minute, now.second};
}

int32_t secondsSince(pc::TimeOfDay start) {
    int32_t elapsed = secondOf(pc::getTime()) - secondOf(start);
    // From 23:59:50 to 00:00:10 is 10 - 86390 = -86380, and adding 86400 gives 20.
    return elapsed < 0 ? elapsed + 86400 : elapsed;
}

}  // namespace support
