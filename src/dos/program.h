#pragma once
// DOS program services: parameters, ending the program, the end-of-program slot,
// the run-time error report, the environment, running a program.
#include <cstdint>

#include "pc/text.h"

namespace pc {

using EndHandler = void (*)();

// Host entry. Switches the virtual PC on (settings, console, lines, clock), runs body
// and every end it reaches, switches the machine off and gives the process exit code.
// A LANGDOOR_COMn setting that cannot be wired is told and gives exit code 1 before
// body runs.
// Every end of the program (body returning, endProgram, a fatal I/O error, SIGTERM,
// SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 or SIGALRM) first takes the end handler out
// of its slot and runs it once. A signal that comes once the end has begun changes
// nothing. SIGXFSZ is ignored (a file-size limit is a write error); a fault (SIGSEGV,
// SIGBUS, SIGFPE, SIGABRT) gives the sysop's terminal its modes back before it ends the
// process.
// wiresItself: the sysop's terminal and the lines are not switched on at the start but
// by the program, once it has handed over settings of its own (machine_settings.h); an
// end before that opens the terminal to show it and wires no line.
int runProgram(int argc, char** argv, void (*body)(), bool wiresItself = false);
// The same for the process's own program: it then exits with the exit code. Its end
// signals stay caught until it is gone, so none decides how it exits (a BBS hangs up as
// soon as the door's line closes).
[[noreturn]] void runProgramAndExit(int argc, char** argv, void (*body)(), bool wiresItself = false);
// Test control: a test that runs a program's main in its own process is handed the exit
// code here instead, once the machine is off (the hook must not return: it throws back
// to the test). nullptr: the process exits.
using ExitHook = void (*)(int exitCode);
void setExitHook(ExitHook hook);

// Inside runProgram, its end path included; and which run of the process this is
// (1 for the first), so that what a run keeps can tell it from an earlier one's.
bool programRunning();
uint32_t programRunNumber();

// Opens the sysop's terminal and wires the lines as the settings (machine_settings.h)
// say, once a run; later calls, and every call of a run whose machine was switched on at
// its start, do nothing. A line waiting for its caller is waited for here, and an end
// signal meanwhile ends the program (exit code 0). A setting that cannot be wired is
// told, one line each, and ends the program with exit code 1.
void switchOnWiring();

int16_t paramCount();
Text paramStr(int16_t index);  // 1 .. paramCount(); 0 gives the program's name; others empty

[[noreturn]] void endProgram(int16_t exitCode);

// The one end-of-program slot.
void setEndHandler(EndHandler handler);
EndHandler currentEndHandler();

// A fatal run-time error: the end handler runs, then a one-line report with the error
// number is written at the local console's cursor; the exit code is the error number.
[[noreturn]] void runtimeError(int16_t errorNumber);

Text getEnvironment(const char* name);  // empty when unset

// Hands the run time's interrupt vectors back to their owners (on a host: the sysop's
// terminal in its own modes, the default signal dispositions), or takes them over again.
void swapVectors();

// Runs a program with a command line and waits for it (int 21h function 4Bh).
// An empty path runs $SHELL, else /bin/sh. dosError() tells how it went (0: it ran).
// The program inherits no descriptor of the door's and no LANGDOOR_* setting.
void execProgram(const Text& path, const Text& commandLine);
int16_t dosError();

}  // namespace pc
