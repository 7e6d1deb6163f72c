#pragma once
// The language door: shows the languages listed in the file of configuration line 7,
// asks the caller for one by number, and stores it, with the RIP probe's answer, in the
// 256-byte record of the selection file of line 6 for the BBS to read.

// The whole door, once startDoor has run: ends the program with exit code 0 once the
// choice is stored ("End: language N stored in FILE" in the log). Its steps may end it
// sooner (language_door_internal.h): "Failed on reading FILE" and exit code 1 for the
// configuration, a run-time error for the list or the selection file, getKey's ends
// while the caller chooses, carrier loss in the RIP probe.
[[noreturn]] void runLanguageDoor();
