#pragma once
// <langdoor/testing/door_run.h>: a door's main run whole inside the test's own process,
// on the virtual clock (a delay or a limit of minutes passes at once; nothing sleeps),
// with a scripted caller on COM1 and scripted sysop keys, and everything it left: the
// exit code, both screens, what the caller received, the door log.
//
// A script is steps in order: wait for the door's text, type, pause, press a sysop key,
// hang up. A wait that runs past its limit (30 seconds of virtual time unless set) ends
// the call at once, the caller hanging up, and the run fails with the text it waited
// for and the caller's screen then. A run is done when the door ends; steps never reached
// fail it too. Failures go to the handler of failures.h and are kept in the result.
// Nothing here ends the test program, whatever the door does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "langdoor/testing/screen.h"

namespace langdoor::testing {

// The door's main: it takes the command line and calls langdoor::run.
using DoorMain = int (*)(int argc, char** argv);

// The caller's terminal: whether it speaks ANSI (what the caller's screen makes of escape
// sequences; whether the door sends them is the drop file's CallerFields::ansi), and
// UTF-8 or the PC's CP437. A UTF-8 terminal answers the line's question for it (the line
// runs with ,utf8=auto); a CP437 one is a plain line.
struct Terminal {
    bool ansi = true;
    bool utf8 = false;
};

class Script {
public:
    // Waits until the door has sent the text (UTF-8 in the test's source, matched as the
    // caller receives it: in UTF-8 or CP437 as the terminal speaks; at most 64 bytes so).
    // Escape sequences the door sends inside the text must be part of it.
    Script& waitFor(std::string_view text);
    // Types text (UTF-8, sent as the terminal speaks), or bytes exactly as given
    // (escapes, control bytes, invalid UTF-8).
    Script& type(std::string_view text);
    Script& typeBytes(std::string_view bytes);
    // The next typing or key comes this much later on the door's clock.
    Script& pause(int milliseconds);
    // The sysop presses a key on the PC's keyboard, where the script stands (after the
    // wait before it): a byte 0-255, or a langdoor::Key (keyF1 .. keyF10, the arrows,
    // ...); sysopTypes takes bytes (0 then a scan code for an extended key).
    Script& sysopPresses(int key);
    Script& sysopTypes(std::string_view bytes);
    // The caller hangs up once what was typed before is read.
    Script& hangUp();
    // The limit of each wait added after this (seconds of the door's clock, 1 or more).
    Script& within(int seconds);

    struct Step {
        std::string waitFor;  // bytes as the caller receives them
        std::string reply;    // bytes the caller types, or the sysop's keys
        uint32_t afterMilliseconds = 0;
        uint32_t limitMilliseconds = 0;
        bool hangUp = false;
        bool sysop = false;
        std::string what;  // the step as the test wrote it, for a failure
    };
    // The steps for a terminal, in order (for the run).
    std::vector<Step> steps(const Terminal& terminal) const;

private:
    struct Written {
        enum Kind : uint8_t { waitStep, textStep, bytesStep, pauseStep, sysopStep, hangUpStep } kind;
        std::string value;
        int number;
    };
    std::vector<Written> written;
    int limitSeconds = 30;
};

struct Session {
    std::vector<std::string> args;  // after the program's name: CONFIG 0 DROPFILE, ...
    // On COM1, which the configuration must then leave unwired (no LANGDOOR_COM1 line):
    // the script is the line a BBS would hand over.
    Script caller;
    Terminal terminal;
    // No caller on COM1 at all (a local logon, a door that fails to start); the sysop's
    // keys of the script still come.
    bool noCaller = false;
    // The door's clock at the start: hours, minutes, seconds of the day.
    int startHour = 10, startMinute = 0, startSecond = 0;
};

struct Result {
    int exitCode = -1;
    // Every step of the script came, none ran past its limit, and the door ended.
    bool passed = false;
    std::vector<std::string> failures;
    std::string received;  // every byte the caller received (up to 32 KB)
    Screen callerScreen;   // what the caller's terminal shows at the end
    // The PC's own screen as it stood when the door last waited (for its caller, say),
    // the status line on its last rows; and once the door had ended.
    Screen sysopScreen;
    Screen sysopScreenAtEnd;
    // The door log's lines without their date, time, name and process: "node N: TEXT".
    std::vector<std::string> log;
    std::string logText;                       // the log as the door wrote it
    bool logged(std::string_view text) const;  // a line holds the text
};

// A door log's lines without their date, time, name and process: "node N: TEXT"; a line
// out of that frame stays visible as "unframed: LINE".
std::vector<std::string> logLines(const std::string& log);

// Runs main with the command line; gives what the run left. Only one door runs at a
// time in a process (the PC is one); each run starts it from power-on. A main that
// returns without running the door gives its return value as the exit code. The end of
// langdoor::run comes back here as an exception thrown through main, once the PC is off:
// a main that catches every exception (catch (...)) must throw it on.
Result runDoor(DoorMain main, const Session& session);

}  // namespace langdoor::testing
