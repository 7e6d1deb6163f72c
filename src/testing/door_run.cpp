/*
 * Runs a door's main inside the test process against a scripted caller and sysop on a virtual
 * clock, and gathers what it logged, sent and showed. Script records its calls; runDoor has them
 * folded into rows of wait, delay and reply and loads these before main starts. An exit comes back
 * as a thrown DoorEnded, while the log and the waiting screen arrive through hooks that write
 * through file-level pointers into the current result. Those pointers serve one run at a time.
 * Afterwards a row that timed out or was never reached becomes a failure.
 */
#include "langdoor/testing/door_run.h"

#include <cstdlib>
#include <regex>

#include "startup/door_run.h"
#include "host/utf8.h"
#include "langdoor/testing/failures.h"
#include "pc/clock.h"
#include "pc/door_log.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "support/power_on.h"

namespace langdoor::testing {

namespace {

// What the PC's exit hook throws back through the door's main to runDoor.
struct DoorEnded {
    int exitCode;
};

void throwExitCode(int exitCode) { throw DoorEnded{exitCode}; }

std::string* logKept = nullptr;

// The sysop's screen as it stood when the door last waited, taken before each of its
// idle waits while a run is on.
Screen* waitingScreen = nullptr;
void keepWaitingScreen() {
    if (waitingScreen != nullptr) *waitingScreen = Screen::ofPc();
}
// The hook is registered while the program's statics are set up; the constant exists for that side
// effect alone and nobody reads it.
[[maybe_unused]] const bool keepsScreens = pc::machine::aroundIdleWait(0, keepWaitingScreen, nullptr);

void keepLogLine(const char* line, uint32_t length) {
    if (logKept != nullptr) logKept->append(line, length);
}

// The UTF-8 of the test's source as a CP437 terminal sends and receives it.
std::string asTerminal(std::string_view text, const Terminal& terminal) {
    if (terminal.utf8) return std::string(text);
    std::string out;
    // The decoder carries its state from byte to byte, so a character of several bytes may give
    // nothing until its last one arrives.
    pc::utf8::Decoder decoder;
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        uint8_t decoded[2];
        const uint16_t n = pc::utf8::decode(decoder, &b, 1, decoded);
        out.append(reinterpret_cast<const char*>(decoded), n);
    }
    uint8_t cut[1];
    // Fetches what the decoder still holds when the text ends in the middle of a character.
    out.append(reinterpret_cast<const char*>(cut), pc::utf8::finish(decoder, cut));
    return out;
}

// The keys of a langdoor::Key or byte: 0 then the scan code for an extended key.
std::string keyBytes(int key) {
    // Key 0x13B gives the bytes 0 and 0x3B. The string is built from a character list because a C
    // string would end at the leading zero.
    if (key >= 0x100 && key <= 0x1FF) return std::string{'\0', static_cast<char>(key - 0x100)};
    return std::string(1, static_cast<char>(key & 0xFF));
}

// The door's line asks a terminal on a ,utf8=auto line whether it takes UTF-8; a UTF-8
// terminal's cursor has moved one column.
const std::string utf8Question("\r\xE2\x94\x80\x1B[6n");
const std::string utf8Answer("\x1B[7;2R");

}  // namespace

// Strips the date, time and process part from each line and keeps it from "node" on, so tests can
// compare lines that do not change with the clock. A line of another shape is kept and marked, so
// it shows up in a comparison instead of vanishing. Text after the last newline is not returned.
std::vector<std::string> logLines(const std::string& log) {
    static const std::regex frame(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+\[\d+\] (node [0-9?]+: .*))");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch match;
        // match points into this string, so it needs a name and must live until the captured part
        // is copied out.
        const std::string line = log.substr(start, end - start);
        lines.push_back(std::regex_match(line, match, frame) ? match[1].str() : "unframed: " + line);
    }
    return lines;
}

Script& Script::waitFor(std::string_view text) {
    // The limit is copied now, so a later within() does not change waits already written.
    written.push_back({Written::waitStep, std::string(text), limitSeconds});
    return *this;
}

Script& Script::type(std::string_view text) {
    written.push_back({Written::textStep, std::string(text), 0});
    return *this;
}

Script& Script::typeBytes(std::string_view bytes) {
    written.push_back({Written::bytesStep, std::string(bytes), 0});
    return *this;
}

