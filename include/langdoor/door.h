#pragma once
// <langdoor/door.h>: a door's start and end, its log, its configuration and the parts
// that run by themselves (carrier watch, time and inactivity limits, the sysop's keys,
// chat, the status line). Every call of the kit is refused before run has started the
// door and once its shutdown has run: it does nothing and gives an empty answer ("", 0,
// false, -1). In the onEnd callback the door is still up and every call works. Calls
// that may end the program say so.
#include <string>
#include <string_view>

namespace langdoor {

struct DoorInfo {
    // The door's own name, in its log lines, the watch socket's status answer and
    // --watch's listing. Letters, digits, '-', '_' and '.', at most 32; anything else
    // (nullptr too) ends the start with "\xFE ERROR: Invalid Door Name!" and exit code 1.
    const char* name;
    // Configuration lines the door reads after the runtime's five (configLine); the
    // NAME=VALUE setting lines follow them. 0-16; outside, the start ends with
    // "\xFE ERROR: Invalid Count Of Door Configuration Lines!" and exit code 1.
    int ownConfigLines = 0;
};

// The program's whole run, called once from main: switches the PC on, reads the command
// line CONFIG [/L | IRQ [DROPFILE]] (the configuration file, a local logon or the
// serial port's IRQ, then the drop file or its directory), the configuration and the
// drop file, wires the line, draws the status line and starts the limits, then runs
// body. body returning ends the door with exit code 0. Never returns: the process exits
// with the end's code. A failure to start ends it with its message and exit code 1.
// Every end (body returning, end, a limit, carrier loss, F9, a run-time error, a
// signal) runs the onEnd callback once, then the shutdown. body nullptr: the door
// starts and ends at once with exit code 0.
[[noreturn]] void run(int argc, char** argv, const DoorInfo& door, void (*body)());

// Ends the door with the exit code (0-255; others are taken modulo 256). Never returns.
// Called outside the door's run, these four exit the process at once with their code.
[[noreturn]] void end(int exitCode);
// The same, with "End: REASON" in the log (unless an end reason was logged already:
// the first one of a run counts).
[[noreturn]] void end(int exitCode, std::string_view reason);
// A fatal run-time error: the callback and the shutdown run, then the one-line report
// with the number goes to the local screen and the log; the exit code is the number
// (1-255; any other is taken as 255).
[[noreturn]] void runtimeError(int errorNumber);
// A failure to start found by the door itself (its own configuration lines, say): the
// message to the caller and "End: MESSAGE" in the log, then exit code 1, the code of a
// door that could not start.
[[noreturn]] void endStartFailed(std::string_view message);

// One line in the door log, "DATE TIME NAME[PID] node N: LINE". Control bytes other
// than CR, LF and BEL show as the PC's pictures for them; CR, LF and BEL are left out.
// A line past 1020 characters is cut. Never ends the program.
void log(std::string_view line);
// "End: REASON" in the log, if no end reason was logged in this run yet.
void logEnd(std::string_view reason);

// The door's own configuration line n (1 .. ownConfigLines: line 5 + n of the file), as
// UTF-8, without its line end; "" for a line the file lacks or an n out of range. The
// lines are read at the first call: a file that no longer reads ends the door with
// "Failed on reading CONFIG" (endStartFailed).
std::string configLine(int n);
// Whether line n is in the file at all (an empty line is there); ends as configLine.
bool configLineThere(int n);
// The configuration file as the command line gave it, each byte taken as the PC's
// character (CP437) and given as UTF-8: passed back to the kit it names the same file.
std::string configPath();

// beforeEnd runs once before the shutdown on any end, to save the door's own data
// (nullptr: none). A later call replaces it. A callback that ends the door itself
// (end, runtimeError, a limit in getKey) gives that end its exit code: the shutdown
// still runs once and the callback is not run again. onEnd inside the callback changes
// nothing.
void onEnd(void (*beforeEnd)());

// The status line's title, centred on its first row between the caller's name and the
// time on (at most 30 characters, the rest cut; "", the default, shows none). The two
// limit messages, as the caller and the log see them (at
// most 79 characters; "" puts the standard one back): "Sorry, your time has
// expired!" and "Keyboard input time has expired!".
void setTitle(std::string_view title);
void setTimeLimitMessage(std::string_view text);
void setInactivityMessage(std::string_view text);

// During the door's own long work: serves the sysop's keys, the limits, the carrier
// watch and the status line's minute once. May end the door as getKey does (limits,
// carrier loss, F9). Long work does not count as the caller's inactivity. The sysop's
// keys that talk to the caller (chat, the DOS shell) and typed keys wait for getKey.
void work();
// Waits this many milliseconds (0 to 60000; more is 60000, less is 0) doing work
// meanwhile. Keys typed meanwhile wait for getKey. May end the door as work does.
void sleep(int milliseconds);

// The sysop's client (`PROGRAM --watch PATH | DIR`): attaches this terminal to the door
// whose console is socket:PATH, or lists the doors with a socket in DIR. Needs no run;
// gives the process's exit code. target may be nullptr (the usage message, code 2).
int watch(const char* target);

}  // namespace langdoor
