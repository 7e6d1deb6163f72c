#include "pc/machine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "host/timers.h"
#include "pc/pic.h"
#include "pc/vectors_machine.h"

namespace pc::machine {

namespace {

// idlePollsBeforeWait, the polls in a row that find nothing before the machine
// waits on the host, is small enough that a waiting door costs nothing, large enough
// that a door that polls several sources in one pass is not put to sleep between them.

constexpr int maxWatched = 24;
pollfd watched[maxWatched];
int watchedCount = 0;

struct Hooks {
    HostHook suspend, resume, finish;
};
constexpr int maxHooks = 8;
Hooks hooks[maxHooks];
int hookCount = 0;

// Zero-initialised before any constructor runs, so modules claim in any order.
struct IdleSteps {
    IdleStep before, after;
    uint8_t order;
};
constexpr int maxIdleSteps = 16;
IdleSteps idleSteps[maxIdleSteps];  // by order
int idleStepCount = 0;

RunEnds runEnds{};

// What the wait may have brought: callers, bytes, room on a line, typed keys.
void afterWait() {
    (void)timers::now();
    for (int i = 0; i < idleStepCount; ++i)
        if (idleSteps[i].after != nullptr) idleSteps[i].after();
    serveDueTimers();
}

}  // namespace

void claimRunEnds(const RunEnds& ends) { runEnds = ends; }

void endRun(int16_t exitCode) {
    if (runEnds.end != nullptr) runEnds.end(exitCode);
    std::fputs("machine: no end path claimed\n", stderr);
    std::abort();
}

void failRun(int16_t errorNumber) {
    if (runEnds.fail != nullptr) runEnds.fail(errorNumber);
    std::fputs("machine: no end path claimed\n", stderr);
    std::abort();
}

bool endSignalPending() { return runEnds.signalTaken != nullptr && runEnds.signalTaken(); }

// Flag off while the handler runs, back on when it returns (also when the program ends
// inside it).
void takeWaitingInterrupt() {
    uint8_t irq = 0, vector = 0;
    if (!pic::acknowledge(irq, vector)) return;
    InterruptHandler handler = vectorAt(vector);
    struct Return {
        ~Return() {
            --handlerDepth;
            interruptFlag = true;
        }
    };
    interruptFlag = false;
    ++handlerDepth;
    Return onReturn;
    if (handler != nullptr)
        handler();
    else
        pic::biosEndOfInterrupt(irq);
}

void serveDueTimers() { timers::serveDue(timers::lastNow); }

void idleAfterFruitlessPolls() {
    fruitlessPolls = 0;
    idleWait();
}

void watchDescriptor(int fd, short events) {
    if (fd < 0) return;
    for (int i = 0; i < watchedCount; ++i) {
        if (watched[i].fd != fd) continue;
        if (events == 0)
            watched[i] = watched[--watchedCount];
        else
            watched[i].events = events;
        return;
    }
    if (events != 0 && watchedCount < maxWatched) watched[watchedCount++] = pollfd{fd, events, 0};
}

short readyEvents(int fd) {
    if (fd < 0) return 0;
    for (int i = 0; i < watchedCount; ++i)
        if (watched[i].fd == fd) return watched[i].revents;
    return 0;
}

void idleWait() {
    // A wait's timeout is the deadline itself: the host's default slack (50 us) would
    // hold back every FIFO time-out, and with it every keystroke.
    static const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    for (int i = 0; i < idleStepCount; ++i)
        if (idleSteps[i].before != nullptr) idleSteps[i].before();
    ++idleWaits;
    uint64_t now = timers::now();
    uint64_t deadline = timers::earliest;
    uint64_t wait = deadline > now ? deadline - now : 0;
    // On virtual time nothing real is waited for: input already there is seen, and
    // time jumps to the deadline.
    bool virtualTime = timers::timeIsVirtual();
    uint64_t hostWait = virtualTime ? 0 : wait;
    timespec timeout{static_cast<time_t>(hostWait / 1000000000ull), static_cast<long>(hostWait % 1000000000ull)};
    for (int i = 0; i < watchedCount; ++i) watched[i].revents = 0;
    int ready = ::ppoll(watched, static_cast<nfds_t>(watchedCount), &timeout, nullptr);
    if (ready <= 0 && virtualTime && deadline != timers::never) timers::advanceVirtualTime(wait);
    afterWait();
}

bool aroundIdleWait(uint8_t order, IdleStep before, IdleStep after) {
    if (idleStepCount == maxIdleSteps) {
        std::fputs("machine: more idle steps claimed than the machine has room for\n", stderr);
        std::abort();
    }
    int at = idleStepCount++;
    for (; at > 0 && idleSteps[at - 1].order > order; --at) idleSteps[at] = idleSteps[at - 1];
    idleSteps[at] = IdleSteps{before, after, order};
    return true;
}

void addHostHooks(HostHook suspend, HostHook resume, HostHook finish) {
    if (hookCount < maxHooks) hooks[hookCount++] = Hooks{suspend, resume, finish};
}

void suspendHost() {
    for (int i = hookCount - 1; i >= 0; --i)
        if (hooks[i].suspend != nullptr) hooks[i].suspend();
}

void resumeHost() {
    for (int i = 0; i < hookCount; ++i)
        if (hooks[i].resume != nullptr) hooks[i].resume();
}

void finishHost() {
    for (int i = hookCount - 1; i >= 0; --i)
        if (hooks[i].finish != nullptr) hooks[i].finish();
}

}  // namespace pc::machine
