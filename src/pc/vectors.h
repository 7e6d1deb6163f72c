#pragma once
// The interrupt vector table as the CPU reads it: a handler for each of the 256 vectors,
// with no instruction boundary. A program sets and gets them through int 21h
// (interrupts.h). Nothing here ends the program.
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

namespace machine {
InterruptHandler vectorAt(uint8_t number);  // the vector as it stands
void placeVector(uint8_t number, InterruptHandler handler);
}  // namespace machine

}  // namespace pc
