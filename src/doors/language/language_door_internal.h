#pragma once
// The steps runLanguageDoor takes, in order (centreColumn serves the menu). Only the
// language door and its tests include this.
#include <cstdint>

#include "pc/text.h"

void prepareLanguageDoor();
// Lines 6 and 7 of the configuration; a failed read ends the program with "Failed on
// reading FILE" to the caller and the log, and exit code 1.
void readLanguageSettings();
// The list file that does not open or read ends the program with its run-time error
// (the DOS error number).
void showLanguageMenu();
void centreColumn(const Text& text, int16_t& column, int16_t& row);
// Asks until a listed number comes: ends the program as door::getLine does. From a valid
// number on, every end stores the choice first.
void askLanguageNumber();
// The selection file's steps: the first I/O failure ends the program with its run-time
// error (the DOS error number), no choice stored. storeSelectionRecord's RIP probe may
// end the program as door::detectRip does.
void loadSelectionRecord();
void storeSelectionRecord();
