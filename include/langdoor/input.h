#pragma once
// <langdoor/input.h>: the caller's and the sysop's keys. Every wait serves the sysop's
// keys, the limits and the carrier watch, so getKey and getLine may end the program:
// the inactivity limit (3 minutes) and the time limit with their messages, carrier loss
// ("Loss of Carrier Detected!  Returning to BBS!"), the sysop's F9; exit code 0. The
// caller's line ends (CR, LF, CR LF, LF CR, CR NUL) are each one Enter (13). Outside the
// door's run (door.h) each call is refused at once: -1, false or "".
#include <string>

namespace langdoor {

// Keys with no character: arrows, Home, End and F1-F10, from the caller's ANSI or VT
// sequences (ESC [ A, ESC O P, ESC [ 11 ~, ...), and from the sysop's keyboard but for
// the sysop's own (F6, F7, F9, F10, Home, Alt+D). An ESC that no sequence follows
// within half a second is the Escape key, 27; what followed it comes next.
enum Key : int {
    keyUp = 0x148,
    keyDown = 0x150,
    keyLeft = 0x14B,
    keyRight = 0x14D,
    keyHome = 0x147,
    keyEnd = 0x14F,
    keyF1 = 0x13B,
    keyF2 = 0x13C,
    keyF3 = 0x13D,
    keyF4 = 0x13E,
    keyF5 = 0x13F,
    keyF6 = 0x140,
    keyF7 = 0x141,
    keyF8 = 0x142,
    keyF9 = 0x143,
    keyF10 = 0x144,
};

int getKey();  // a byte 0-255 (CP437), or a Key; waits for one
// -1 when none came in time (0: only a key already waiting); below 0 waits as getKey().
int getKey(int timeoutMilliseconds);
bool keyWaiting();
// A line typed with echo up to Enter, as UTF-8: Backspace takes back one character;
// every other byte typed is a character (no key sequences here). Characters past
// maxLength are echoed but not kept. maxLength 1-255; 0 or less is refused ("" at once,
// no key read); above 255 is taken as 255, the longest line.
std::string getLine(int maxLength);

}  // namespace langdoor
