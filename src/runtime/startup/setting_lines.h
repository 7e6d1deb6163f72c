#pragma once
// The configuration lines after the runtime's five and the door's own (the language
// door's two: lines 8 and on): settings of the machine the door runs on, one
// NAME=VALUE a line (LANGDOOR_COM1=stdio, LANGDOOR_CONSOLE=none), handed to the machine
// so that a BBS's launch line needs no environment. "{node}" in a value stands for the
// caller's node number, so one file serves every node. A file that ends before them
// has none. Every call but setDoorConfigLines may end the program with a start-up
// error naming the line.
#include "pc/text.h"

namespace door {

// How many lines of its own the door reads after the runtime's five (2 until set); the
// setting lines follow them. It holds for every later run.
void setDoorConfigLines(uint16_t count);
uint16_t doorConfigLines();
// Reads and checks the setting lines and hands every value to the machine. A value with
// "{node}" is handed as written (the setting counts as set), filled in later; on a
// drive setting it ends the program, since drive names are needed before the drop file.
void readSettingLines(const Text& configName);
// Once the node is known: every value with "{node}" is handed again, filled in with
// node (1 and above); with no node (0) it ends the program, saying why (localLogon: a
// local logon has none; else the drop file names none).
void fillNodeSettings(int16_t node, bool localLogon);
// The node number a "{node}" stands for: the drop file's when it names one (1 and
// above), else the last number in the drop file's name as given, or in the name of its
// directory or the one above (DORINFO2.DEF, /bbs/node2/chain.txt, /wwiv/e/2/temp/);
// 0 when none says.
int16_t nodeForSettings(int16_t dropFileNode, const Text& dropFileName);

}  // namespace door
