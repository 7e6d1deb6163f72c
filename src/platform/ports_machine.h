#pragma once
// Inside the virtual PC: the CPU side of the serial hardware, for its wiring module.
namespace pc {

void resetCpuAndPortLog();       // interrupt flag on, port log off and empty
void installBiosIrqHandlers();   // vectors 08h-0Fh and 70h-77h: acknowledge, as a BIOS does

}  // namespace pc
