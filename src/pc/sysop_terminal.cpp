#include "pc/sysop_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/child_pty.h"
#include "host/sysop_tty.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "host/screen_renderer.h"
#include "host/timers.h"
#include "pc/watch_socket.h"

namespace pc::sysopterm {

namespace {

void stallExpired(int) { stallDue(); }
// The sysop's terminal has taken nothing since this long.
const timers::Timer firstStallTimer = timers::claim(14, 1, stallExpired);
// Last after an idle wait: watchers connecting.
[[maybe_unused]] const bool servedAfterWaits = machine::aroundIdleWait(5, nullptr, serviceWatchers);

// Draw at least this often while output runs without an idle point.
constexpr uint64_t framePeriod = 10 * timers::millisecond;
constexpr uint32_t tailRoom = 64;
constexpr char socketPrefix[] = "socket:";

// The terminal's two kinds: a device of the host's, or the watcher on the door's socket.
enum class Kind : uint8_t { none, device, watcher };
Kind kind = Kind::none;

bool suspended = false;  // a child program has the terminal
bool keysWanted = false;
bool fullDrawDue = false;  // a watcher attached or asked for the whole screen
uint8_t bellsToRing = 0;
uint64_t lastFrameAt = 0;
uint64_t stallLimit = 10000 * timers::millisecond;
// At the door's end a watcher holds back nobody's return to the BBS longer than the
// caller's own line may (its last output waits as long).
constexpr uint64_t endWaitForWatcher = 1000 * timers::millisecond;
Screen childScreen{};  // the screen as a child program found it

// What is rendered but not taken by the terminal yet.
char pending[renderer::largestFrame + tailRoom];
uint32_t pendingStart = 0, pendingCount = 0;
uint64_t lastProgress = 0;  // the terminal last took bytes (or was first offered some)

// The terminal's end, whichever kind it is.
bool endOpen() {
    if (kind == Kind::device) return host::ttyOpen();
    return kind == Kind::watcher && watch::attached();
}

int endInput() { return kind == Kind::watcher ? watch::connection() : host::ttyInput(); }

int endOutput() { return kind == Kind::watcher ? watch::connection() : host::ttyOutput(); }

void endSize(uint16_t& columns, uint16_t& rows) {
    if (kind == Kind::watcher)
        watch::terminalSize(columns, rows);
    else
        host::ttySize(columns, rows);
}

int endRead(uint8_t* buffer, int capacity) {
    if (kind != Kind::watcher) return host::readWaiting(buffer, capacity);
    int count = watch::readTyped(buffer, capacity);
    if (watch::takeRedrawRequest()) fullDrawDue = true;
    return count;
}

int32_t endWrite(const char* bytes, uint32_t count) {
    return kind == Kind::watcher ? watch::writeSome(bytes, count) : host::writeSome(bytes, count);
}

void watchTerminal() {
    short events = 0;
    if (keysWanted && drawing()) events = POLLIN;
    if (pendingCount > 0) events = static_cast<short>(events | POLLOUT);
    int in = endInput(), out = endOutput();
    if (in == out) {
        machine::watchDescriptor(in, events);
    } else {
        machine::watchDescriptor(in, static_cast<short>(events & POLLIN));
        machine::watchDescriptor(out, static_cast<short>(events & POLLOUT));
    }
}

void unwatchTerminal() {
    machine::watchDescriptor(endInput(), 0);
    machine::watchDescriptor(endOutput(), 0);
}

// The terminal is gone or stalled for good: the console goes on without a screen (a
// watcher's socket waits for the next one).
void letGo(bool stalled, uint64_t limit = stallLimit) {
    unwatchTerminal();
    timers::disarm(firstStallTimer);
    pendingCount = 0;
    if (kind == Kind::watcher) {
        char how[64];
        auto milliseconds = static_cast<unsigned>(limit / timers::millisecond);
        if (stalled && milliseconds % 1000 == 0)
            std::snprintf(how, sizeof how, "took nothing for %u s; let go", milliseconds / 1000);
        else if (stalled)
            std::snprintf(how, sizeof how, "took nothing for %u ms; let go", milliseconds);
        else
            std::snprintf(how, sizeof how, "detached");
        watch::dropWatcher(how);
        // A key sequence the watcher began is not the next one's.
        if (forgetKeys != nullptr) forgetKeys();
    } else {
        host::closeTty();
    }
}

// Offers what is pending; true when all of it is taken.
bool writePending() {
    if (pendingCount == 0) return true;
    int32_t n = endWrite(pending + pendingStart, pendingCount);
    if (n < 0) {
        letGo(false);
        return false;
    }
    uint64_t now = timers::now();
    if (n > 0) lastProgress = now;
    pendingStart += static_cast<uint32_t>(n);
    pendingCount -= static_cast<uint32_t>(n);
    if (pendingCount == 0) {
        pendingStart = 0;
        timers::disarm(firstStallTimer);
    } else {
        timers::arm(firstStallTimer, lastProgress + stallLimit);
    }
    if (!suspended) watchTerminal();
    return pendingCount == 0;
}

void queue(const char* bytes, uint32_t count) {
    if (pendingCount == 0) {
        pendingStart = 0;
        lastProgress = timers::now();
    }
    std::memcpy(pending + pendingStart + pendingCount, bytes, count);
    pendingCount += count;
}

// The rest is waited for, up to limit since the terminal last took bytes.
void writePendingWaiting(uint64_t limit = stallLimit) {
    while (endOpen() && !writePending()) {
        uint64_t now = timers::now();
        if (now - lastProgress >= limit) {
            letGo(true, limit);
            return;
        }
        pollfd p{endOutput(), POLLOUT, 0};
        uint64_t left = limit - (now - lastProgress);
        ::poll(&p, 1, static_cast<int>(left / timers::millisecond) + 1);
    }
}

void render(const Screen& screen) {
    if (pendingCount != 0) return;
    uint16_t columns = 0, rows = 0;
    endSize(columns, rows);
    renderer::noteTerminalSize(columns, rows);
    uint32_t count = renderer::renderFrame(screen.cells, screen.cursorColumn, screen.cursorRow, screen.cursorVisible,
                                           bellsToRing, pending);
    bellsToRing = 0;
    lastFrameAt = timers::now();
    if (count == 0) return;
    pendingStart = 0;
    pendingCount = count;
    lastProgress = lastFrameAt;
    writePending();
}

void drawAll(const Screen& screen) {
    writePendingWaiting();
    fullDrawDue = false;
    uint16_t columns = 0, rows = 0;
    endSize(columns, rows);
    renderer::forgetScreen(columns, rows, screen.monochrome);
    render(screen);
}

void leave(const Screen& screen, bool toTheEnd) {
    if (!drawing()) return;
    uint64_t limit = stallLimit;
    if (toTheEnd && kind == Kind::watcher && endWaitForWatcher < limit) limit = endWaitForWatcher;
    draw(screen);
    writePendingWaiting(limit);
    if (!endOpen()) return;
    char tail[tailRoom];
    uint32_t count = 0;
    if (toTheEnd) {
        // As a DOS BBS finds the screen after a door: the cursor on row 24, column 1; or
        // on row 25 when a line on row 24 was ended there (a run-time error report), so
        // that the shell's next prompt writes over none of it.
        uint16_t columns = 0, rows = 0;
        endSize(columns, rows);
        int row = screen.cursorRow == 25 && screen.cursorColumn == 1 ? 25 : 24;
        if (row > rows) row = rows;
        count = static_cast<uint32_t>(std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[%d;1H\x1b[?25h", row));
    } else {
        count = static_cast<uint32_t>(std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[?25h"));
    }
    queue(tail, count);
    writePendingWaiting(limit);
    if (kind == Kind::device) host::restoreTtyModes();
    unwatchTerminal();
}

// A watcher has just attached: the whole screen now, or, while a child program runs,
// the screen as it found it, with the child's output following.
void watcherAttached() {
    pendingCount = 0;
    bellsToRing = 0;
    timers::disarm(firstStallTimer);
    if (forgetKeys != nullptr) forgetKeys();
    if (suspended) {
        uint16_t columns = 0, rows = 0;
        endSize(columns, rows);
        childpty::resize(columns, rows);
        drawAll(childScreen);
        queue("\x1b[0m\x1b[?25h", 10);  // the child's output in its own colours
        writePending();
        return;
    }
    fullDrawDue = true;
    watchTerminal();
    if (drawNow != nullptr) drawNow();
}

bool openSocket(const char* path, char* message, size_t messageSize) {
    char why[160];
    bool replaced = false;
    if (!watch::listenAt(path, why, sizeof why, replaced)) {
        std::snprintf(message, messageSize, "Console: LANGDOOR_CONSOLE=socket:%s: %s; nobody can watch this door", path,
                      why);
        return false;
    }
    if (replaced)
        std::snprintf(message, messageSize, "Console: socket:%s was left by a door that ended; it is replaced", path);
    kind = Kind::watcher;
    return true;
}

// A child program shown to the watcher: its output out, typed bytes in. Its output is
// read only once the watcher has taken the last, and thrown away while nobody watches,
// so the child never waits for a watcher that is not there.
struct ChildRelay {
    uint8_t toChild[1024];  // typed, not yet taken by the child's terminal
    uint32_t toChildCount = 0;
};

void relayFromChild(int master) {
    char bytes[4096];
    ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0 || !endOpen()) return;
    queue(bytes, static_cast<uint32_t>(n));
    writePending();
}

void relayToChild(ChildRelay& relay, int master) {
    if (endOpen() && relay.toChildCount < sizeof relay.toChild) {
        int n =
            endRead(relay.toChild + relay.toChildCount, static_cast<int>(sizeof relay.toChild - relay.toChildCount));
        if (n < 0) {
            letGo(false);
        } else {
            relay.toChildCount += static_cast<uint32_t>(n);
            if (fullDrawDue) {  // a new size: the child redraws itself when told
                fullDrawDue = false;
                uint16_t columns = 0, rows = 0;
                endSize(columns, rows);
                childpty::resize(columns, rows);
            }
        }
    }
    if (relay.toChildCount == 0 || master < 0) return;
    ssize_t n = ::write(master, relay.toChild, relay.toChildCount);
    if (n <= 0) return;
    relay.toChildCount -= static_cast<uint32_t>(n);
    std::memmove(relay.toChild, relay.toChild + n, relay.toChildCount);
}

// How long a wait during the child may last: to the stall or greeting deadline.
int relayTimeout(bool childWatchable) {
    uint64_t now = timers::now();
    uint64_t first = timers::deadline(firstStallTimer);
    uint64_t greeting = timers::deadline(watch::greetingTimer());
    if (greeting < first) first = greeting;
    if (!childWatchable && first > now + 50 * timers::millisecond) first = now + 50 * timers::millisecond;
    if (first == timers::never) return -1;
    if (first <= now) return 0;
    return static_cast<int>((first - now) / timers::millisecond) + 1;
}

void serveRelayTimers() {
    uint64_t now = timers::now();
    if (timers::due(firstStallTimer, now)) {
        timers::disarm(firstStallTimer);
        stallDue();
    }
    if (timers::due(watch::greetingTimer(), now)) {
        timers::disarm(watch::greetingTimer());
        watch::greetingDue();
    }
}

}  // namespace

bool open(const Screen& screen, char* message, size_t messageSize) {
    message[0] = '\0';
    kind = Kind::none;
    const char* setting = machine::setting("LANGDOOR_CONSOLE");
    if (setting != nullptr && std::strcmp(setting, "none") == 0) return false;
    if (setting != nullptr && std::strncmp(setting, socketPrefix, sizeof socketPrefix - 1) == 0) {
        suspended = false;
        pendingCount = 0;
        bellsToRing = 0;
        keysWanted = true;
        openSocket(setting + sizeof socketPrefix - 1, message, messageSize);
        return false;  // headless until a watcher attaches
    }
    if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) {
        // Standard input and output carrying a caller are no screen for the sysop.
        if (line::standardIoCarriesCaller()) return false;
        if (!host::openTty(nullptr)) return false;
    } else if (!host::openTty(setting)) {
        // Told as the machine's other lines are, so the name's control bytes show as pictures.
        std::snprintf(message, messageSize, "LANGDOOR_CONSOLE=%s is no terminal; the local screen is not shown",
                      setting);
        return false;
    }
    kind = Kind::device;
    suspended = false;
    pendingCount = 0;
    bellsToRing = 0;
    host::enterRawMode();
    keysWanted = true;
    watchTerminal();
    drawAll(screen);
    return true;
}

bool isOpen() { return endOpen(); }

bool drawing() { return endOpen() && !suspended; }

bool keysCanCome() { return endOpen() || (kind == Kind::watcher && watch::listening()); }

void ring() {
    if (drawing() && bellsToRing < 4) ++bellsToRing;
}

void draw(const Screen& screen) {
    if (!drawing()) return;
    // The terminal has not taken the last frame yet: this one waits.
    if (!writePending()) return;
    if (fullDrawDue)
        drawAll(screen);
    else
        render(screen);
}

void drawIfDue(const Screen& screen) {
    if (drawing() && timers::now() - lastFrameAt >= framePeriod) draw(screen);
}

int readTyped(uint8_t* buffer, int capacity) {
    if (!drawing()) return 0;
    int count = endRead(buffer, capacity);
    if (count < 0) letGo(false);
    return count;
}

void wantKeys(bool want) {
    if (want == keysWanted) return;
    keysWanted = want;
    if (endOpen()) watchTerminal();
}

void suspend(const Screen& screen) {
    if (suspended) return;
    if (kind == Kind::watcher) {
        if (drawing()) leave(screen, false);
        suspended = true;
        childScreen = screen;
        uint16_t columns = 80, rows = 25;
        if (endOpen()) endSize(columns, rows);
        childpty::open(columns, rows);  // none made: the child shares the door's own
        watch::noteShellRunning(true);
        return;
    }
    if (!drawing()) return;
    leave(screen, false);
    suspended = true;
}

void resume(const Screen& screen) {
    if (!suspended) return;
    suspended = false;
    if (kind == Kind::watcher) {
        childpty::close();
        watch::noteShellRunning(false);
    }
    if (!endOpen()) return;
    if (kind == Kind::device) host::enterRawMode();
    watchTerminal();
    // The child program drew over the screen: everything is drawn again.
    drawAll(screen);
}

void finish(const Screen& screen) {
    suspended = false;
    leave(screen, true);
    unwatchTerminal();
    timers::disarm(firstStallTimer);
    pendingCount = 0;
    if (kind == Kind::watcher) {
        childpty::close();
        watch::closeAll();
    } else {
        host::closeTty();
    }
    kind = Kind::none;
}

void serviceWatchers() {
    if (kind != Kind::watcher) return;
    bool listenerReady = (machine::readyEvents(watch::listener()) & POLLIN) != 0;
    if (watch::serviceConnections(listenerReady)) watcherAttached();
}

const char* childTerminalName() { return kind == Kind::watcher && suspended ? childpty::name() : nullptr; }

void runChildOnTerminal(int pid) {
    int childEnd = childpty::watchChild(pid);
    ChildRelay relay;
    bool hungUp = false;
    for (;;) {
        int master = childpty::master();
        // The door is asked to end: the child's terminal hangs up, which ends a shell.
        if (machine::endSignalArrived != 0 && !hungUp) {
            childpty::hangUp();
            hungUp = true;
            master = -1;
        }
        constexpr int most = 12;
        pollfd set[most];
        int count = 0;
        if (childEnd >= 0) set[count++] = pollfd{childEnd, POLLIN, 0};
        int masterAt = -1, watcherAt = -1;
        if (master >= 0) {
            short events = pendingCount == 0 ? POLLIN : 0;
            if (relay.toChildCount > 0) events = static_cast<short>(events | POLLOUT);
            masterAt = count;
            set[count++] = pollfd{master, events, 0};
        }
        if (endOpen()) {
            short events = relay.toChildCount < sizeof relay.toChild ? POLLIN : 0;
            if (pendingCount > 0) events = static_cast<short>(events | POLLOUT);
            watcherAt = count;
            set[count++] = pollfd{endInput(), events, 0};
        }
        int fds[most];
        short events[most];
        int watched = watch::descriptors(fds, events, most - count);
        int listenerAt = count;
        for (int i = 0; i < watched; ++i) set[count++] = pollfd{fds[i], events[i], 0};

        int ready = ::poll(set, static_cast<nfds_t>(count), relayTimeout(childEnd >= 0));
        if (ready < 0 && errno != EINTR) break;
        bool ended =
            childEnd >= 0 ? ready > 0 && (set[0].revents & POLLIN) != 0 : ::waitpid(pid, nullptr, WNOHANG) != 0;
        if (masterAt >= 0 && (set[masterAt].revents & (POLLIN | POLLHUP)) != 0) {
            if (endOpen())
                relayFromChild(master);
            else {
                char discard[4096];
                (void)::read(master, discard, sizeof discard);
            }
        }
        if (watcherAt >= 0 && set[watcherAt].revents != 0) {
            if ((set[watcherAt].revents & POLLOUT) != 0) writePending();
            relayToChild(relay, master);
        } else if (master >= 0 && relay.toChildCount > 0) {
            relayToChild(relay, master);
        }
        bool listenerReady = watched > 0 && (set[listenerAt].revents & POLLIN) != 0;
        if (watch::serviceConnections(listenerReady)) watcherAttached();
        serveRelayTimers();
        if (!ended) continue;
        // What the child wrote last still reaches the watcher.
        if (master >= 0 && endOpen()) {
            for (int i = 0; i < 16 && writePending(); ++i) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
                relayFromChild(master);
            }
        }
        break;
    }
    if (childEnd >= 0) ::close(childEnd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

timers::Timer stallTimer() { return firstStallTimer; }

void stallDue() {
    if (writePending()) return;
    if (endOpen() && timers::now() - lastProgress >= stallLimit) letGo(true);
}

void setStallLimit(uint32_t milliseconds) { stallLimit = milliseconds * timers::millisecond; }

}  // namespace pc::sysopterm
