#pragma once
#include <cstdint>

#include "platform/text.h"

// Where the door waits for input: getKey ends the program (exit code 0) at the idle and
// time limits, on carrier loss, or through a sysop key.
uint8_t getKey();
void getLine(Text& line);
// The same duties while output waits on the caller's XOFF, on CTS or on a full line
// (the serial driver's held output service): sysop keys, the idle and time limits, the
// carrier, the minute refresh.
void serveHeldOutputWait(bool waitBegins);
