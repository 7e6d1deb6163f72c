#pragma once
// The sysop's chat with the caller (F10): two panes, the sysop's above the caller's,
// on a terminal that takes ANSI, else a line chat with word wrap. ESC on the sysop's
// keyboard ends it and puts both screens back as they stood.

namespace door {

// Ends the program (exit code 0, no message; the log tells the carrier loss) when the
// caller hangs up during the chat; every key read in it may end the program as getKey
// does, and the sysop's keys as handleLocalKey does.
void sysopChat();

}  // namespace door
