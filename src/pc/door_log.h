#pragma once
// The door's log on standard error, for the BBS that started it: one UTF-8 line a
// message, "YYYY-MM-DD HH:MM:SS langdoor[PID] node N: TEXT", the text converted from
// the PC character set. Lines are written only while standard error is not the
// terminal the local console draws on (there the console already shows them), so
// `2>>node1.log` makes a door log whatever the console is. Writing a line never
// waits: a log that cannot take one drops it, and the next line that goes out is
// preceded by one that says how many were dropped.
#include <cstdint>

#include "pc/text.h"

namespace pc {

// The node the lines name; "?" until it is set (before the drop file is read).
void setLogNode(int16_t node);

// The program's name in its log lines and the watch socket's answers: "langdoor" until a
// door names itself in its run. A name past 32 bytes is cut. named: a door gave one.
void setProgramName(const char* name);
const char* programName();
bool programNamed();

// A line built in pieces (a message longer than one text), or written whole. Bells,
// carriage returns and line feeds are left out; other control bytes show as the PC's
// pictures for them.
void startLogLine();
void addToLogLine(const Text& piece);
void addToLogLine(const char* piece);
void finishLogLine();
void writeLogLine(const Text& line);

// What the log's run-time error report names, in place of the file, after a file
// service given an empty name: a file the configuration does not name ("configuration
// line 7 is missing"). Empty: nothing is named.
void describeUnnamedFile(const Text& description);

// Test control: each line, framed and with its newline, goes to the sink instead of
// standard error; nullptr: standard error again.
using LogSink = void (*)(const char* line, uint32_t length);
void setLogSink(LogSink sink);

}  // namespace pc
