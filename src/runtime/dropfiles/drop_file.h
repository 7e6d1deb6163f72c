#pragma once
// The drop-file readers, one for each BBS type, and what they leave for start-up.
// Each reader fills doorState from its file.
#include <cstdint>

#include "pc/text.h"

namespace door {

// Every reader ends the program with exit code 1, after two bells and a message naming
// the file, when its file (or PCBOARD.SYS's USERS) is missing, will not open or fails to
// read; readDoor32Sys also on a telnet socket handle that is no open connected socket
// ("\xFE ERROR: Socket handle N in FILE is not ...!").
void readDoorSys();
void readDorinfoDef();
void readCallinfoBbs();
void readSfdoorsDat();
void readChainTxt();
void readTribbsSys();
void readPcboardSys();
void readDoor32Sys();

}  // namespace door
