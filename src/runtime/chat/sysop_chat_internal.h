#pragma once
// The chat's own steps: the pane scroll and the word wraps of the two chat modes.
// Only the chat module and its tests include this. Each step sends to the caller, so
// each may end the program as sendText does.
#include <cstdint>

#include "pc/text.h"

namespace door {

void scrollChatPane(int16_t colour);
void wrapChatWord(const Text& rowText, Text& carry, uint8_t ch);
void echoWithWordWrap(uint8_t ch);

void resetChat();  // a new run: both panes at rest, none active

}  // namespace door
