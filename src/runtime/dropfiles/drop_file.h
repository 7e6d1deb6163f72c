#pragma once
// The drop-file readers, one for each BBS type, and what they leave for start-up.
// Each reader fills doorState from its file.
#include <cstdint>

#include "pc/text.h"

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

// The drop file named directly (a third command-line parameter, or configuration line
// 2 naming a file); empty: each reader takes dropPath and its own file name. Files
// that go with the drop file (USERS) are looked for in dropPath all the same.
extern Text namedDropFile;

// The speed a drop file states on a line its reader passes over because the file names
// no port (DOOR.SYS line 2 after COM0:); 0 when it states none. Start-up uses it when a
// caller turns out to be on the line all the same.
extern int32_t statedSpeed;
