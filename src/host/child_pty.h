#pragma once
// Inside the virtual PC: the pseudo-terminal a child program (the sysop's shell) runs on
// when the sysop's screen is a watcher's socket rather than a terminal of the door's.
#include <cstdint>

namespace pc::childpty {

// Makes one of the given size; false when the host has none to give.
bool open(uint16_t columns, uint16_t rows);
const char* name();                            // the terminal the child opens; nullptr when none is made
int master();                                  // the door's end: the child's output to read, its keys to write
void resize(uint16_t columns, uint16_t rows);  // the child's foreground is told (SIGWINCH)
void hangUp();                                 // the door's end closed: the child's session gets SIGHUP
void close();

// A descriptor that becomes readable once the child has ended; -1 when the host has none.
int watchChild(int pid);

}  // namespace pc::childpty
