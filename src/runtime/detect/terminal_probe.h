#pragma once
#include <cstdint>

int16_t waitRemoteByte(uint16_t seconds);
bool detectAnsi();
bool detectRip();
