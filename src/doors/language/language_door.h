#pragma once
// The language door: shows the languages listed in the file of configuration line 7,
// asks the caller for one by number, and stores it, with the RIP probe's answer, in the
// 256-byte record of the selection file of line 6 for the BBS to read.
#include <cstdint>

#include "pc/text.h"

// The whole door, once startDoor has run: ends the program with exit code 0 once the
// choice is stored ("End: language N stored in FILE" in the log), or by any end below.
[[noreturn]] void runLanguageDoor();
void prepareLanguageDoor();
// Lines 6 and 7 of the configuration; a failed read ends the program with "Failed on
// reading FILE" to the caller and the log, and exit code 1.
void readLanguageSettings();
// The list file that does not open or read ends the program with its run-time error
// (the DOS error number).
void showLanguageMenu();
void centreColumn(const Text& text, int16_t& column, int16_t& row);
// Asks until a listed number comes: ends the program as getLine does. From a valid
// number on, every end stores the choice first.
void askLanguageNumber();
// The selection file's steps: the first I/O failure ends the program with its run-time
// error (the DOS error number), no choice stored. storeSelectionRecord's RIP probe may
// end the program as detectRip does.
void loadSelectionRecord();
void storeSelectionRecord();
