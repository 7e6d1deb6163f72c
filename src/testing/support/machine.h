#pragma once
// The virtual PC as a test drives it: a whole program run around any callable, and the
// machine's own test controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "support/power_on.h"  // powerOn: what runProgram does before its body

namespace support {

class Caller;

struct Run {
    std::vector<std::string> args;  // the parameters after the program's name
    std::string keys;               // local keys queued at the start (0 then a scan code: extended)
    // The virtual clock and its time of day at the start; nullopt: the host's clock.
    std::optional<pc::TimeOfDay> clock = pc::TimeOfDay{10, 0, 0, 0};
    std::string com1;              // a LANGDOOR_COM1 value; none when empty
    std::string console = "none";  // the LANGDOOR_CONSOLE value
    Caller* caller = nullptr;      // on its port from power-on

    Run& withArgs(std::vector<std::string> words) {
        args = std::move(words);
        return *this;
    }
    Run& withKeys(std::string typed) {
        keys = std::move(typed);
        return *this;
    }
    Run& at(pc::TimeOfDay start) {
        clock = start;
        return *this;
    }
    Run& onHostClock() {
        clock.reset();
        return *this;
    }
    Run& withCom1(std::string setting) {
        com1 = std::move(setting);
        return *this;
    }
    Run& withConsole(std::string setting) {
        console = std::move(setting);
        return *this;
    }
    Run& withCaller(Caller& scripted) {
        caller = &scripted;
        return *this;
    }
};

// body runs as the whole program, on a headless console unless the run names one, on a
// machine at power-on: serial hardware reset, the screen blank with the full window, the
// keyboard empty.
// Gives the exit code the program ended with.
int runProgram(const std::function<void()>& body, const Run& run = {});

uint32_t idleWaits();  // the machine's idle waits so far
// Runs the machine's serial lines (handing over, taking in, instruction boundaries)
// until done() holds or the deadline of host time passes; false then.
bool runLinesUntil(const std::function<bool()>& done, int milliseconds = 10000);
// Runs the serial lines until nothing waits to cross at once; a failure is reported.
bool settleLines();

}  // namespace support
