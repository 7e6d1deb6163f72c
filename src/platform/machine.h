#pragma once
// Inside the virtual PC: what its modules tell each other. Nothing above platform/
// includes this header.
#include <csignal>
#include <cstdint>

#include "platform/program.h"

namespace pc::machine {

// Pieces that live in other modules, called from the ones below.
void deliverInterrupts();     // ports/pic: run the handler of a pending request
bool endSignalPending();      // program: SIGTERM, SIGINT or SIGHUP arrived (taken once)
// Set by the program's signal handler; looked at inline so a boundary costs no call.
inline volatile std::sig_atomic_t endSignalArrived = 0;

// Every platform call is an instruction boundary: a pending end signal ends the
// program here, and with interrupts enabled a pending hardware interrupt runs here.
// A door makes millions of these calls a second, so the call itself is inline.
inline void boundary() {
    if (endSignalArrived != 0 && endSignalPending()) pc::endProgram(0);
    deliverInterrupts();
}

// Idle detection: a run of polls with nothing new turns into a wait on the host
// descriptors until input arrives or the next tick is due. The count and the wait
// count are read and written on every poll, so they are inline state.
inline constexpr uint32_t idlePollsBeforeWait = 48;
inline uint32_t fruitlessPolls = 0;
inline uint32_t idleWaits = 0;
void idleAfterFruitlessPolls();
inline void noteIdlePoll() {
    if (++fruitlessPolls >= idlePollsBeforeWait) idleAfterFruitlessPolls();
}
inline void noteActivity() { fruitlessPolls = 0; }
// Whether the program read the tick count since the last idle wait. A program that
// counts ticks (a send's time-out, a probe's wait) is woken at each tick; one that
// only looks at the time of day (a prompt waiting for minutes to pass) at each second.
inline bool tickReadSinceWait = false;
inline void noteTickRead() { tickReadSinceWait = true; }
// A device that has a deadline of its own (a key sequence's pause) asks the next idle
// wait to end by then.
inline uint32_t nextWaitLimit = 0xFFFFFFFFu;
inline void wakeWithin(uint32_t milliseconds) {
    if (milliseconds < nextWaitLimit) nextWaitLimit = milliseconds;
}
void watchDescriptor(int fd);      // wake the idle wait when fd is readable
void unwatchDescriptor(int fd);
void idleWait(uint32_t timeoutMilliseconds);   // flushes the console first
inline uint32_t idleWaitCount() { return idleWaits; }   // waits so far: host input may have come

// Host modes given back at the end of the run and around a child program.
using HostHook = void (*)();
void addHostHooks(HostHook suspend, HostHook resume, HostHook finish);
void suspendHost();   // child program runs: terminal and lines in their own modes
void resumeHost();
void finishHost();    // last step of every end, in reverse order of registration

// More pieces that live in other modules.
void startConsole();          // console: read LANGDOOR_CONSOLE and LANGDOOR_VIDEO
void startLines();            // uart lines: read LANGDOOR_COM1..4
void startClock();
void flushConsole();          // console: draw changed cells on the sysop's terminal now
void flushLines();            // lines: hand every transmit batch to the host now
void setConsoleCursorShape(uint16_t cx);   // console: int 10h function 01h

}  // namespace pc::machine
