#pragma once
// What the sysop's `langdoor --watch DIR` lists for this door: the node, the caller, the
// minutes on and left, whether a chat runs. The door tells it whenever its status line
// is drawn; the machine adds what it knows itself (a shell running, who watches).
#include <cstdint>

#include "pc/text.h"

namespace pc {

void setNodeStatus(int16_t node, const Text& user, int16_t minutesOn, int16_t minutesLeft, bool inChat);

}  // namespace pc
