/*
 * Holds the PC's text screen as character and attribute byte pairs and applies writes, scrolling
 * and clearing to those cells in memory. Text output passes through putChar byte by byte, and the
 * sysop's terminal is then offered the state that shown() gathers. Window edges and cursor are
 * kept in absolute screen positions, and the public calls convert to and from window positions.
 * startConsole sets mode, screen, cursor shape and window together, because the drawing and cell
 * arithmetic rely on them agreeing.
 */
#include "pc/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/door_log.h"
#include "pc/door_log_machine.h"
#include "host/screen_renderer.h"
#include "pc/console_machine.h"
#include "pc/keyboard_machine.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "pc/sysop_terminal.h"

namespace pc {

uint8_t currentAttr = 0x07;
bool snowCheck = false;

namespace {

// Around every idle wait, first: the sysop sees the screen as it stands before the door sleeps.
[[maybe_unused]] const bool drawsBeforeWaits = machine::aroundIdleWait(0, machine::flushConsole, nullptr);
// A watcher that attaches sees the screen at once; a line's failure reaches the sysop.
[[maybe_unused]] const bool drawsForWatchers = (sysopterm::drawNow = machine::flushConsole, true);
// The comma expression makes the assignment a side effect of initialising the constant, so the
// hook is set without a call from anywhere.
[[maybe_unused]] const bool tellsForLines = (line::tellSysop = machine::tellSysop, true);

using renderer::screenColumns;
using renderer::screenRows;
constexpr uint8_t lightGrey = 0x07;
constexpr uint16_t colorCursorShape = 0x0607;  // the two bottom scan lines of 8
constexpr uint16_t monoCursorShape = 0x0B0C;   // the two bottom scan lines of 14
constexpr uint16_t cursorOffBit = 0x2000;

// Even bytes hold characters and odd bytes attributes. Being constexpr, it fills both memories
// before any dynamic initialiser runs.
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
// Must change together with videoMode, since shown() passes on both.
uint8_t* screen = colorMemory.data();

// Window and cursor in absolute columns and rows from 1.
int windowLeft = 1, windowTop = 1, windowRight = screenColumns, windowBottom = screenRows;
int cursorColumn = 1, cursorRow = 1;
uint16_t shape = colorCursorShape;

// startConsole leaves this alone, so it counts on across starts.
uint32_t bells = 0;
bool hooksRegistered = false;

// Built afresh for each call, as cursor and shape change between draws. The narrowing casts lose
// nothing because the cursor stays within 80 by 25.
sysopterm::Screen shown() {
    return sysopterm::Screen{screen, static_cast<uint8_t>(cursorColumn), static_cast<uint8_t>(cursorRow),
                             (shape & cursorOffBit) == 0, videoMode == 7};
}

// Rows lie one after another at two bytes a cell: column 3, row 2 is (80 + 2) * 2 = byte 164.
// Nothing is range-checked here.
uint8_t* cellAt(int column, int row) { return screen + ((row - 1) * screenColumns + column - 1) * 2; }

// A count that passes column 80 would run on into the next row, so callers stop at the window's
// right edge.
void blankCells(int column, int row, int count) {
    uint8_t* cell = cellAt(column, row);
    for (int i = 0; i < count; ++i) {
        cell[2 * i] = ' ';
        cell[2 * i + 1] = currentAttr;
    }
}

// Rows move from the top down, so each is copied before it is overwritten. Cells beside the window
// stay put; a window one row high is just blanked.
void scrollWindowUp() {
    size_t rowBytes = static_cast<size_t>(windowRight - windowLeft + 1) * 2;
    for (int row = windowTop; row < windowBottom; ++row)
        std::memmove(cellAt(windowLeft, row), cellAt(windowLeft, row + 1), rowBytes);
    blankCells(windowLeft, windowBottom, windowRight - windowLeft + 1);
}

void lineFeed() {
    if (cursorRow < windowBottom)
        ++cursorRow;
    else
        scrollWindowUp();
}

void putChar(uint8_t ch) {
    switch (ch) {
        case 0x07:
            ++bells;
            sysopterm::ring();
            break;
        case 0x08:
            if (cursorColumn > windowLeft) --cursorColumn;
            break;
        case 0x0D: cursorColumn = windowLeft; break;
        case 0x0A: lineFeed(); break;
        default: {
            uint8_t* cell = cellAt(cursorColumn, cursorRow);
            cell[0] = ch;
            cell[1] = currentAttr;
            // Wrapping comes right after the last column is filled, so the cursor never rests
            // outside the window. In a full-width window the 80th character makes the column 81,
            // which becomes 1 on the next row; a CR LF after it then leaves an empty row.
            if (++cursorColumn > windowRight) {
                cursorColumn = windowLeft;
                lineFeed();
            }
        }
    }
}

void drawIfDue() { sysopterm::drawIfDue(shown()); }

void suspendTerminal() { sysopterm::suspend(shown()); }
void resumeTerminal() {
    machine::forgetKeySequence();
    sysopterm::resume(shown());
}
void finishTerminal() { sysopterm::finish(shown()); }

}  // namespace

uint8_t videoModeAtStart() {
    machine::boundary();
    return videoMode;
}

// Either memory is given out whatever the mode. Writes through the pointer move no cursor and
// trigger no draw; they show at a later one if that memory is the screen.
uint8_t* videoMemory(uint16_t segment) {
    machine::boundary();
    if (segment == colorSegment) return colorMemory.data();
    if (segment == monoSegment) return monoMemory.data();
    return nullptr;
}

void setWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    machine::boundary();
    // Everything is checked before anything is assigned, so a refused window leaves the old window
    // and cursor intact.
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
    // Computed in int so that large arguments cannot wrap back into range: a left edge of 80 and x
    // of 255 give 334, which is refused.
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
    // The cell under the cursor is included: at column 70 with the edge at 80, 11 cells are
    // blanked. The cursor stays.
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

void readLine(Text& line) {
    machine::boundary();
    line = Text{};
    for (;;) {
        uint8_t key = readLineKey();
        // The second byte must be consumed as well, or a 48h following the zero would enter the
        // line as 'H'.
        if (key == 0) {
            (void)readLineKey();  // extended keys have no place in a line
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
            // Stored and echoed together, so a key refused at full capacity does not appear on
            // screen either.
            appendChar(line, key);
            putChar(key);
        }
    }
}

uint32_t bellCount() {
    machine::boundary();
    return bells;
}

bool consoleIsHeadless() {
    machine::boundary();
    return !sysopterm::isOpen();
}

uint16_t cursorShape() {
    machine::boundary();
    return shape;
}

namespace machine {

void startConsole() {
    // Comes before the mode and screen change, so the terminal is finished with the state it was
    // showing.
    finishTerminal();
    const char* video = std::getenv("LANGDOOR_VIDEO");
    videoMode = video != nullptr && std::strcmp(video, "mono") == 0 ? 7 : 3;
    screen = videoMode == 7 ? monoMemory.data() : colorMemory.data();
    shape = videoMode == 7 ? monoCursorShape : colorCursorShape;
    windowLeft = windowTop = 1;
    windowRight = screenColumns;
    windowBottom = screenRows;
    currentAttr = lightGrey;
    resetKeyboard();
    if (!hooksRegistered) {
        addHostHooks(suspendTerminal, resumeTerminal, finishTerminal);
        hooksRegistered = true;
    }
    if (!wiringSwitchedOn()) return;  // the program opens it (openSysopTerminal)
    char message[320];
    sysopterm::open(shown(), message, sizeof message);
    // startDoorLog looks at whether the terminal is open, so it has to follow the open call, and
    // it has to precede tellSysop, which writes to the log.
    if (message[0] != '\0') {
        startDoorLog();  // early, so that this line reaches the log too
        tellSysop(message);
    }
}

void openSysopTerminal() {
    char message[320];
    sysopterm::open(shown(), message, sizeof message);
    if (message[0] != '\0') tellSysop(message);
}

// Starting a log line discards any pieces already gathered for an unfinished one. When standard
// error is the console's terminal, finishLogLine writes nothing, so the message is not shown
// twice.
void tellSysop(const char* message) {
    writeCString(message);
    writeCString("\r\n");
    flushConsole();  // seen now, while the machine may wait for a caller
    startLogLine();
    addToLogLine(message);
    finishLogLine();
}

void flushConsole() { sysopterm::draw(shown()); }

// Only stores the shape; the terminal learns of it at the next draw.
void setConsoleCursorShape(uint16_t cx) { shape = cx; }

}  // namespace machine

}  // namespace pc
