#pragma once
// Inside the virtual PC: the CPU side of the serial hardware, for its wiring module.
#include <cstdint>

#include "pc/vectors.h"

namespace pc {

void resetCpuAndPortLog();       // interrupt flag on, port log off and empty
void installBiosIrqHandlers();   // vectors 08h-0Fh and 70h-77h: acknowledge, as a BIOS does
bool vectorHooked(uint8_t irq);  // irq's vector holds a handler of the program's own

}  // namespace pc
