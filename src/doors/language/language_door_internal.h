#pragma once
// The steps runLanguageDoor takes, in order (centreColumn serves the menu). Only the
// language door and its tests include this.
#include <cstdint>
#include <string_view>

void prepareLanguageDoor();
// Lines 6 and 7 of the configuration (the door's own lines 1 and 2); a failed read ends
// the program with "Failed on reading FILE" to the caller and the log, and exit code 1.
void readLanguageSettings();
// The list file that does not open or read ends the program with its run-time error
// (the DOS error number).
void showLanguageMenu();
// The column that centres text (PC characters) on the screen, and the cursor's row.
void centreColumn(std::string_view text, int16_t& column, int16_t& row);
// Asks until a listed number comes: ends the program as getLine does. From a valid
// number on, every end stores the choice first.
void askLanguageNumber();
// The selection file's steps: the first I/O failure ends the program with its run-time
// error (the DOS error number), no choice stored. storeSelectionRecord's RIP probe may
// end the program as rip does.
void loadSelectionRecord();
void storeSelectionRecord();
