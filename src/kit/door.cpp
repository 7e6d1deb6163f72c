/*
 * Starts a door program and gives it the services of its run: ending, logging, its own
 * configuration lines, an end callback, messages and waits. run leaves the door and its body in
 * file statics, from which the program's entry passes them to startAndRun; that checks the name,
 * and startTheDoor starts the door before it calls the body. The services other than run and watch
 * ask kit::taken() first: outside a run those that end the program exit the process directly, and
 * the others do nothing or answer empty. What belongs to one run is stored with the run's number,
 * so a later run in the same process starts afresh.
 */
#include "langdoor/door.h"

#include <cstdlib>

#include "base/event_log.h"
#include "startup/setting_lines.h"
#include "startup/startup.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "input/key_input.h"
#include "terminal/status_line.h"
#include "kit/kit_core.h"
#include "pc/clock.h"
#include "pc/door_log.h"
#include "dos/files.h"
#include "dos/program.h"
#include "terminal/output.h"
#include "watch/watch_client.h"

namespace langdoor {

namespace {

// Sizes the arrays in OwnLines and is also the largest count startTheDoor accepts, so the two stay
// in step.
constexpr int mostOwnLines = 16;
constexpr uint16_t nameLength = 32;
constexpr uint16_t limitMessageLength = 79;
constexpr int longestSleep = 60000;
constexpr uint16_t sleepStep = 100;  // the keys and limits are served this often

// Points at the caller's DoorInfo, not at a copy, so that object must live as long as the run.
const DoorInfo* runningDoor = nullptr;
void (*doorBody)() = nullptr;

// The door's own configuration lines, read once a run at the first ask.
struct OwnLines {
    uint32_t run = 0;  // the program run they were read in; 0: none yet
    Text lines[mostOwnLines];
    bool there[mostOwnLines] = {};
};
OwnLines own;

// The door's callback, and what stood in the end slot when it went in: that runs next,
// whatever the callback does.
void (*beforeEndCallback)() = nullptr;
pc::EndHandler endAfterCallback = nullptr;
uint32_t endingRun = 0;  // the run whose end has begun: onEnd changes nothing in it

// Accepts 1 to 32 ASCII letters, digits, hyphens, underscores and dots. The length is compared
// before it is raised, so the 33rd character arrives with length at 32 and is refused.
bool validName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    uint16_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        const char ch = *c;
        const bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                             ch == '-' || ch == '_' || ch == '.';
        if (!allowed || length == nameLength) return false;
    }
    return true;
}

void startTheDoor() {
    // Checked before the cast to uint16_t below, which would turn -1 into 65535.
    if (runningDoor->ownConfigLines < 0 || runningDoor->ownConfigLines > mostOwnLines)
        door::endWithStartupError(makeText("\xFE ERROR: Invalid Count Of Door Configuration Lines!"));
    door::setDoorConfigLines(static_cast<uint16_t>(runningDoor->ownConfigLines));
    door::startDoor();
    if (doorBody != nullptr) doorBody();
}

void startWithBadName() { door::endWithStartupError(makeText("\xFE ERROR: Invalid Door Name!")); }

// Runs as the end handler that onEnd put in. Marking the run as ending comes first, so an onEnd
// called from the callback cannot hook this handler in again. The callback is copied out and its
// static cleared before the call, so it is not called a second time if it ends the program itself.
void runEndCallback() {
    endingRun = pc::programRunNumber();
    pc::setEndHandler(endAfterCallback);
    endAfterCallback = nullptr;
    void (*callback)() = beforeEndCallback;
    beforeEndCallback = nullptr;
    if (callback != nullptr) callback();
}

// Lines 6 and on, as many as the door reads, with I/O errors collected: one that
// fails ends the start as "Failed on reading CONFIG". Whatever the door had collected
// itself is kept for it.
void readOwnLines() {
    if (own.run == pc::programRunNumber()) return;
    own = OwnLines{};
    // Marked as read before the file is opened, so later asks in this run use the stored lines and
    // never come back to the file.
    own.run = pc::programRunNumber();
    const bool checking = pc::ioChecking();
    // An error the door has not yet asked about is taken out here, so that the ioResult after the
    // reading speaks of this file alone. It is put back at the end.
    const int16_t pending = pc::ioResult();
    const Text configName = pc::paramStr(1);
    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    Text skipped;
    for (uint16_t line = 0; line < 5; ++line) {
        door::readText(config, skipped);
        door::skipLine(config);
    }
    const uint16_t count = door::doorConfigLines() < mostOwnLines ? door::doorConfigLines() : mostOwnLines;
    for (uint16_t n = 0; n < count; ++n) {
        // The end is tested before the read: an empty line in the file counts as there, while a
        // line past the end does not.
        own.there[n] = !door::textFileEnded(config);
        door::readText(config, own.lines[n]);
        door::skipLine(config);
    }
    const bool readFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed) {
        Text message = makeText("Failed on reading ");
        appendText(message, configName);
        door::sendLine(message);
        door::logDoorEnd(message);
        door::endStartFailed();  // the configuration is gone: the door could not start
    }
    pc::closeTextFile(config);
    // Checking must be off while the older error is put back, so that it is collected again and
    // does not end the program here. The door's own setting is restored last.
    if (pending != 0) {
        pc::setIoChecking(false);
        pc::reportIoError(pending);
    }
    pc::setIoChecking(checking);
}

bool ownLineNumber(int n) { return n >= 1 && n <= mostOwnLines && n <= door::doorConfigLines(); }

