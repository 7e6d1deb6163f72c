#include "pc/machine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include "pc/line.h"
#include "pc/sysop_terminal.h"
#include "host/timers.h"
#include "pc/uart.h"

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

// What the wait may have brought: callers, bytes, room on a line, typed keys.
void afterWait() {
    (void)timers::now();
    line::serviceAll();
    uart::serviceAll();
    takeTypedKeys();  // first: a watcher that has left is let go before the next is greeted
    sysopterm::serviceWatchers();
    serveDueTimers();
}

}  // namespace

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
    flushConsole();
    line::flushAll();
    // Sleeping to the next second is what keeps hundreds of doors waiting side by side
    // cheap; a program that counts ticks still sees every one of them.
    armClockChange();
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
