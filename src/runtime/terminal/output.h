#pragma once
// The one output path: every text to the local emulator and, for a remote caller,
// to the serial port. A text to a remote caller may wait on the line; that wait runs
// the held output service (serveHeldOutputWait), so any call that sends may end the
// program as getKey does (limits, carrier loss, the sysop's F9).
#include <cstdint>

#include "pc/text.h"

namespace door {

void sendText(const Text& text);
void sendText(const char* text);
void sendCharacter(uint8_t ch);  // sendText of a one-character text (a 0 byte included)
void sendLine(const Text& text);
void sendLine(const char* text);
void sendNumber(int16_t n);
void sendBell();
void setColor(int16_t foreground, int16_t background);
int16_t foregroundColor();
int16_t backgroundColor();
void clearScreen();
// The bytes that clear the caller's screen and home the cursor on every terminal of
// the caller's kind: xterm-type terminals neither home on ESC[2J nor clear on FF.
const char* screenClearing();
void moveCursor(int16_t column, int16_t row);
Text buildColorSequence(uint8_t attribute);

}  // namespace door
