#include "platform/machine.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/program.h"

namespace pc::machine {

namespace {

// idlePollsBeforeWait, the polls in a row that find nothing before the machine
// waits on the host, is small enough that a waiting door costs nothing, large enough
// that a door that polls several sources in one pass is not put to sleep between them.
constexpr uint32_t longestIdleWait = 1000;

constexpr int maxWatched = 16;
int watched[maxWatched];
int watchedCount = 0;

struct Hooks {
    HostHook suspend, resume, finish;
};
constexpr int maxHooks = 8;
Hooks hooks[maxHooks];
int hookCount = 0;

}  // namespace

void idleAfterFruitlessPolls() {
    fruitlessPolls = 0;
    // Sleeping to the next second is what keeps hundreds of doors waiting side by side
    // cheap; a program that counts ticks still sees every one of them.
    uint32_t wait = tickReadSinceWait ? millisecondsToNextTick() : millisecondsToNextSecond();
    tickReadSinceWait = false;
    if (wait > nextWaitLimit) wait = nextWaitLimit;
    nextWaitLimit = 0xFFFFFFFFu;
    if (wait > longestIdleWait) wait = longestIdleWait;
    idleWait(wait == 0 ? 1 : wait);
}

void watchDescriptor(int fd) {
    for (int i = 0; i < watchedCount; ++i)
        if (watched[i] == fd) return;
    if (watchedCount < maxWatched) watched[watchedCount++] = fd;
}

void unwatchDescriptor(int fd) {
    for (int i = 0; i < watchedCount; ++i) {
        if (watched[i] == fd) {
            watched[i] = watched[--watchedCount];
            return;
        }
    }
}

void idleWait(uint32_t timeoutMilliseconds) {
    flushConsole();
    flushLines();
    ++idleWaits;
    pollfd fds[maxWatched];
    for (int i = 0; i < watchedCount; ++i) fds[i] = pollfd{watched[i], POLLIN, 0};
    // On a virtual clock nothing real is waited for: input already there is seen,
    // and the clock jumps to the end of the wait.
    int timeout = clockIsVirtual() ? 0 : static_cast<int>(timeoutMilliseconds);
    int ready = ::poll(fds, static_cast<nfds_t>(watchedCount), timeout);
    if (ready < 0 && errno != EINTR) ready = 0;
    if (ready <= 0 && clockIsVirtual()) advanceClock(timeoutMilliseconds);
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
