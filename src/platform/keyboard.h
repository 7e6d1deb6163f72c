#pragma once
// The keyboard: the BIOS's buffer of keystrokes, filled by scripted keys or by the key
// decoder from what the sysop types on the terminal.
#include <cstdint>

namespace pc {

bool keyPressed();
// Waits; an extended key gives 0, then its scan code. Headless, no key ever comes: it
// sleeps until an end signal ends the program.
uint8_t readKey();
// Test control: scripted local keys (0, scan for extended).
void pushKeys(const uint8_t* keys, uint16_t count);

}  // namespace pc
