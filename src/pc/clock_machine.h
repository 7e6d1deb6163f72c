#pragma once
// Inside the virtual PC: what the program services and the software interrupts ask of
// the clock. Nothing here ends the program.
namespace pc::machine {

void startClock();
void armClockChange();  // the next tick (when ticks are counted) or second, before every idle wait
void wakeAtNextTick();  // the next idle wait ends at the next tick at the latest

}  // namespace pc::machine
