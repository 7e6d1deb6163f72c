#pragma once
// What a door with LANGDOOR_CONSOLE=socket:PATH and `langdoor --watch` say to each other
// over the Unix-domain socket at PATH.
//
// The client speaks first, one line: "langdoor-watch/1 attach COLUMNS ROWS\n" to become
// the sysop's terminal, or "langdoor-watch/1 status\n" for the line --watch DIR lists.
// The door answers one line: "+\n" (attached: the terminal's bytes follow, as for a
// terminal of its own), "-TEXT\n" (refused, TEXT says why; the door closes), or
// "=NODE\tUSER\tMINUTES ON\tMINUTES LEFT\tDOING\tWATCHER\n" (the status; the door
// closes). A door that gives its own name puts it first, "=DOOR\tNODE\t...": seven
// fields, where six are a door without one. Texts are UTF-8.
//
// Attached, the client sends the bytes its terminal types, with escape FFh before a
// command: FFh FFh is a typed FFh, FFh 'Z' and four bytes (columns, rows, each high byte
// first) the terminal's size, which also asks for the whole screen again.
#include <cstdint>

namespace pc::watchproto {

inline constexpr char helloWord[] = "langdoor-watch/1";
inline constexpr char attachWord[] = "attach";
inline constexpr char statusWord[] = "status";
inline constexpr uint32_t helloLimit = 64;  // a longer first line is no client's
inline constexpr uint32_t answerLimit = 512;

inline constexpr uint8_t escape = 0xFF;
inline constexpr uint8_t sizeCommand = 'Z';
inline constexpr uint32_t sizeCommandLength = 6;

inline constexpr uint8_t detachKey = 0x1D;  // Ctrl-], as telnet has it

}  // namespace pc::watchproto
