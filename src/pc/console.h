#pragma once
// The local text console: 80 x 25 cells in video memory, a window, a cursor, the
// current attribute, and the keyboard (keyboard.h). Drawn onto the sysop's terminal
// (sysop_terminal.h), or headless.
// LANGDOOR_CONSOLE: auto (the terminal on standard input and output, unless a serial
// line uses them), none (headless), the path of a terminal, or socket:PATH (headless
// until a watcher attaches). LANGDOOR_VIDEO=mono starts in video mode 7 with the screen
// at B000h.
#include <cstdint>

#include "host/screen_renderer.h"
#include "pc/keyboard.h"
#include "pc/text.h"

namespace pc {

extern uint8_t currentAttr;  // attribute of the next write and of cleared cells
extern bool snowCheck;       // wait for retrace on writes (no effect on a host)

inline constexpr uint16_t colorSegment = 0xB800;
inline constexpr uint16_t monoSegment = 0xB000;
inline constexpr uint16_t videoBytes = renderer::screenBytes;

uint8_t videoModeAtStart();              // 3, or 7 when LANGDOOR_VIDEO=mono
uint8_t* videoMemory(uint16_t segment);  // 4000 bytes at B800h or B000h; nullptr elsewhere

// Window in absolute columns and rows from 1; a window that does not fit is ignored.
void setWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
uint8_t whereX();                   // cursor column within the window, from 1
uint8_t whereY();                   // cursor row within the window, from 1
void gotoXY(uint8_t x, uint8_t y);  // outside the window: ignored
void clearWindow();                 // blanks in currentAttr, cursor to (1, 1)
void clearToEndOfLine();            // blanks in currentAttr to the window's edge
// BEL beeps, BS moves left (not past column 1, no erase), CR to column 1, LF down
// (scrolling at the bottom); every other byte is a glyph; wrap at the right edge.
void writeChar(uint8_t ch);
void writeText(const Text& text);
void writeCString(const char* s);

// Echoed line input from the keyboard up to Enter (echoed as CR LF): backspace erases
// one character, extended keys are ignored, at most 255 characters are kept. With no
// keyboard to read (headless, or the terminal gone) and no key typed ahead, it is a
// fatal I/O error (161); on a watcher's socket it waits for a watcher's keys.
void readLine(Text& line);

// Test control.
uint32_t bellCount();
bool consoleIsHeadless();
uint16_t cursorShape();  // as int 10h function 03h gives it in CX (2000h: hidden)

}  // namespace pc
