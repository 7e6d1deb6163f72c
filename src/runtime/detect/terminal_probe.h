#pragma once
// What the caller's terminal can do, asked on the line: an ANSI cursor-position query
// and a RIP query, each judged by the first byte of the answer, the rest swallowed so
// that it never turns up as typed input. A local caller needs no probe.
#include <cstdint>

namespace door {

// The next byte from the caller within seconds, or -1. Ends the program (exit code 0,
// no message; the log tells the carrier loss) when carrier is lost while it waits, even
// with a byte waiting.
int16_t waitRemoteByte(uint16_t seconds);
// Both may end the program as waitRemoteByte does.
bool detectAnsi();
bool detectRip();

}  // namespace door