Script& Script::pause(int milliseconds) {
    // A negative pause counts as 0; steps() converts the number to unsigned, where it would become
    // a huge delay.
    written.push_back({Written::pauseStep, "", milliseconds < 0 ? 0 : milliseconds});
    return *this;
}

Script& Script::sysopPresses(int key) {
    written.push_back({Written::sysopStep, keyBytes(key), key});
    return *this;
}

Script& Script::sysopTypes(std::string_view bytes) {
    written.push_back({Written::sysopStep, std::string(bytes), -1});
    return *this;
}

Script& Script::hangUp() {
    written.push_back({Written::hangUpStep, "", 0});
    return *this;
}

Script& Script::within(int seconds) {
    limitSeconds = seconds < 1 ? 1 : seconds;
    return *this;
}

// Folds the written calls into rows, each with an optional wait, a delay and then a reply or a
// hang-up. waitFor("Name"), type("Bob"), type("\r") make one row; pause(500), type("x") after them
// make a second with a delay of 500 ms.
std::vector<Script::Step> Script::steps(const Terminal& terminal) const {
    std::vector<Step> out;
    // This row goes in first, so the terminal's answer to the cursor query comes before anything
    // the test scripted.
    if (terminal.utf8) out.push_back({utf8Question, utf8Answer, 0, 30000, false, false, "the UTF-8 question"});
    // A step that waits and types: a new one begins where the last cannot take more.
    auto open = [&](bool sysop) -> Step& {
        // A row types for the caller or for the sysop, not for both, and takes nothing more after
        // a hang-up. A caller's row that has already typed after a delay is closed too: in
        // pause(500), type("x"), type("y") the y gets a row of its own.
        if (out.empty() || out.back().hangUp || out.back().sysop != sysop ||
            (!out.back().reply.empty() && out.back().afterMilliseconds > 0 && !sysop)) {
            out.push_back({});
            out.back().sysop = sysop;
        }
        if (out.back().reply.empty()) out.back().sysop = sysop;
        return out.back();
    };
    uint32_t pending = 0;  // a pause before the next typing
    for (const Written& w : written) {
        switch (w.kind) {
            case Written::waitStep: {
                Step s;
                s.waitFor = asTerminal(w.value, terminal);
                s.limitMilliseconds = static_cast<uint32_t>(w.number) * 1000u;
                s.what = "waitFor(" + quoted(w.value) + ")";
                out.push_back(s);
                // A pause counts towards typing or a hang-up that follows it; one written just
                // before a wait is dropped here.
                pending = 0;
                break;
            }
            case Written::textStep:
            case Written::bytesStep:
            case Written::sysopStep: {
                const bool sysop = w.kind == Written::sysopStep;
                // The delay belongs to a whole row and runs before its reply, so typing after a
                // pause cannot join a row that already has a reply.
                if (pending > 0 && !out.empty() && !out.back().reply.empty()) out.push_back({});
                Step& s = open(sysop);
                if (s.reply.empty()) s.afterMilliseconds += pending;
                pending = 0;
                s.reply += w.kind == Written::textStep ? asTerminal(w.value, terminal) : w.value;
                const std::string call = w.kind == Written::textStep    ? "type("
                                         : w.kind == Written::bytesStep ? "typeBytes("
                                                                        : "sysop key (";
                s.what += (s.what.empty() ? "" : ", ") + call + quoted(w.value) + ")";
                break;
            }
            case Written::pauseStep: pending += static_cast<uint32_t>(w.number); break;
            case Written::hangUpStep: {
                // The hang-up joins the caller's last row where it can. A sysop's row, an earlier
                // hang-up or a pending pause needs a new row, which then carries the delay.
                if (out.empty() || out.back().sysop || out.back().hangUp || pending > 0) {
                    out.push_back({});
                    out.back().afterMilliseconds = pending;
                }
                pending = 0;
                out.back().hangUp = true;
                out.back().what += std::string(out.back().what.empty() ? "" : ", ") + "hangUp()";
                break;
            }
        }
    }
    return out;
}

