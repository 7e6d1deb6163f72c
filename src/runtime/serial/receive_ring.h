#pragma once
// The ring the UART driver's receive interrupt fills and the door empties: 1024 bytes,
// the indices written by one side each. Nothing here ends the program.
#include <cstdint>

namespace door {

struct ReceiveRing {
    uint8_t slots[1024];
    volatile uint16_t readIndex;
    volatile uint16_t writeIndex;
};

}  // namespace door
