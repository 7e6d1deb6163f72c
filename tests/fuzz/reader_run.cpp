/*
 * Runs one drop-file reader as a whole program and records what it left, so that two runs can be
 * compared. runReader clears the shared outcome and starts readerBody through runProgram;
 * keepOutcome, set as the end handler, takes the screen and door state and checks the ending.
 * These file-level variables carry the data between the steps, so one run must finish before the
 * next begins.
 */
#include "reader_run.h"

#include "dropfiles/drop_file.h"
#include "harness.h"
#include "pc/console.h"
#include "dos/program.h"

using namespace door;

namespace fuzz {

namespace {

void (*readerToRun)() = nullptr;
ReaderRun outcome;
uint32_t bellsBefore = 0;

void keepOutcome() {
    const uint8_t* screen = pc::videoMemory(pc::colorSegment);
    outcome.screen.assign(reinterpret_cast<const char*>(screen), pc::videoBytes);
    outcome.state = doorState;
    outcome.statedSpeed = doorState.statedSpeed;
    const uint32_t bells = pc::bellCount() - bellsBefore;
    const bool blank = outcome.screen == blankScreen();
    if (outcome.returned) {
        check(bells == 0 && blank, "a reader that read its file wrote on the screen");
    } else {
        check(bells == 2, "a reader ended without the two bells of its report");
        check(outcome.screen.compare(0, 4, std::string("\xFE\x07 \x07", 4)) == 0, "a reader ended without its report");
    }
}

void readerBody() {
    freshDoor();
    doorState.dropPath = scratchDosPath();
    // Taken after the reset and before the reader, so that keepOutcome counts this run's bells
    // alone.
    bellsBefore = pc::bellCount();
    pc::setEndHandler(keepOutcome);
    readerToRun();
    // Reached only if the reader came back; a reader that ends the program leaves the flag false,
    // and keepOutcome then expects the failure report.
    outcome.returned = true;
}

bool sameText(const Text& a, const Text& b) { return support::stringFrom(a) == support::stringFrom(b); }

// Compares the fields named here and no others: a field added to DoorState goes unnoticed until it
// is added; statedSpeed is left to sameRun.
bool sameState(const DoorState& a, const DoorState& b) {
    return sameText(a.userName, b.userName) && sameText(a.firstName, b.firstName) && sameText(a.location, b.location) &&
           sameText(a.phoneNumber, b.phoneNumber) && a.ansiEnabled == b.ansiEnabled &&
           a.securityLevel == b.securityLevel && a.baudRate == b.baudRate && a.timeLimit == b.timeLimit &&
           sameText(a.bbsName, b.bbsName) && sameText(a.sysopName, b.sysopName) && a.lockedBaud == b.lockedBaud &&
           sameText(a.dropPath, b.dropPath) && sameText(a.userAlias, b.userAlias) &&
           a.errorCorrecting == b.errorCorrecting && a.nodeNumber == b.nodeNumber && a.irqNumber == b.irqNumber &&
           a.commPort == b.commPort;
}

}  // namespace

ReaderRun runReader(void (*reader)()) {
    readerToRun = reader;
    outcome = ReaderRun{};
    const int exitCode = runProgram(readerBody);
    outcome.exitCode = exitCode;
    // A complete read returns; a failure report ends the door as one that could not start.
    check(exitCode == (outcome.returned ? 0 : 1), "a drop-file reader ended with an exit code other than 0 or 1");
    return outcome;
}

bool sameRun(const ReaderRun& a, const ReaderRun& b) {
    return a.exitCode == b.exitCode && a.returned == b.returned && a.screen == b.screen &&
           sameState(a.state, b.state) && a.statedSpeed == b.statedSpeed;
}

std::string withLfLineEnds(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            out += bytes[i];
            continue;
        }
        out += '\n';
        // The LF of a CR LF pair is skipped, its line end being written already: "a\r\n\rb" gives
        // "a\n\nb".
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return out;
}

}  // namespace fuzz
