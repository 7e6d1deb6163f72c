#pragma once
// Start-up's steps that its tests run alone. Only the start-up module and its tests
// include this.
#include "pc/text.h"

namespace door {

// Steps of startDoor that stand on their own.
Text firstNameOf(const Text& userName);  // before the first blank; all of it without one
// Parameter 2 into irqNumber; out of 0-15 it ends the program with "\xFE ERROR: Invalid
// Nonstandard IRQ!" and exit code 1.
void readIrqParameter();

}  // namespace door
