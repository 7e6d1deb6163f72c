#pragma once
// The caller's and the sysop's keys for the door: waits under the idle, time and
// carrier limits, line input with echo, and the caller's line ends as one Enter.
// getKey and getLine may end the program (limits, carrier loss, the sysop's F9).
#include <cstdint>

#include "pc/text.h"

namespace door {

// Where the door waits for input. getKey ends the program with exit code 0, the
// message on the caller's screen and in the log: "Keyboard input time has expired!"
// after 3 idle minutes and "Sorry, your time has expired!" when no minute is left (each
// left a second to be read), "Loss of Carrier Detected!  Returning to BBS!" on carrier
// loss; or through a sysop key, as handleLocalKey ends it.
uint8_t getKey();
// getKey for a door that reads extended keys: a local extended key that is no sysop key
// comes back as 100h + its scan code. limited: -1 when no key came within the
// milliseconds (0: only a key already waiting). Ends the program as getKey does.
int16_t getDoorKey(bool limited, uint32_t milliseconds);
// Reads keys with getKey until Enter, echoing them: ends the program as getKey does.
void getLine(Text& line);
// The same duties while output waits on the caller's XOFF, on CTS or on a full line
// (the serial driver's held output service): sysop keys, the idle and time limits, the
// carrier, the minute refresh. Ends the program as getKey does.
void serveHeldOutputWait(bool waitBegins);
// The same duties during the door's own long work, which is no idle time: the sysop
// keys (those that talk to the caller wait for the next key read), the time limit, the
// carrier, the minute refresh. Ends the program as getKey does.
void serveLongWork();
// The time limit's and the idle limit's messages; an empty text is the standard one.
// A new run has the standard ones.
void setTimeLimitMessage(const Text& message);
void setInactivityMessage(const Text& message);

// The caller's bytes with every line end as one Enter (13): CR, LF, CR LF, LF CR and
// CR NUL each, however the bytes are split across reads. Without a remote byte
// readCallerKey gives what readPortByte gives.
bool callerKeyWaiting();
uint8_t readCallerKey();

}  // namespace door
