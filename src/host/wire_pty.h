#pragma once
// Inside the virtual PC: a pseudo-terminal made for the line. Its name is told on the
// local console; carrier comes when a program opens the other end and goes when the
// last one closes it.
#include <cstddef>

#include "host/wire_end.h"

namespace pc::wire {

bool openPty(End& end, char* error, size_t errorSize);
// A master reports hangup while no program has the other end open: true when the
// peer is there now.
bool ptyPeerPresent(const End& end);

}  // namespace pc::wire
