#pragma once
// The PC's key codes as the BIOS gives them: the characters of the keys the door acts
// on, and the scan codes of the extended keys (character 0). Shared by the terminal's
// key decoder, the door's key reading, the sysop's keys and chat. Nothing here ends the
// program.
#include <cstdint>

namespace pc::keys {

// Characters.
inline constexpr uint8_t keyBackspace = 8;
inline constexpr uint8_t keyFormFeed = 12;  // Ctrl+L
inline constexpr uint8_t keyEnter = 13;
inline constexpr uint8_t keyEscape = 27;
inline constexpr uint8_t keyBlank = 32;

// Scan codes of extended keys, unmodified.
inline constexpr uint8_t scanAltD = 32;
inline constexpr uint8_t scanF1 = 59;  // F1-F10 follow one another
inline constexpr uint8_t scanF6 = 64;
inline constexpr uint8_t scanF7 = 65;
inline constexpr uint8_t scanF9 = 67;
inline constexpr uint8_t scanF10 = 68;
inline constexpr uint8_t scanHome = 71;
inline constexpr uint8_t scanUp = 72;
inline constexpr uint8_t scanPageUp = 73;
inline constexpr uint8_t scanLeft = 75;
inline constexpr uint8_t scanRight = 77;
inline constexpr uint8_t scanEnd = 79;
inline constexpr uint8_t scanDown = 80;
inline constexpr uint8_t scanPageDown = 81;
inline constexpr uint8_t scanInsert = 82;
inline constexpr uint8_t scanDelete = 83;
static_assert(scanF6 == scanF1 + 5 && scanF7 == scanF1 + 6 && scanF9 == scanF1 + 8 && scanF10 == scanF1 + 9);

}  // namespace pc::keys
