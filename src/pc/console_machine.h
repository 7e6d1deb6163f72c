#pragma once
// Inside the virtual PC: what the program services and the other devices ask of the
// console. Nothing here ends the program.
#include <cstdint>

namespace pc::machine {

void startConsole();       // read LANGDOOR_CONSOLE and LANGDOOR_VIDEO
void openSysopTerminal();  // the sysop's terminal LANGDOOR_CONSOLE names, drawn
void flushConsole();       // draw changed cells on the sysop's terminal now
// A line of the machine's own to the sysop, on the local console and in the door log.
void tellSysop(const char* message);
void setConsoleCursorShape(uint16_t cx);  // int 10h function 01h

}  // namespace pc::machine
