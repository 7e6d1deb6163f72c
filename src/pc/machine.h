#pragma once
// Inside the virtual PC: what its modules tell each other. Nothing above dos/
// includes this header.
#include <csignal>
#include <cstdint>

#include "pc/pic.h"
#include "pc/program.h"
#include "host/timers.h"

namespace pc::machine {

// Pieces that live in other modules, called from the ones below.
void takeWaitingInterrupt();  // ports: run the handler of the request the CPU takes now
// The CPU's interrupt flag (ports: CLI, STI, and while a handler runs).
inline bool interruptFlag = true;
bool endSignalPending();  // program: an end signal (SIGTERM, SIGHUP, ...) arrived (taken once)
// Set by the program's signal handler; looked at inline so a boundary costs no call.
inline volatile std::sig_atomic_t endSignalArrived = 0;
// Interrupt handlers running now. Inside one the hardware stands still: it sees the
// line as it was when the interrupt came.
inline int handlerDepth = 0;

// Serves every timer whose deadline has passed, each by its owner.
void serveDueTimers();

// A boundary where an end signal does not end the program yet: it stays pending for
// the next ordinary boundary. (The file services while a written record file is open:
// DOS looks for Ctrl-Break at character I/O, never halfway through a rewrite.)
inline void boundaryKeepingEndRequests() {
    if (timers::lastNow >= timers::earliest && handlerDepth == 0) serveDueTimers();
    if (interruptFlag && pic::requestWaiting) takeWaitingInterrupt();
}

// Every platform call is an instruction boundary: a pending end signal ends the
// program here, a wake-up whose time has come (as far as the clock was last read) is
// served, and with interrupts enabled a pending hardware interrupt runs here. A door
// makes millions of these calls a second, so the call itself is inline.
inline void boundary() {
    if (endSignalArrived != 0 && endSignalPending()) pc::endProgram(0);
    boundaryKeepingEndRequests();
}

// Idle detection: a run of polls with nothing new turns into a wait on the host
// descriptors until input arrives or the earliest timer is due. The count is read and
// written on every poll, so it is inline state. noteIdlePoll gives whether it waited.
inline constexpr uint32_t idlePollsBeforeWait = 48;
inline uint32_t fruitlessPolls = 0;
inline uint32_t idleWaits = 0;
void idleAfterFruitlessPolls();
inline bool noteIdlePoll() {
    if (++fruitlessPolls < idlePollsBeforeWait) return false;
    idleAfterFruitlessPolls();
    return true;
}
inline void noteActivity() { fruitlessPolls = 0; }
// Waits on the host until a watched descriptor is ready or the earliest timer is due
// (on virtual time: time jumps to that deadline unless input is already there), then
// looks at everything the wait may have brought. Draws the console and hands every
// transmit batch to the host first.
void idleWait();
inline uint32_t idleWaitCount() { return idleWaits; }  // waits so far, for tests and measurements

// Work a module does around every idle wait, claimed at static initialisation: before
// runs ahead of the host wait, after once it has ended (the due timers are served after
// every after); nullptr: nothing on that side. Each side runs by ascending order, equal
// orders as claimed. Gives true; more claims than the machine has room for end the
// program (abort, after a line on stderr): a build fault, found at start.
using IdleStep = void (*)();
bool aroundIdleWait(uint8_t order, IdleStep before, IdleStep after);

// The wait set: a descriptor wakes the idle wait when it is ready for the events
// (POLLIN, POLLOUT); events 0 takes it out.
void watchDescriptor(int fd, short events);
// The events the last wait found on a watched descriptor (0 when none or not watched).
short readyEvents(int fd);

// Host modes given back at the end of the run and around a child program.
using HostHook = void (*)();
void addHostHooks(HostHook suspend, HostHook resume, HostHook finish);
void suspendHost();  // child program runs: terminal and lines in their own modes
void resumeHost();
void finishHost();  // last step of every end, in reverse order of registration

// More pieces that live in other modules.
void startConsole();  // console: read LANGDOOR_CONSOLE and LANGDOOR_VIDEO
// uart lines: startSerialHardware, then wireLines; false as wireLines
bool startLines();
void startSerialHardware();  // uart lines: BIOS handlers, modem lines settled, no jumper hint yet
// uart lines: LANGDOOR_COM1..4 wired and callers of listening lines waited for; false
// (each failure told) when a setting cannot be wired
bool wireLines();
void openSysopTerminal();  // console: the sysop's terminal LANGDOOR_CONSOLE names, drawn
// machine_settings: a setting's value, the environment's when set and not empty, else
// the one the program handed over, else the environment's (nullptr when unset).
const char* setting(const char* name);
// machine_settings: a run begins with nothing handed; leftToProgram: the program
// switches its terminal and lines on itself (switchOnWiring).
void startSettings(bool leftToProgram);
bool wiringSwitchedOn();      // machine_settings: the terminal and lines are on (or were at start)
void switchOnTerminalOnly();  // machine_settings: at an end before switchOnWiring, the terminal alone
// wiring: a vector, a mask or a UART's OUT2 changed; a program that listens on an IRQ
// no wired UART raises, while one raises another, is told once which jumper to set.
void checkIrqJumpers();
void startClock();
void armClockChange();  // clock: the next tick (when ticks are counted) or second
void wakeAtNextTick();  // clock: the next idle wait ends at the next tick at the latest
void flushConsole();    // console: draw changed cells on the sysop's terminal now
// console: a line of the machine's own to the sysop, on the local console and in the door log
void tellSysop(const char* message);
void resetKeyboard();                     // keyboard: the decoder at rest, no scan code pending
void forgetKeySequence();                 // keyboard: a sequence begun before a child program is forgotten
void takeTypedKeys();                     // keyboard: what the sysop typed, into the buffer
void setConsoleCursorShape(uint16_t cx);  // console: int 10h function 01h

}  // namespace pc::machine
