#pragma once
// The sysop's keys on the local keyboard while the door runs: time given and taken
// (F7, F6), quit (F9), chat (F10), the DOS shell (Alt+D), the status help (Home).
#include <cstdint>

namespace door {

// F9 ends the program (exit code 0, "End: sysop quit (F9)" in the log, nothing to the
// caller); so may what chat meets (sysopChat), and Alt+D's shell ends it with the
// run-time error of changing back to a directory that went meanwhile (its DOS error
// number). Door code asks localKeyWaiting, never the keyboard itself, for keys the held
// output wait has set aside come first.
bool localKeyWaiting();
uint8_t handleLocalKey();
// A door's own sysop key: an extended key that is none of the keys above (F8, say) runs
// action wherever the sysop keys act, and never reaches the door as a key. Scan code 0
// or no action takes it back; a new run has none. What action may end, it may end here.
void setDoorSysopKey(uint8_t scanCode, void (*action)());
// The scan code of the extended key the last handleLocalKey swallowed because it is no
// sysop key (an arrow, F1), once; 0 when it read none.
uint8_t takeUnusedScanCode();
// While output waits on the caller's XOFF: the keys that act on the door alone (F6, F7,
// F9, Home, the swallowed ones) act now; ordinary keys, F10 and Alt+D, which talk to
// the caller, are set aside in order for the next key read (32 at most; the rest wait
// in the keyboard).
void serveSysopKeysWhileOutputHeld();
void resendScreen(const uint8_t* screenCopy);  // 4000 bytes
// What F10 opens outside a chat: the sysop's chat, which reads its keys through this
// module and so sits above it; start-up's run reset hands it in. With none, F10 is
// swallowed as any other extended key.
using SysopChat = void (*)();
void openChatWith(SysopChat chat);

}  // namespace door
