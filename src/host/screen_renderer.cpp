/*
 * Draws the PC text screen on an ANSI terminal, sending only the cells that changed. renderFrame
 * compares the new cells with drawn[] and writes escape sequences and UTF-8 to the caller's
 * buffer; the remembered cursor place, attribute and visibility spare it repeats. That memory has
 * to match the terminal: once something else has moved the cursor or changed colours,
 * forgetCursorAndColours must be called, and forgetScreen when the whole picture is in doubt.
 */
#include "host/screen_renderer.h"

#include <cstdio>
#include <cstring>

#include "host/cp437.h"

namespace pc::renderer {

namespace {

// Character and attribute in turn, laid out like the cells given to renderFrame.
uint8_t drawn[screenBytes];
bool drawnKnown = false;  // drawn[] is what the terminal shows
bool mustClear = true;
bool monochromeScreen = false;
int terminalColumns = screenColumns;
int terminalRows = screenRows;
bool toldTooSmall = false;

// The terminal's own state as far as we know it; 0 / -1 for "unknown".
int atColumn = 0, atRow = 0;
// An int, so that -1 differs from all 256 attribute bytes and forces the next one to be written.
int attributeShown = -1;
int cursorShown = -1;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends at p with no limit and no closing zero: the buffer must hold the longest output, a full
// redraw with every attribute changing.
struct Writer {
    char* p;
    void text(const char* s) {
        size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    }
    void number(int n) {
        char digits[8];
        int count = 0;
        // Digits come out lowest first and are then written in reverse; the do loop makes 0 give
        // "0". n must not be negative.
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0) *p++ = digits[--count];
    }
    void ch(char c) { *p++ = c; }
};

// The leading 0 resets everything, so underline or blink from the previous attribute cannot
// linger. In colour, 1Eh is bright 6 on 1, which maps to 3 and 4 and gives ESC[0;93;44m.
void writeAttribute(Writer& w, uint8_t attribute) {
    int foreground = 0, background = 0;
    bool bright = (attribute & 0x08) != 0;
    bool underline = false;
    if (monochromeScreen) {
        // The monochrome adapter knows normal, bright, underlined, reverse and hidden.
        int colours = attribute & 0x77;
        if (colours == 0x70) {
            foreground = 0;
            background = 7;
        } else if (colours == 0x00) {
            foreground = 0;
            // Bright black would be code 90, a visible grey, and the hidden text would show.
            bright = false;
        } else {
            foreground = 7;
            underline = (attribute & 0x07) == 0x01;
        }
    } else {
        foreground = attribute & 0x07;
        background = (attribute >> 4) & 0x07;
    }
    w.text("\x1b[0;");
    w.number((bright ? 90 : 30) + ansiColour[foreground]);
    w.ch(';');
    w.number(40 + ansiColour[background]);
    if (underline) w.text(";4");
    if (attribute & 0x80) w.text(";5");
    w.ch('m');
}

// A move to the right in a known row uses the short relative form: from column 5 to 9 it is
// ESC[4C. An unknown place is 0, which matches no real row, so it takes the absolute form.
void moveTo(Writer& w, int column, int row) {
    if (row == atRow && column == atColumn) return;
    if (row == atRow && atColumn != 0 && column > atColumn) {
        w.text("\x1b[");
        if (column - atColumn > 1) w.number(column - atColumn);
        w.ch('C');
    } else {
        w.text("\x1b[");
        w.number(row);
        w.ch(';');
        w.number(column);
        w.ch('H');
    }
    atColumn = column;
    atRow = row;
}

void tellTooSmall(Writer& w) {
    // The title is the one place a terminal smaller than the screen still shows.
    char line[128];
    std::snprintf(line, sizeof line, "\x1b]2;langdoor: this terminal is %dx%d, the local screen needs 80x25\x07",
                  terminalColumns, terminalRows);
    w.text(line);
}

}  // namespace

void forgetScreen(uint16_t columns, uint16_t rows, bool monochrome) {
    monochromeScreen = monochrome;
    terminalColumns = columns;
    terminalRows = rows;
    toldTooSmall = false;
    drawnKnown = false;
    mustClear = true;
    forgetCursorAndColours();
}

void noteTerminalSize(uint16_t columns, uint16_t rows) {
    if (columns == terminalColumns && rows == terminalRows) return;
    terminalColumns = columns;
    terminalRows = rows;
    // The flag survives a change from one small size to another, so the title is sent once until
    // the terminal has been large enough again.
    if (columns >= screenColumns && rows >= screenRows) toldTooSmall = false;
    drawnKnown = false;
    mustClear = true;
}

void forgetCursorAndColours() {
    atColumn = atRow = 0;
    attributeShown = -1;
    cursorShown = -1;
}

uint32_t renderAttribute(uint8_t attribute, char* out) {
    Writer w{out};
    writeAttribute(w, attribute);
    return static_cast<uint32_t>(w.p - out);
}

uint32_t renderFrame(const uint8_t* cells, uint8_t cursorColumn, uint8_t cursorRow, bool cursorVisible, uint8_t bells,
                     char* out) {
    Writer w{out};
    if (mustClear) {
        // Colours are reset before the erase, because many terminals fill the cleared screen with
        // the current background.
        w.text("\x1b[0m\x1b[H\x1b[2J");
        atColumn = atRow = 1;
        attributeShown = -1;
        mustClear = false;
        if ((terminalColumns < screenColumns || terminalRows < screenRows) && !toldTooSmall) {
            tellTooSmall(w);
            toldTooSmall = true;
        }
    }
    int rows = terminalRows < screenRows ? terminalRows : screenRows;
    int columns = terminalColumns < screenColumns ? terminalColumns : screenColumns;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            // Two bytes a cell, with row and column counted from 1: row 2, column 3 is at 164.
            int i = ((row - 1) * screenColumns + column - 1) * 2;
            uint8_t ch = cells[i], attribute = cells[i + 1];
            if (drawnKnown && drawn[i] == ch && drawn[i + 1] == attribute) continue;
            moveTo(w, column, row);
            if (attribute != attributeShown) {
                writeAttribute(w, attribute);
                attributeShown = attribute;
            }
            w.p += cp437::encodeGlyph(ch, w.p);
            drawn[i] = ch;
            drawn[i + 1] = attribute;
            // At the terminal's last column the cursor waits to wrap: its place is unsure.
            if (column == terminalColumns)
                atColumn = atRow = 0;
            else
                ++atColumn;
        }
    }
    // Cells beyond a small terminal were not drawn, but noteTerminalSize clears this flag when the
    // size changes, so they are sent once they fit.
    drawnKnown = true;
    for (uint8_t i = 0; i < bells; ++i) w.ch('\a');

    // A cursor outside the visible part is hidden and not moved, since a terminal would clamp it
    // to an edge.
    bool onTerminal = cursorColumn >= 1 && cursorColumn <= columns && cursorRow >= 1 && cursorRow <= rows;
    bool showCursor = cursorVisible && onTerminal;
    if (onTerminal) moveTo(w, cursorColumn, cursorRow);
    if (static_cast<int>(showCursor) != cursorShown) {
        w.text(showCursor ? "\x1b[?25h" : "\x1b[?25l");
        cursorShown = showCursor;
    }
    return static_cast<uint32_t>(w.p - out);
}

}  // namespace pc::renderer
