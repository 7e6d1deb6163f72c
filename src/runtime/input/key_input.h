#pragma once
// The caller's and the sysop's keys for the door: waits under the idle, time and
// carrier limits, line input with echo, and the caller's line ends as one Enter.
// getKey and getLine may end the program (limits, carrier loss, the sysop's F9).
#include <cstdint>

#include "pc/text.h"

// Where the door waits for input: getKey ends the program (exit code 0) at the idle and
// time limits, on carrier loss, or through a sysop key.
uint8_t getKey();
void getLine(Text& line);
// The same duties while output waits on the caller's XOFF, on CTS or on a full line
// (the serial driver's held output service): sysop keys, the idle and time limits, the
// carrier, the minute refresh.
void serveHeldOutputWait(bool waitBegins);

// The caller's bytes with every line end as one Enter (13): CR, LF, CR LF, LF CR and
// CR NUL each, however the bytes are split across reads. Without a remote byte
// readCallerKey gives what readPortByte gives.
bool callerKeyWaiting();
uint8_t readCallerKey();
void forgetCallerLineEnd();  // a new call, or a test: no line end half taken
