#include "platform/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_terminal.h"
#include "platform/key_decoder.h"
#include "platform/machine.h"
#include "platform/terminal_renderer.h"

namespace pc {

uint8_t currentAttr = 0x07;
bool snowCheck = false;

namespace {

constexpr int screenColumns = 80;
constexpr int screenRows = 25;
constexpr uint8_t lightGrey = 0x07;
constexpr uint16_t colorCursorShape = 0x0607;  // the two bottom scan lines of 8
constexpr uint16_t monoCursorShape = 0x0B0C;   // the two bottom scan lines of 14
constexpr uint16_t cursorOffBit = 0x2000;

constexpr std::array<uint8_t, videoBytes> blankScreen() {
    std::array<uint8_t, videoBytes> cells{};
    for (uint16_t i = 0; i < videoBytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1u] = lightGrey;
    }
    return cells;
}

// Both adapters' memory exists; the video mode decides which one is the screen.
std::array<uint8_t, videoBytes> colorMemory = blankScreen();
std::array<uint8_t, videoBytes> monoMemory = blankScreen();
uint8_t videoMode = 3;
// Points into one of the two arrays and moves only in startConsole, so writes into the other array
// through videoMemory stay unseen.
uint8_t* screen = colorMemory.data();

// Window and cursor in absolute columns and rows from 1.
int windowLeft = 1, windowTop = 1, windowRight = screenColumns, windowBottom = screenRows;
// The cursor stays inside the window: setWindow moves it to the new corner and gotoXY refuses any
// place outside.
int cursorColumn = 1, cursorRow = 1;
uint16_t shape = colorCursorShape;

uint32_t bells = 0;
uint8_t bellsToRing = 0;  // rung on the terminal with the next frame

// The keyboard buffer: keystrokes (character, scan code), oldest first. Large enough
// for a scripted line of the longest text and more.
constexpr uint16_t keyBufferSize = 512;
uint16_t keyBuffer[keyBufferSize];
uint16_t keyHead = 0;  // next to read
uint16_t keyCount = 0;
bool scanCodePending = false;  // an extended key was read as 0: its scan code comes next
uint8_t pendingScanCode = 0;

// The sysop's terminal while the program runs on one.
bool hooksRegistered = false;
bool suspended = false;         // a child program has the terminal
bool keyboardFull = false;      // typed bytes wait in the terminal until keys are read
uint32_t lastFrameAt = 0;
uint32_t lastInputCheckAt = 0;
uint32_t lastKeyByteAt = 0;
uint32_t waitsAtInputCheck = 0;
char frame[renderer::largestFrame];

// Draw at least this often while output runs without an idle point; look for typed
// bytes at least this often while the door is busy.
constexpr uint32_t framePeriodMilliseconds = 10;
constexpr uint32_t inputPeriodMilliseconds = 5;
constexpr uint32_t longestKeyWait = 250;

bool drawing() { return host::terminalOpen() && !suspended; }

// Two bytes a cell, positions from 1: column 3 of row 2 is (80 + 2) * 2 = 164 bytes in. Nothing is
// range checked here.
uint8_t* cellAt(int column, int row) { return screen + ((row - 1) * screenColumns + column - 1) * 2; }

void blankCells(int column, int row, int count) {
    uint8_t* cell = cellAt(column, row);
    for (int i = 0; i < count; ++i) {
        cell[2 * i] = ' ';
        cell[2 * i + 1] = currentAttr;
    }
}

void scrollWindowUp() {
    size_t rowBytes = static_cast<size_t>(windowRight - windowLeft + 1) * 2;
    // Top to bottom, so each row is read before it is overwritten; a window one row high skips the
    // loop and is only blanked.
    for (int row = windowTop; row < windowBottom; ++row)
        std::memmove(cellAt(windowLeft, row), cellAt(windowLeft, row + 1), rowBytes);
    blankCells(windowLeft, windowBottom, windowRight - windowLeft + 1);
}

void lineFeed() {
    if (cursorRow < windowBottom) ++cursorRow;
    else scrollWindowUp();
}

void putChar(uint8_t ch) {
    switch (ch) {
        case 0x07:
            ++bells;
            if (drawing() && bellsToRing < 4) ++bellsToRing;
            break;
        case 0x08:
            if (cursorColumn > windowLeft) --cursorColumn;
            break;
        case 0x0D:
            cursorColumn = windowLeft;
            break;
        case 0x0A:
            lineFeed();
            break;
        default: {
            uint8_t* cell = cellAt(cursorColumn, cursorRow);
            cell[0] = ch;
            cell[1] = currentAttr;
            if (++cursorColumn > windowRight) {
                cursorColumn = windowLeft;
                lineFeed();
            }
        }
    }
}

void drawFrame() {
    uint16_t columns = 0, rows = 0;
    host::terminalSize(columns, rows);
    renderer::noteTerminalSize(columns, rows);
    uint32_t count = renderer::renderFrame(screen, static_cast<uint8_t>(cursorColumn), static_cast<uint8_t>(cursorRow),
                                           (shape & cursorOffBit) == 0, bellsToRing, frame);
    bellsToRing = 0;
    lastFrameAt = host::monotonicMilliseconds();
    if (count > 0 && !host::writeAll(frame, count)) {
        // The terminal is gone: the console goes on without a screen.
        machine::unwatchDescriptor(host::terminalInput());
        host::closeTerminal();
    }
}

// During long output the terminal follows every few milliseconds, not at every byte.
void drawIfDue() {
    if (drawing() && host::monotonicMilliseconds() - lastFrameAt >= framePeriodMilliseconds) drawFrame();
}

uint16_t keyBufferFree() { return static_cast<uint16_t>(keyBufferSize - keyCount); }

bool storeKeystroke(uint16_t key) {
    if (keyCount == keyBufferSize) return false;  // full, as the BIOS drops it
    keyBuffer[(keyHead + keyCount) % keyBufferSize] = key;
    ++keyCount;
    return true;
}

void storeKeystrokes(const uint16_t* keys, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) storeKeystroke(keys[i]);
    if (count > 0) machine::noteActivity();
}

