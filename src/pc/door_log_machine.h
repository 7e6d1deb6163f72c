#pragma once
// Inside the virtual PC: what the program and file modules tell the door's log.
#include <cstdint>

#include "pc/text.h"

namespace pc::machine {

// At the start of a run, once the console is up: no node yet, and whether standard
// error is the console's terminal is settled for the run (a terminal the console lets
// go later stays one the log never writes to).
void startDoorLog();
// Once the sysop's terminal is open, when it opens after the start (the program's
// wiring left to it): whether standard error is its terminal is settled again.
void settleDoorLog();
// The file or directory a file service is about to work on, named in the log's run-time
// error report when that service fails fatally.
void noteFileInUse(const Text& dosName);
// The run-time error report as the console shows it, with the file named when the
// error is a file error.
void logRuntimeError(const char* report, int16_t errorNumber);

}  // namespace pc::machine
