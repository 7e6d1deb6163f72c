#pragma once
// The door's configuration file (parameter 1): BBS type, drop-file path, BBS and
// sysop names, locked speed, then the machine's setting lines; the drop file the type
// names is read from it, or the caller's name is asked for on a local logon ("/L").
#include "pc/text.h"

namespace door {

// Every failure to start ends the program with its message and exit code 1: no
// parameter, a file that does not open or read, an invalid BBS type, a setting line,
// a drop-file failure, or a port that cannot be wired. On a local logon, a name read
// with no keyboard ends it with run-time error 161.
void readConfiguration();

// A file of the node: with a third command-line parameter naming the drop file or its
// directory, a relative name is taken in the drop file's directory, so each node keeps
// its own. An absolute name, or any name without that parameter, stays as written.
Text besideDropFile(const Text& name);

}  // namespace door
