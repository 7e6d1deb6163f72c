#include "host/timers.h"

#include <time.h>

namespace pc::timers {

namespace {

// 0: not armed (zero-initialised before any constructor runs).
uint64_t deadlines[timerCount];
bool virtualTime = false;
uint64_t virtualNow = 0;
// Host time plus this is the machine's time: it goes on from where virtual time stood.
int64_t hostOffset = 0;

uint64_t hostMonotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void findEarliest() {
    uint64_t first = never;
    for (uint64_t d : deadlines)
        if (d != 0 && d < first) first = d;
    earliest = first;
}

}  // namespace

uint64_t now() {
    lastNow = virtualTime ? virtualNow : static_cast<uint64_t>(static_cast<int64_t>(hostMonotonic()) + hostOffset);
    return lastNow;
}

void useVirtualTime() {
    if (virtualTime) return;
    virtualNow = now();
    virtualTime = true;
}

void useHostTime() {
    if (!virtualTime) return;
    virtualTime = false;
    hostOffset = static_cast<int64_t>(virtualNow) - static_cast<int64_t>(hostMonotonic());
    (void)now();
}

bool timeIsVirtual() { return virtualTime; }

void advanceVirtualTime(uint64_t nanoseconds) {
    if (!virtualTime) return;
    virtualNow += nanoseconds;
    lastNow = virtualNow;
}

void arm(Timer timer, uint64_t at) {
    if (at == 0) at = 1;
    deadlines[timer] = at;
    if (at < earliest) {
        earliest = at;
    } else if (at > earliest) {
        findEarliest();
    }
}

void disarm(Timer timer) {
    if (deadlines[timer] == 0) return;
    bool wasEarliest = deadlines[timer] == earliest;
    deadlines[timer] = 0;
    if (wasEarliest) findEarliest();
}

uint64_t deadline(Timer timer) { return deadlines[timer] == 0 ? never : deadlines[timer]; }

void disarmAll() {
    for (uint64_t& d : deadlines) d = 0;
    earliest = never;
}

}  // namespace pc::timers
