#pragma once
// How a drop-file reader run as the whole program ended, and the two endings the
// readers know: a complete read, or the failure report.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "pc/text.h"
#include "support/machine.h"
#include "support/scratch.h"

namespace readers {

// count lines, each ended by CR LF. A line not given holds 900 + its number, so a
// map read one line off shows up as a wrong value.
std::string dropLines(int count, const std::map<int, std::string>& lines);

struct Outcome {
    int exitCode = -1;
    bool returned = false;  // the reader came back to its caller
    uint32_t bells = 0;
    std::string screen;  // row 1 of the local screen, trailing blanks cut
    uint8_t cursorColumn = 0;
    uint8_t cursorRow = 0;
};

// doorState is left as the test set it; the screen is blank when the reader starts.
// The run's own settings (COM1's wiring) as run gives them.
Outcome runReader(const std::function<void()>& reader, const support::Run& run = {});

// The failure report: exit code 1 (the door could not start), two bells, the message on row 1, the cursor at the
// start of row 2, the reader never back.
::testing::AssertionResult endedWithMessage(const Outcome& outcome, const std::string& message);
// A complete read: back in its caller, nothing on the screen, no bell.
::testing::AssertionResult readCompletely(const Outcome& outcome);

// prefix + the drop path in capitals + suffix, as a failure report shows it.
std::string failureLine(const char* prefix, const Text& dropPath, const char* suffix);

// Power-on door state with the directory as the drop path.
void resetDoorState(const support::Scratch& directory);

}  // namespace readers
