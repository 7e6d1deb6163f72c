#pragma once
#include <cstdint>

#include "pc/text.h"

[[noreturn]] void runLanguageDoor();
void prepareLanguageDoor();
void readLanguageSettings();
void showLanguageMenu();
void centreColumn(const Text& text, int16_t& column, int16_t& row);
void askLanguageNumber();
void loadSelectionRecord();
void storeSelectionRecord();
