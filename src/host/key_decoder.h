#pragma once
// Turns the bytes a terminal sends for its keys (xterm, VT220, rxvt, screen/tmux and
// Linux-console sequences, UTF-8 characters) into PC keystrokes.
#include <cstdint>

namespace pc::keys {

// A keystroke as the BIOS keeps it: the character in the low byte, the scan code in
// the high byte; character 0 marks an extended key.
constexpr uint16_t keystroke(uint8_t ch, uint8_t scanCode = 0) { return static_cast<uint16_t>(ch | (scanCode << 8)); }
constexpr uint16_t extendedKey(uint8_t scanCode) { return keystroke(0, scanCode); }

// A sequence that waits longer than this for its next byte is taken as it stands:
// a lone ESC is the Esc key.
inline constexpr uint32_t keyPauseMilliseconds = 40;

// Back to the start: a sequence begun is forgotten. The caller's pause timer is its own.
void resetKeyDecoder();

// Feeds bytes; the keystrokes they complete go to keys, which has room for count + 1.
// Gives how many were stored. A sequence may be split across calls.
uint16_t decodeKeyBytes(const uint8_t* bytes, uint16_t count, uint16_t* keys);

// A sequence has begun and is not finished yet.
bool keyDecoderWaiting();

// The pause ran out: what the bytes so far stand for goes to keys (room for 1).
uint16_t endKeyPause(uint16_t* keys);

}  // namespace pc::keys
