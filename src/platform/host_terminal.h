#pragma once
// The sysop's terminal on the host: which one, its modes (raw while the door runs,
// its own around a child program and at the end), its size, its bytes in and out.
#include <cstdint>

namespace pc::host {

// path nullptr: standard input and output. False when it is no terminal we can use.
bool openTerminal(const char* path);
void closeTerminal();           // modes given back first
bool terminalOpen();
int terminalInput();            // the descriptor keys arrive on, -1 when none

void enterRawMode();            // no echo, no line editing, no signals, bytes as they are
void restoreTerminalModes();    // the modes it had when opened

// Columns and rows; 80 x 25 when the terminal does not say.
void terminalSize(uint16_t& columns, uint16_t& rows);

// Bytes waiting now, at most capacity; -1 once the terminal is gone (hung up).
int readWaiting(uint8_t* buffer, int capacity);

// Writes all of it (waiting while the terminal is slow); false once it is gone, or
// once it has taken nothing for the stall limit (a screen nobody reads any more).
bool writeAll(const char* bytes, uint32_t count);
void setStallLimit(uint32_t milliseconds);  // test control; 10 s unless set

// Milliseconds of a cheap monotonic clock.
uint32_t monotonicMilliseconds();

}  // namespace pc::host
