#pragma once
#include "pc/text.h"

void startDoor();
void stopDoor();

// Steps of startDoor that stand on their own.
Text firstNameOf(const Text& userName);  // before the first blank; all of it without one
void readIrqParameter();                 // parameter 2 into irqNumber; ends the door when out of 0-15
// A drop file that names no caller on a port (a telnet node, a local logon) while COM1
// shows carrier: the caller is on COM1, at the drop file's speed or 38400.
void findCallerOnCom1();