bool Result::logged(std::string_view text) const {
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

Result runDoor(DoorMain main, const Session& session) {
    Result result;
    // Keeps a failure in the result and reports it to the test at once; result.passed is worked
    // out from the kept list at the end.
    auto failed = [&](const std::string& message) {
        result.failures.push_back(message);
        fail(message);
    };
    setenv("LANGDOOR_CONSOLE", "none", 1);
    // Port settings inherited from the environment are removed, so the run does not depend on
    // where the tests are started.
    for (const char* line : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"}) unsetenv(line);
    support::powerOn();
    door::resetDoorRun();
    pc::useVirtualClock(pc::TimeOfDay{static_cast<uint8_t>(session.startHour),
                                      static_cast<uint8_t>(session.startMinute),
                                      static_cast<uint8_t>(session.startSecond), 0});

    const std::vector<Script::Step> steps = session.caller.steps(session.terminal);
    // Without a caller there is no output to wait for, so a row must be the sysop's and have no
    // wait. The keys are all queued before main starts, and delays between them are not kept.
    if (session.noCaller) {
        std::string keys;
        for (const Script::Step& s : steps) {
            if (s.sysop && s.waitFor.empty())
                keys += s.reply;
            else
                failed("with no caller only the sysop's keys can be scripted, not " + s.what);
        }
        pc::pushKeys(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<uint16_t>(keys.size()));
    } else {
        pc::wireComToScript(1, session.terminal.utf8);
        for (const Script::Step& s : steps)
            if (!pc::scriptCaller(1, s.waitFor.data(), static_cast<uint16_t>(s.waitFor.size()), s.reply.data(),
                                  static_cast<uint16_t>(s.reply.size()), s.afterMilliseconds, s.hangUp,
                                  s.limitMilliseconds, s.sysop))
                failed("the script has no room for " + s.what + " (32 steps, 64 bytes a wait, 16 KB typed)");
    }

    std::vector<std::string> words{"door"};
    words.insert(words.end(), session.args.begin(), session.args.end());
    // The pointers lead into words, which must not change or go away until main has returned. The
    // closing null is what a C main expects after its last argument.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    logKept = &result.logText;
    pc::setLogSink(keepLogLine);
    pc::setExitHook(throwExitCode);
    waitingScreen = &result.sysopScreen;
    try {
        // The door may end by returning from main or through the exit hook's throw; both ways set
        // exitCode.
        result.exitCode = main(static_cast<int>(words.size()), argv.data());
    } catch (const DoorEnded& end) {
        result.exitCode = end.exitCode;
    }
    // The hooks and pointers lead into result, so they are cleared before it is returned and a
    // later log line or wait cannot write through them.
    waitingScreen = nullptr;
    pc::setExitHook(nullptr);
    pc::setLogSink(nullptr);
    logKept = nullptr;
    pc::useHostClock();

    char chunk[4096];
    // Takes the bytes sent to the caller in pieces of up to 4096 until none are left; the caller's
    // screen is then built from the whole stream.
    for (uint32_t n; (n = pc::takeScriptHeard(1, chunk, sizeof chunk)) > 0;) result.received.append(chunk, n);
    result.callerScreen = Screen::ofTerminal(result.received, session.terminal.utf8, session.terminal.ansi);
    result.sysopScreenAtEnd = Screen::ofPc();
    result.log = logLines(result.logText);

    if (!session.noCaller) {
        const int32_t timedOut = pc::scriptTimedOutRow(1);
        const uint16_t left = pc::scriptRowsLeft(1);
        // A timed-out row is reported alone: the rows still left after it are a consequence, not a
        // second failure.
        if (timedOut >= 0 && static_cast<size_t>(timedOut) < steps.size()) {
            const Script::Step& s = steps[static_cast<size_t>(timedOut)];
            failed("the caller waited " + std::to_string(s.limitMilliseconds / 1000) + " s in vain at " + s.what +
                   "; the caller's screen showed:\n" + result.callerScreen.text());
        } else if (left > 0) {
            // The rows left are the last ones: with 5 steps and 2 left, index 3 is the first the
            // door did not reach.
            const Script::Step& s = steps[steps.size() - left];
            failed("the door ended (exit code " + std::to_string(result.exitCode) + ") before the caller's " + s.what +
                   "; the caller's screen showed:\n" + result.callerScreen.text());
        }
    }
    result.passed = result.failures.empty();
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return result;
}

}  // namespace langdoor::testing
