#pragma once
// Inside the virtual PC: the sysop's tty, the terminal device on the host the sysop
// sits at (the watch client's own too). Which one, its modes, its size, its bytes in
// and out, never blocking.
#include <cstdint>

namespace pc::host {

// path nullptr: standard input and output. False when it is no terminal we can use.
bool openTty(const char* path);
void closeTty();  // modes given back first
bool ttyOpen();
int ttyInput();   // the descriptor keys arrive on, -1 when none
int ttyOutput();  // the descriptor frames go to, -1 when none

void enterRawMode();     // no echo, no line editing, no signals, bytes as they are
void restoreTtyModes();  // the modes it had when opened

// Columns and rows; 80 x 25 when the terminal does not say.
void ttySize(uint16_t& columns, uint16_t& rows);

// Bytes waiting now, at most capacity; -1 once the terminal is gone (hung up).
int readWaiting(uint8_t* buffer, int capacity);

// Writes what the terminal takes now: the count, -1 once it is gone.
int32_t writeSome(const char* bytes, uint32_t count);
// The same to any descriptor that does not block; a socket's peer that is gone is -1,
// never a signal.
int32_t writeSomeTo(int fd, const char* bytes, uint32_t count, bool socket);

}  // namespace pc::host
