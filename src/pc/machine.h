#pragma once
// Inside the virtual PC: what its modules tell each other. Nothing above dos/
// includes this header.
#include <csignal>
#include <cstdint>

#include "pc/pic.h"
#include "host/timers.h"

namespace pc::machine {

// The run's ends, filled in by the program services (claimRunEnds) before a run starts:
// end takes the program's end path with an exit code, fail a fatal run-time error, and
// signalTaken gives whether an end signal arrived that ends the run now (taken once).
struct RunEnds {
    void (*end)(int16_t exitCode);
    void (*fail)(int16_t errorNumber);
    bool (*signalTaken)();
};
void claimRunEnds(const RunEnds& ends);
// Ends the program through the program services' end path; with none claimed (a build
// fault) the process aborts.
[[noreturn]] void endRun(int16_t exitCode);
[[noreturn]] void failRun(int16_t errorNumber);  // a fatal run-time error, as runtimeError
bool endSignalPending();                         // an end signal (SIGTERM, SIGHUP, ...) arrived (taken once)

// Runs the handler of the request the CPU takes now, as the hardware would.
void takeWaitingInterrupt();
// The CPU's interrupt flag (ports: CLI, STI, and while a handler runs).
inline bool interruptFlag = true;
// Set by the program's signal handler; looked at inline so a boundary costs no call.
inline volatile std::sig_atomic_t endSignalArrived = 0;
// Interrupt handlers running now. Inside one the hardware stands still: it sees the
// line as it was when the interrupt came.
inline int handlerDepth = 0;

// A vector, a PIC mask or a UART's OUT2 changed. The serial wiring, which knows which
// port raises which IRQ, fills the hook at static initialisation; nullptr: none to check.
inline void (*interruptRoutingChanged)() = nullptr;
inline void noteInterruptRouting() {
    if (interruptRoutingChanged != nullptr) interruptRoutingChanged();
}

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
    if (endSignalArrived != 0 && endSignalPending()) endRun(0);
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

}  // namespace pc::machine
