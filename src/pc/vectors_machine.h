#pragma once
// Inside the virtual PC: the interrupt vector table as the CPU and the BIOS read and
// fill it, with no instruction boundary. Nothing here ends the program.
#include <cstdint>

#include "pc/vectors.h"

namespace pc::machine {

InterruptHandler vectorAt(uint8_t number);  // the vector as it stands
void placeVector(uint8_t number, InterruptHandler handler);

}  // namespace pc::machine
