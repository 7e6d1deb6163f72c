/*
 * Runs a drop-file reader inside support::runProgram and records how it ended, so tests can check
 * a program exit like a return value. An end handler takes the screen, bells and cursor at the end
 * of the run, and endedWithMessage or readCompletely then judges the copy that runReader returns.
 * dropLines and resetDoorState prepare the input; failureLine builds the expected message.
 */
#include "dropfiles/reader_outcome.h"

#include <cstdlib>

#include "base/door_state.h"
#include "pc/console.h"
#include "dos/program.h"
#include "support/machine.h"
#include "support/screen.h"

using namespace door;

namespace readers {

// Entries past count are left out, and a line given as "" is written empty instead of getting the
// filler.
std::string dropLines(int count, const std::map<int, std::string>& lines) {
    std::string bytes;
    for (int line = 1; line <= count; ++line) {
        auto given = lines.find(line);
        bytes += given != lines.end() ? given->second : std::to_string(900 + line);
        bytes += "\r\n";
    }
    return bytes;
}

Outcome runReader(const std::function<void()>& reader, const support::Run& run) {
    ::unsetenv("LANGDOOR_DRIVE_C");
    // Being static, it needs no capture, but it must be cleared for each run and two runs must not
    // overlap.
    static Outcome outcome;  // filled by the end handler, a plain function
    static uint32_t bellsBefore = 0;
    outcome = Outcome{};
    outcome.exitCode = support::runProgram(
        [&reader] {
            // The bell count runs on between runs, so only the difference belongs to this reader.
            bellsBefore = pc::bellCount();
            pc::setEndHandler([] {
                outcome.screen = support::screenRow(1);
                outcome.bells = pc::bellCount() - bellsBefore;
                outcome.cursorColumn = pc::whereX();
                outcome.cursorRow = pc::whereY();
            });
            reader();
            // Not reached when the reader ends the program, so returned stays false.
            outcome.returned = true;
        },
        run);
    return outcome;
}

::testing::AssertionResult endedWithMessage(const Outcome& outcome, const std::string& message) {
    if (outcome.exitCode != 1) return ::testing::AssertionFailure() << "exit code " << outcome.exitCode;
    if (outcome.returned) return ::testing::AssertionFailure() << "the reader returned";
    if (outcome.bells != 2) return ::testing::AssertionFailure() << outcome.bells << " bells";
    if (outcome.screen != message)
        return ::testing::AssertionFailure() << "screen \"" << outcome.screen << "\", expected \"" << message << "\"";
    // The braces turn the uint8_t values into int, which would otherwise print as characters.
    if (outcome.cursorColumn != 1 || outcome.cursorRow != 2)
        return ::testing::AssertionFailure()
               << "cursor at " << int{outcome.cursorColumn} << "," << int{outcome.cursorRow};
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult readCompletely(const Outcome& outcome) {
    if (outcome.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << outcome.exitCode;
    if (!outcome.returned)
        return ::testing::AssertionFailure() << "the reader ended the program: \"" << outcome.screen << "\"";
    if (outcome.bells != 0 || !outcome.screen.empty())
        return ::testing::AssertionFailure() << "it wrote \"" << outcome.screen << "\"";
    return ::testing::AssertionSuccess();
}

// Only a to z in the path are raised, so prefix and suffix must come in their final form.
std::string failureLine(const char* prefix, const Text& dropPath, const char* suffix) {
    std::string line = prefix;
    for (uint16_t i = 0; i < dropPath.length; ++i) {
        char c = static_cast<char>(dropPath.bytes[i]);
        line += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return line + suffix;
}

void resetDoorState(const support::Scratch& directory) {
    doorState = DoorState{};
    doorState.dropPath = directory.dosPath();
}

}  // namespace readers
