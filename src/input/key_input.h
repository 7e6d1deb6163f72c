/*
 * Blocking key and line input, which may end the program while waiting.
 */
#pragma once
#include <cstdint>

#include "platform/text.h"

uint8_t getKey();
void getLine(Text& line);
