#pragma once
// Start-up and shutdown of the door: the configuration and drop file read, the port
// opened and the screen set up, the log told; the shutdown, the end handler, puts the
// port and the sysop's screen back on every end.
#include "pc/text.h"

// Ends the program with exit code 1 on every failure to start that readConfiguration
// and readIrqParameter find, and on a port that cannot be wired.
void startDoor();
void stopDoor();

// Steps of startDoor that stand on their own.
Text firstNameOf(const Text& userName);  // before the first blank; all of it without one
// Parameter 2 into irqNumber; out of 0-15 it ends the program with "\xFE ERROR: Invalid
// Nonstandard IRQ!" and exit code 1.
void readIrqParameter();
// A drop file that names no caller on a port (a telnet node, a local logon) while COM1
// shows carrier: the caller is on COM1, at the drop file's speed or 38400.
void findCallerOnCom1();
