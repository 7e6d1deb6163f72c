#pragma once
#include <cstdint>

#include "pc/text.h"

extern uint8_t chatScreenCopy[4000];
extern uint8_t chatRowBuffer[640];

void sysopChat();
void scrollChatPane(int16_t colour);
void wrapChatWord(const Text& rowText, Text& carry, uint8_t ch);
void echoWithWordWrap(uint8_t ch);