void endKeyPauseIfOver(uint32_t now) {
    if (!keys::keyDecoderWaiting() || now - lastKeyByteAt < keys::keyPauseMilliseconds) return;
    uint16_t key[1];
    storeKeystrokes(key, keys::endKeyPause(key));
}

// Takes what the sysop typed into the keyboard buffer. Reading stops while the buffer
// has no room, so typed bytes wait in the terminal rather than get lost.
void takeTypedKeys(bool always) {
    if (!drawing()) return;
    uint32_t now = host::monotonicMilliseconds();
    uint32_t waits = machine::idleWaitCount();
    if (!always && waits == waitsAtInputCheck && now - lastInputCheckAt < inputPeriodMilliseconds) return;
    waitsAtInputCheck = waits;
    lastInputCheckAt = now;
    constexpr int chunk = 256;
    for (;;) {
        int room = keyBufferFree() - 2;  // a chunk gives at most one key more than its bytes
        if (room <= 0) {
            // Not watched while full, or every idle wait would wake at once.
            machine::unwatchDescriptor(host::terminalInput());
            keyboardFull = true;
            break;
        }
        int capacity = room < chunk ? room : chunk;
        uint8_t bytes[chunk];
        int count = host::readWaiting(bytes, capacity);
        if (count < 0) {
            machine::unwatchDescriptor(host::terminalInput());
            host::closeTerminal();
            return;
        }
        if (count == 0) break;
        endKeyPauseIfOver(now);  // what came before a pause stands on its own
        uint16_t keys[chunk + 1];
        storeKeystrokes(keys, keys::decodeKeyBytes(bytes, static_cast<uint16_t>(count), keys));
        lastKeyByteAt = now;
        if (count < capacity) break;
    }
    endKeyPauseIfOver(now);
}

bool keyWaiting() { return scanCodePending || keyCount > 0; }

uint8_t takeKey() {
    if (scanCodePending) {
        scanCodePending = false;
        return pendingScanCode;
    }
    uint16_t key = keyBuffer[keyHead];
    keyHead = static_cast<uint16_t>((keyHead + 1) % keyBufferSize);
    --keyCount;
    if (keyboardFull && drawing()) {
        machine::watchDescriptor(host::terminalInput());
        keyboardFull = false;
    }
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    if (ch == 0) {
        scanCodePending = true;
        pendingScanCode = static_cast<uint8_t>(key >> 8);
    }
    return ch;
}

