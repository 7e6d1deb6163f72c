#pragma once
// The virtual PC put back to power-on between runs in one test process (a unit-test
// program or a fuzz target runs many): what a new process would find. Shared by the unit
// tests and the fuzz targets; needs no test framework.

namespace support {

// The serial hardware reset (UARTs, PICs, lines unwired) and no wake-up of an earlier
// run pending.
void resetHardware();

// Inside or outside a program: resetHardware, the screen blank with the full window,
// the keyboard empty.
void powerOn();

}  // namespace support
