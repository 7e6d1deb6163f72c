#include "app/language_door.h"

#include "platform/program.h"

void runLanguageDoor() { pc::endProgram(0); }
void prepareLanguageDoor() {}
void readLanguageSettings() {}
void showLanguageMenu() {}
void centreColumn(const Text&, int16_t& column, int16_t& row) { column = 1; row = 1; }
void askLanguageNumber() {}
void loadSelectionRecord() {}
void storeSelectionRecord() {}