void leaveTerminal(bool toTheEnd) {
    if (!drawing()) return;
    drawFrame();
    if (!host::terminalOpen()) return;
    char tail[64];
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
    host::writeAll(tail, count);
    host::restoreTerminalModes();
    machine::unwatchDescriptor(host::terminalInput());
}

void suspendTerminal() {
    if (!drawing()) return;
    leaveTerminal(false);
    suspended = true;
}

void resumeTerminal() {
    if (!suspended) return;
    suspended = false;
    if (!host::terminalOpen()) return;
    host::enterRawMode();
    machine::watchDescriptor(host::terminalInput());
    keys::resetKeyDecoder();
    // The child program drew over the screen: everything is drawn again.
    uint16_t columns = 0, rows = 0;
    host::terminalSize(columns, rows);
    renderer::forgetScreen(columns, rows, videoMode == 7);
    drawFrame();
}

void finishTerminal() {
    suspended = false;
    leaveTerminal(true);
    host::closeTerminal();
}

bool serialLineOnStdio() {
    char name[] = "LANGDOOR_COMx";
    for (char n = '1'; n <= '4'; ++n) {
        name[12] = n;
        const char* value = std::getenv(name);
        if (value != nullptr && std::strncmp(value, "stdio", 5) == 0) return true;
    }
    return false;
}

void openSysopTerminal() {
    const char* setting = std::getenv("LANGDOOR_CONSOLE");
    if (setting != nullptr && std::strcmp(setting, "none") == 0) return;
    if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) {
        // Standard input and output carrying a caller are no screen for the sysop.
        if (serialLineOnStdio()) return;
        if (!host::openTerminal(nullptr)) return;
    } else if (!host::openTerminal(setting)) {
        std::fprintf(stderr, "langdoor: LANGDOOR_CONSOLE=%s is no terminal; the local screen is not shown\n", setting);
        return;
    }
    host::enterRawMode();
    machine::watchDescriptor(host::terminalInput());
    keyboardFull = false;
    keys::resetKeyDecoder();
    uint16_t columns = 0, rows = 0;
    host::terminalSize(columns, rows);
    renderer::forgetScreen(columns, rows, videoMode == 7);
    drawFrame();
}

}  // namespace

uint8_t videoModeAtStart() {
    machine::boundary();
    return videoMode;
}

uint8_t* videoMemory(uint16_t segment) {
    machine::boundary();
    if (segment == colorSegment) return colorMemory.data();
    if (segment == monoSegment) return monoMemory.data();
    return nullptr;
}

void setWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    machine::boundary();
    if (x1 < 1 || x1 > x2 || x2 > screenColumns || y1 < 1 || y1 > y2 || y2 > screenRows) return;
    windowLeft = x1;
    windowTop = y1;
    windowRight = x2;
    windowBottom = y2;
    cursorColumn = x1;
    cursorRow = y1;
}

uint8_t whereX() {
    machine::boundary();
    return static_cast<uint8_t>(cursorColumn - windowLeft + 1);
}

uint8_t whereY() {
    machine::boundary();
    return static_cast<uint8_t>(cursorRow - windowTop + 1);
}

void gotoXY(uint8_t x, uint8_t y) {
    machine::boundary();
    // Worked out as int, then checked against the edge: with the window at columns 11 to 20, x =
    // 10 gives 20 and is taken, x = 11 gives 21 and is ignored.
    int column = windowLeft + x - 1;
    int row = windowTop + y - 1;
    if (x < 1 || y < 1 || column > windowRight || row > windowBottom) return;
    cursorColumn = column;
    cursorRow = row;
}

void clearWindow() {
    machine::boundary();
    for (int row = windowTop; row <= windowBottom; ++row) blankCells(windowLeft, row, windowRight - windowLeft + 1);
    cursorColumn = windowLeft;
    cursorRow = windowTop;
}

void clearToEndOfLine() {
    machine::boundary();
    blankCells(cursorColumn, cursorRow, windowRight - cursorColumn + 1);
}

void writeChar(uint8_t ch) {
    machine::boundary();
    putChar(ch);
    drawIfDue();
}

void writeText(const Text& text) {
    machine::boundary();
    for (uint16_t i = 0; i < text.length; ++i) putChar(text.bytes[i]);
    drawIfDue();
}

