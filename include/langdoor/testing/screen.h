#pragma once
// <langdoor/testing/screen.h>: a screen of 80 x 25 cells as a test reads it, each cell a
// character and its PC colours: the sysop's (the PC's own screen, the status line on its
// last rows) or the caller's (what an ANSI terminal makes of the bytes the caller
// received). Columns and rows count from 1. Nothing here ends the program.
#include <cstdint>
#include <string>
#include <string_view>

namespace langdoor::testing {

struct Cell {
    char32_t character = U' ';  // as Unicode (a PC character's glyph)
    uint8_t attribute = 0x07;   // the PC's: foreground 0-15, background 0-7 << 4, blink 80h
    int foreground() const { return attribute & 0x0F; }
    int background() const { return (attribute >> 4) & 0x07; }
    bool blinking() const { return (attribute & 0x80) != 0; }
};

class Screen {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    // What a terminal shows after the bytes, from a blank light grey screen, scrolling at
    // the bottom row: the text as UTF-8 (utf8) or as PC bytes; with ansi, escape sequences
    // as an ANSI terminal takes them (colours, cursor moves, clears; others show nothing),
    // without, ESC shows as the PC's picture for it and what follows as text.
    static Screen ofTerminal(std::string_view bytes, bool utf8, bool ansi = true);
    // The PC's screen now (its video memory).
    static Screen ofPc();

    Cell cell(int column, int row) const;           // a blank light grey cell outside the screen
    std::string row(int row) const;                 // its text as UTF-8, without trailing blanks
    std::string text() const;                       // every row and "\n", for a failure message
    int rowHolding(std::string_view wanted) const;  // the first row holding the text; 0: none
    bool shows(std::string_view text) const { return rowHolding(text) != 0; }
    int cursorColumn() const { return atColumn; }
    int cursorRow() const { return atRow; }

private:
    uint8_t characters[rows][columns] = {};  // PC bytes
    uint8_t attributes[rows][columns] = {};
    int atColumn = 1;  // the cursor
    int atRow = 1;
    friend struct TerminalState;
};

}  // namespace langdoor::testing
