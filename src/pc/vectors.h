#pragma once
// The interrupt vector table: a handler for each of the 256 vectors. A program sets and
// gets them through int 21h (interrupts.h), the CPU reads them (vectors_machine.h).
// Nothing here ends the program.
namespace pc {

using InterruptHandler = void (*)();

}  // namespace pc
