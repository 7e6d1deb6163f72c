/*
 * Runs a test body as a whole program on the virtual PC. runProgram sets the environment, resets
 * the hardware, connects the caller and hands startBody to pc::runProgram; startBody sets the
 * clock, screen and keys, then calls the body. The body and the run reach startBody through two
 * file-level pointers, cleared once the program has returned.
 */
#include "support/machine.h"

#include <chrono>
#include <cstdlib>

#include "langdoor/testing/failures.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "support/caller.h"

namespace support {

namespace {

const std::function<void()>* bodyToRun = nullptr;
const Run* runToStart = nullptr;

void startBody() {
    const Run& run = *runToStart;
    if (run.clock)
        pc::useVirtualClock(*run.clock);
    else
        pc::useHostClock();
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    pc::clearWindow();
    while (pc::keyPressed()) (void)pc::readKey();  // keys a run before left unread
    pc::pushKeys(reinterpret_cast<const uint8_t*>(run.keys.data()), static_cast<uint16_t>(run.keys.size()));
    (*bodyToRun)();
}

}  // namespace

int runProgram(const std::function<void()>& body, const Run& run) {
    setenv("LANGDOOR_CONSOLE", run.console.c_str(), 1);
    // All four are dropped so that no port setting of an earlier run or of the shell carries over.
    for (const char* line : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"}) unsetenv(line);
    if (!run.com1.empty()) setenv("LANGDOOR_COM1", run.com1.c_str(), 1);
    resetHardware();
    // Comes after the reset, which would leave the caller's line unwired again.
    if (run.caller != nullptr) run.caller->connect();
    std::vector<std::string> words{"langdoor"};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the program
    // returns.
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    bodyToRun = &body;
    runToStart = &run;
    const int exitCode = pc::runProgram(static_cast<int>(words.size()), argv.data(), startBody);
    bodyToRun = nullptr;
    runToStart = nullptr;
    unsetenv("LANGDOOR_COM1");
    setenv("LANGDOOR_CONSOLE", "none", 1);
    pc::useHostClock();
    return exitCode;
}

uint32_t idleWaits() { return pc::machine::idleWaitCount(); }

bool runLinesUntil(const std::function<bool()>& done, int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // done is asked before the deadline, so a condition that already holds succeeds even with 0
    // milliseconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pc::pollSerialLines();
        pc::machine::boundary();
    }
    return true;
}

bool settleLines() {
    if (pc::settleSerialLines()) return true;
    langdoor::testing::fail("the serial lines did not settle");
    return false;
}

}  // namespace support
