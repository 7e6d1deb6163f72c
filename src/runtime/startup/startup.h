#pragma once
// Start-up and shutdown of the door: the configuration and drop file read, the port
// opened and the screen set up, the log told; the shutdown, the end handler, puts the
// port and the sysop's screen back on every end.

namespace door {

// Ends the program with exit code 1 on every failure to start that readConfiguration
// and readIrqParameter find, and on a port that cannot be wired.
void startDoor();
// The end handler itself, run on every end: it ends nothing of its own, and what it
// still sends waits on the line no longer than endingOutput allows.
void stopDoor();

}  // namespace door
