#pragma once
#include <cstdint>

struct ReceiveRing {
    uint8_t slots[1024];
    volatile uint16_t readIndex;
    volatile uint16_t writeIndex;
};
