#include "host/timers.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace pc::timers {

namespace {

// All of it zero-initialised before any constructor runs, so claims made at static
// initialisation find it ready in whatever order the modules come.
// 0: not armed.
uint64_t deadlines[maxTimers];
struct Owner {
    Expired expired;
    uint8_t index;  // within its claim
    uint16_t order;
};
Owner owners[maxTimers];
uint8_t claimed = 0;
// The claimed slots by order of service.
Timer serviceOrder[maxTimers];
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
    for (uint8_t t = 0; t < claimed; ++t)
        if (deadlines[t] != 0 && deadlines[t] < first) first = deadlines[t];
    earliest = first;
}

}  // namespace

Timer claim(uint8_t order, uint8_t count, Expired expired) {
    if (count > maxTimers - claimed) {
        std::fputs("timers: more slots claimed than the machine has\n", stderr);
        std::abort();
    }
    auto first = static_cast<Timer>(claimed);
    for (uint8_t i = 0; i < count; ++i) {
        auto slot = static_cast<Timer>(first + i);
        owners[slot] = Owner{expired, i, static_cast<uint16_t>(order + i)};
        // Into place behind every slot of a lower or equal order.
        uint8_t at = claimed;
        while (at > 0 && owners[serviceOrder[at - 1]].order > owners[slot].order) {
            serviceOrder[at] = serviceOrder[at - 1];
            --at;
        }
        serviceOrder[at] = slot;
        ++claimed;
    }
    return first;
}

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

void serveDue(uint64_t at) {
    for (uint8_t i = 0; i < claimed; ++i) {
        Timer timer = serviceOrder[i];
        if (!due(timer, at)) continue;
        disarm(timer);
        if (owners[timer].expired != nullptr) owners[timer].expired(owners[timer].index);
    }
}

}  // namespace pc::timers