void writeCString(const char* s) {
    machine::boundary();
    for (; *s != '\0'; ++s) putChar(static_cast<uint8_t>(*s));
    drawIfDue();
}

bool keyPressed() {
    machine::boundary();
    if (!keyWaiting()) takeTypedKeys(false);
    if (keyWaiting()) return true;
    if (keys::keyDecoderWaiting()) {
        // A lone ESC becomes a key when its pause is over, not at the next idle second.
        uint32_t waited = host::monotonicMilliseconds() - lastKeyByteAt;
        machine::wakeWithin(waited >= keys::keyPauseMilliseconds ? 1 : keys::keyPauseMilliseconds - waited);
    }
    machine::noteIdlePoll();
    return false;
}

namespace {

// A read from a keyboard that is not there (headless, or the sysop's terminal gone).
constexpr int16_t ioDeviceReadFault = 161;

// Headless, no key ever comes: a line read fails as a fatal I/O error, a key read
// sleeps until an end signal ends the program.
uint8_t waitForKey(bool failWithoutKeyboard) {
    for (;;) {
        if (!keyWaiting()) takeTypedKeys(true);
        if (keyWaiting()) return takeKey();
        if (failWithoutKeyboard && !host::terminalOpen()) runtimeError(ioDeviceReadFault);
        // Nothing typed: sleep until the terminal has bytes, an ESC's pause is over, or
        // an end signal ends the program at the boundary.
        uint32_t wait = longestKeyWait;
        if (keys::keyDecoderWaiting()) {
            uint32_t waited = host::monotonicMilliseconds() - lastKeyByteAt;
            wait = waited >= keys::keyPauseMilliseconds ? 1 : keys::keyPauseMilliseconds - waited;
        }
        machine::idleWait(wait);
        machine::boundary();
    }
}

}  // namespace

uint8_t readKey() {
    machine::boundary();
    return waitForKey(false);
}

void readLine(Text& line) {
    machine::boundary();
    line = Text{};
    for (;;) {
        uint8_t key = waitForKey(true);
        if (key == 0) {
            (void)waitForKey(true);  // extended keys have no place in a line
        } else if (key == '\r') {
            putChar('\r');
            putChar('\n');
            drawIfDue();
            return;
        } else if (key == 0x08) {
            if (line.length > 0) {
                --line.length;
                putChar(0x08);
                putChar(' ');
                putChar(0x08);
            }
        } else if (key >= 0x20 && line.length < textCapacity) {
            appendChar(line, key);
            putChar(key);
        }
    }
}

void pushKeys(const uint8_t* keys, uint16_t count) {
    machine::boundary();
    for (uint16_t i = 0; i < count; ++i) {
        if (keys[i] == 0 && i + 1 < count) {
            storeKeystroke(keys::extendedKey(keys[i + 1]));
            ++i;
        } else {
            storeKeystroke(keys::keystroke(keys[i]));
        }
    }
    if (count > 0) machine::noteActivity();
}

uint32_t bellCount() {
    machine::boundary();
    return bells;
}

bool consoleIsHeadless() {
    machine::boundary();
    return !host::terminalOpen();
}

uint16_t cursorShape() {
    machine::boundary();
    return shape;
}

namespace machine {

void startConsole() {
    finishTerminal();
    const char* video = std::getenv("LANGDOOR_VIDEO");
    videoMode = video != nullptr && std::strcmp(video, "mono") == 0 ? 7 : 3;
    screen = videoMode == 7 ? monoMemory.data() : colorMemory.data();
    shape = videoMode == 7 ? monoCursorShape : colorCursorShape;
    windowLeft = windowTop = 1;
    windowRight = screenColumns;
    windowBottom = screenRows;
    currentAttr = lightGrey;
    scanCodePending = false;
    bellsToRing = 0;
    if (!hooksRegistered) {
        addHostHooks(suspendTerminal, resumeTerminal, finishTerminal);
        hooksRegistered = true;
    }
    openSysopTerminal();
}

void flushConsole() {
    if (drawing()) drawFrame();
}

// Just stored; the terminal is handed the new shape at the next draw.
void setConsoleCursorShape(uint16_t cx) { shape = cx; }

}  // namespace machine

}  // namespace pc
