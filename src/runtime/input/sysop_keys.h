#pragma once
#include <cstdint>

// The whole local screen as it stood when the DOS shell began (chat keeps its own).
extern uint8_t shellScreenCopy[4000];

// The sysop's keys. F9 ends the program (exit code 0); so may what chat and the shell
// meet. Door code asks localKeyWaiting, never the keyboard itself, for keys the held
// output wait has set aside come first.
bool localKeyWaiting();
uint8_t handleLocalKey();
// While output waits on the caller's XOFF: the keys that act on the door alone (F6, F7,
// F9, Home, the swallowed ones) act now; ordinary keys, F10 and Alt+D, which talk to
// the caller, are set aside in order for the next key read (32 at most; the rest wait
// in the keyboard).
void serveSysopKeysWhileOutputHeld();
void shellToDos();
void resendScreen(const uint8_t* screenCopy);  // 4000 bytes
