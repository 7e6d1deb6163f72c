#pragma once
// The keyboard: the BIOS's buffer of keystrokes, filled by scripted keys or by the key
// decoder from what the sysop types on the terminal.
#include <cstdint>

namespace pc {

bool keyPressed();
// Waits; an extended key gives 0, then its scan code. Headless, no key ever comes: it
// sleeps until an end signal ends the program.
uint8_t readKey();
// readKey for line input: with no keyboard to read (headless, or the terminal gone) and
// no key typed ahead, a fatal I/O error (161) rather than a wait for an end signal. A
// console on a watcher's socket is a keyboard still to come.
uint8_t readLineKey();
// Test control: scripted local keys (0, scan for extended).
void pushKeys(const uint8_t* keys, uint16_t count);

}  // namespace pc
