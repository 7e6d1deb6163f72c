#pragma once
// The one-liners door: shows the wall of configuration line 6 (wall_file.h) and lets
// the caller add one line of up to 70 characters, or leave. Line 7 is how many lines
// the wall keeps (empty: 500), line 8 who may post ("everyone" or empty: all; a number
// N: security level N and above). The sysop's F8 deletes the newest line.

namespace oneliners {

inline constexpr int ownConfigLines = 3;

// The door's body, once langdoor::run has started it. Ends the program with exit code 0
// and its reason in the log once the caller has posted or left (a busy or failing wall
// is told to the caller and logged, and ends with 0 too); with exit code 1 after a
// configuration line that does not read (endStartFailed); and as the kit's input calls
// end it (limits, carrier loss, the sysop's F9). Never returns.
[[noreturn]] void runOneLiners();

// The whole program: langdoor::run with the body above. Never returns.
[[noreturn]] void oneLinersMain(int argc, char** argv);

}  // namespace oneliners
