#include "pc/vectors_machine.h"

namespace pc::machine {

namespace {

InterruptHandler vectors[256] = {};

}  // namespace

InterruptHandler vectorAt(uint8_t number) { return vectors[number]; }

void placeVector(uint8_t number, InterruptHandler handler) { vectors[number] = handler; }

}  // namespace pc::machine