// Text as the log takes it: in pieces of one text, at most the log line's length.
constexpr uint16_t mostLogPieces = 4;
// Cuts the converted text into pieces of at most 255 bytes and returns their number. 600 bytes
// give 255, 255 and 90; empty text gives no piece, and what lies past the fourth piece is dropped.
uint16_t logPieces(std::string_view utf8Text, Text (&pieces)[mostLogPieces]) {
    std::string bytes = kit::cp437Of(utf8Text);
    std::string_view rest = bytes;
    uint16_t count = 0;
    while (!rest.empty() && count < mostLogPieces) {
        pieces[count++] = kit::textOf(rest);
        rest.remove_prefix(rest.size() < textCapacity ? rest.size() : textCapacity);
    }
    return count;
}

}  // namespace

void run(int argc, char** argv, const DoorInfo& door, void (*body)()) {
    runningDoor = &door;
    doorBody = body;
    pc::runProgramAndExit(
        argc, argv, [] { kit::startAndRun(*runningDoor, doorBody); }, true);
}

void end(int exitCode) {
    // Keeps the low byte only: 256 ends as 0 and -1 as 255.
    const auto code = static_cast<int16_t>(exitCode & 0xFF);
    if (!kit::taken()) std::exit(code);
    pc::endProgram(code);
}

void end(int exitCode, std::string_view reason) {
    // Logged first, because the call below ends the program.
    logEnd(reason);
    end(exitCode);
}

void runtimeError(int errorNumber) {
    // Numbers outside 1 to 255 become 255, so a call with 0 or 256 still ends with a code that is
    // not zero.
    const auto number = static_cast<int16_t>(errorNumber >= 1 && errorNumber <= 255 ? errorNumber : 255);
    if (!kit::taken()) std::exit(number);
    pc::runtimeError(number);
}

// Sends one and the same Text to the caller and to the log before ending. textOf cuts it at 255
// bytes, where logEnd would take up to four pieces.
void endStartFailed(std::string_view message) {
    if (!kit::taken()) std::exit(door::startFailedExitCode);
    const Text shown = kit::textOf(kit::cp437Of(message));
    door::sendLine(shown);
    door::logDoorEnd(shown);
    door::endStartFailed();
}

void log(std::string_view line) {
    if (!kit::taken()) return;
    Text pieces[mostLogPieces];
    const uint16_t count = logPieces(line, pieces);
    pc::startLogLine();
    // The pieces join into a single log line. An empty text adds none, yet the line is still
    // started and finished.
    for (uint16_t i = 0; i < count; ++i) pc::addToLogLine(pieces[i]);
    pc::finishLogLine();
}

void logEnd(std::string_view reason) {
    if (!kit::taken()) return;
    Text pieces[mostLogPieces];
    const uint16_t count = logPieces(reason, pieces);
    door::logDoorEnd(pieces, count);
}

// Gives an empty string both for a blank line and for one that is missing; configLineThere tells
// the two apart.
std::string configLine(int n) {
    if (!kit::taken() || !ownLineNumber(n)) return "";
    readOwnLines();
    return kit::utf8Of(kit::bytesOf(own.lines[n - 1]));
}

bool configLineThere(int n) {
    if (!kit::taken() || !ownLineNumber(n)) return false;
    readOwnLines();
    return own.there[n - 1];
}

std::string configPath() {
    if (!kit::taken()) return "";
    return kit::utf8Of(kit::bytesOf(pc::paramStr(1)));
}

// A null callback takes an earlier one away; the handler stays in place and only passes on to the
// next one.
void onEnd(void (*beforeEnd)()) {
    if (!kit::taken() || endingRun == pc::programRunNumber()) return;
    beforeEndCallback = beforeEnd;
    // With the handler already in the slot only the callback changes. Saving the slot again would
    // make runEndCallback its own successor.
    if (pc::currentEndHandler() == runEndCallback) return;
    endAfterCallback = pc::currentEndHandler();
    pc::setEndHandler(runEndCallback);
}

void setTitle(std::string_view title) {
    if (!kit::taken()) return;
    door::setStatusTitle(kit::textOf(kit::cp437Of(title)));
    door::drawStatusLine(true);
}

void setTimeLimitMessage(std::string_view text) {
    if (!kit::taken()) return;
    // Cut after the conversion, so the 79 counts PC characters and not UTF-8 bytes.
    door::setTimeLimitMessage(copyText(kit::textOf(kit::cp437Of(text)), 1, limitMessageLength));
}

void setInactivityMessage(std::string_view text) {
    if (!kit::taken()) return;
    door::setInactivityMessage(copyText(kit::textOf(kit::cp437Of(text)), 1, limitMessageLength));
}

void work() {
    if (!kit::taken()) return;
    door::serveLongWork();
}

// Waits in steps of at most 100 ms and serves the door around each: 250 becomes 100, 100 and 50,
// with four calls of serveLongWork. A negative time counts as 0 and still serves once; anything
// above 60000 is cut to that.
void sleep(int milliseconds) {
    if (!kit::taken()) return;
    int left = milliseconds < 0 ? 0 : milliseconds > longestSleep ? longestSleep : milliseconds;
    door::serveLongWork();
    while (left > 0) {
        const uint16_t step = left < sleepStep ? static_cast<uint16_t>(left) : sleepStep;
        pc::delay(step);
        left -= step;
        door::serveLongWork();
    }
}

int watch(const char* target) { return pc::watch::runWatcher(target); }

namespace kit {

void startAndRun(const DoorInfo& door, void (*body)()) {
    // Set here as well as in run, since tests enter at this point without going through run.
    runningDoor = &door;
    doorBody = body;
    if (validName(door.name)) {
        pc::setProgramName(door.name);
        startTheDoor();
    } else {
        startWithBadName();
    }
}

}  // namespace kit

}  // namespace langdoor
