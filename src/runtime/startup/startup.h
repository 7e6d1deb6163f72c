#pragma once
// Start-up and shutdown of the door: the configuration and drop file read, the port
// opened and the screen set up, the log told; the shutdown, the end handler, puts the
// port and the sysop's screen back on every end.

namespace door {

// Ends the program with exit code 1 on every failure to start that readConfiguration
// and readIrqParameter find, and on a port that cannot be wired.
void startDoor();
void stopDoor();

}  // namespace door
