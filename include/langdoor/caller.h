#pragma once
// <langdoor/caller.h>: who the caller is and what the line and terminal can do, as the
// drop file (or the local logon) gave it. Texts are UTF-8. Outside the door's run
// (door.h) each call is refused: "" or 0 (false) comes back. Only rip may end the
// program.
#include <string>

namespace langdoor {

std::string userName();   // as the drop file spells it
std::string userAlias();  // "" when the drop file names none
std::string location();   // the caller's city or place; "" when unknown
std::string bbsName();    // configuration line 3
std::string sysopName();  // configuration line 4
int node();               // 1 and above
int securityLevel();
int minutesLeft();  // of the time limit, counting down while the door runs
bool isLocal();     // a local logon, or a caller on the sysop's own keyboard
bool ansi();        // the caller's terminal takes ANSI colour and cursor moves
bool utf8();        // the line speaks UTF-8 (,utf8 on the line's setting)
long lineSpeed();   // bits per second; 0 for a local caller
// Asks the caller's terminal once whether it speaks RIP (false for a local caller),
// then gives the same answer again. Ends the program (exit code 0) on carrier loss
// while it waits.
bool rip();
// 80 x 25 unless the drop file or the terminal says otherwise.
int screenColumns();
int screenRows();

}  // namespace langdoor
