#include "platform/sysop_terminal.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_terminal.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/terminal_renderer.h"
#include "platform/timers.h"

namespace pc::sysopterm {

namespace {

// Draw at least this often while output runs without an idle point.
constexpr uint64_t framePeriod = 10 * timers::millisecond;
constexpr uint32_t tailRoom = 64;

bool suspended = false;  // a child program has the terminal
bool keysWanted = false;
uint8_t bellsToRing = 0;
uint64_t lastFrameAt = 0;
uint64_t stallLimit = 10000 * timers::millisecond;

// What is rendered but not taken by the terminal yet.
char pending[renderer::largestFrame + tailRoom];
uint32_t pendingStart = 0, pendingCount = 0;
uint64_t lastProgress = 0;  // the terminal last took bytes (or was first offered some)

void watchTerminal() {
    short events = 0;
    if (keysWanted && drawing()) events = POLLIN;
    if (pendingCount > 0) events = static_cast<short>(events | POLLOUT);
    int in = host::terminalInput(), out = host::terminalOutput();
    if (in == out) {
        machine::watchDescriptor(in, events);
    } else {
        machine::watchDescriptor(in, static_cast<short>(events & POLLIN));
        machine::watchDescriptor(out, static_cast<short>(events & POLLOUT));
    }
}

void unwatchTerminal() {
    machine::watchDescriptor(host::terminalInput(), 0);
    machine::watchDescriptor(host::terminalOutput(), 0);
}

// The terminal is gone or stalled for good: the console goes on without a screen.
void letGo() {
    unwatchTerminal();
    timers::disarm(timers::terminalStall);
    pendingCount = 0;
    host::closeTerminal();
}

// Offers what is pending; true when all of it is taken.
bool writePending() {
    if (pendingCount == 0) return true;
    int32_t n = host::writeSome(pending + pendingStart, pendingCount);
    if (n < 0) {
        letGo();
        return false;
    }
    uint64_t now = timers::now();
    if (n > 0) lastProgress = now;
    pendingStart += static_cast<uint32_t>(n);
    pendingCount -= static_cast<uint32_t>(n);
    if (pendingCount == 0) {
        pendingStart = 0;
        timers::disarm(timers::terminalStall);
    } else {
        timers::arm(timers::terminalStall, lastProgress + stallLimit);
    }
    watchTerminal();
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

// At the end: the rest is waited for, up to the stall limit.
void writePendingWaiting() {
    while (host::terminalOpen() && !writePending()) {
        uint64_t now = timers::now();
        if (now - lastProgress >= stallLimit) {
            letGo();
            return;
        }
        pollfd p{host::terminalOutput(), POLLOUT, 0};
        uint64_t left = stallLimit - (now - lastProgress);
        ::poll(&p, 1, static_cast<int>(left / timers::millisecond) + 1);
    }
}

void render(const Screen& screen) {
    if (pendingCount != 0) return;
    uint16_t columns = 0, rows = 0;
    host::terminalSize(columns, rows);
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
    uint16_t columns = 0, rows = 0;
    host::terminalSize(columns, rows);
    renderer::forgetScreen(columns, rows, screen.monochrome);
    render(screen);
}

void leave(const Screen& screen, bool toTheEnd) {
    if (!drawing()) return;
    draw(screen);
    writePendingWaiting();
    if (!host::terminalOpen()) return;
    char tail[tailRoom];
    uint32_t count = 0;
    if (toTheEnd) {
        // As a DOS BBS finds the screen after a door: the cursor on row 24, column 1.
        uint16_t columns = 0, rows = 0;
        host::terminalSize(columns, rows);
        int row = rows < 24 ? rows : 24;
        count = static_cast<uint32_t>(std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[%d;1H\x1b[?25h", row));
    } else {
        count = static_cast<uint32_t>(std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[?25h"));
    }
    queue(tail, count);
    writePendingWaiting();
    host::restoreTerminalModes();
    unwatchTerminal();
}

}  // namespace

bool open(const Screen& screen) {
    const char* setting = std::getenv("LANGDOOR_CONSOLE");
    if (setting != nullptr && std::strcmp(setting, "none") == 0) return false;
    if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) {
        // Standard input and output carrying a caller are no screen for the sysop.
        if (line::standardIoCarriesCaller()) return false;
        if (!host::openTerminal(nullptr)) return false;
    } else if (!host::openTerminal(setting)) {
        std::fprintf(stderr, "langdoor: LANGDOOR_CONSOLE=%s is no terminal; the local screen is not shown\n", setting);
        return false;
    }
    suspended = false;
    pendingCount = 0;
    bellsToRing = 0;
    host::enterRawMode();
    keysWanted = true;
    watchTerminal();
    drawAll(screen);
    return true;
}

bool isOpen() { return host::terminalOpen(); }

bool drawing() { return host::terminalOpen() && !suspended; }

void ring() {
    if (drawing() && bellsToRing < 4) ++bellsToRing;
}

void draw(const Screen& screen) {
    if (!drawing()) return;
    // The terminal has not taken the last frame yet: this one waits.
    if (!writePending()) return;
    render(screen);
}

void drawIfDue(const Screen& screen) {
    if (drawing() && timers::now() - lastFrameAt >= framePeriod) draw(screen);
}

int readTyped(uint8_t* buffer, int capacity) {
    if (!drawing()) return 0;
    int count = host::readWaiting(buffer, capacity);
    if (count < 0) letGo();
    return count;
}

void wantKeys(bool want) {
    if (want == keysWanted) return;
    keysWanted = want;
    if (host::terminalOpen()) watchTerminal();
}

void suspend(const Screen& screen) {
    if (!drawing()) return;
    leave(screen, false);
    suspended = true;
}

void resume(const Screen& screen) {
    if (!suspended) return;
    suspended = false;
    if (!host::terminalOpen()) return;
    host::enterRawMode();
    watchTerminal();
    // The child program drew over the screen: everything is drawn again.
    drawAll(screen);
}

void finish(const Screen& screen) {
    suspended = false;
    leave(screen, true);
    unwatchTerminal();
    timers::disarm(timers::terminalStall);
    pendingCount = 0;
    host::closeTerminal();
}

void stallDue() {
    if (writePending()) return;
    if (host::terminalOpen() && timers::now() - lastProgress >= stallLimit) letGo();
}

void setStallLimit(uint32_t milliseconds) { stallLimit = milliseconds * timers::millisecond; }

}  // namespace pc::sysopterm
