#pragma once
// Inside the virtual PC: a real serial line through termios. Speed and format follow
// the UART's divisor and LCR, DTR and RTS its MCR, break LCR bit 6; CTS, DSR, RI and
// DCD are read from the device's modem lines.
#include <cstddef>
#include <cstdint>

#include "host/wire_end.h"

namespace pc::wire {

// Only a terminal device is wired; any other path is refused unopened or unused.
bool openDevice(End& end, const char* path, char* error, size_t errorSize);
void pollModemLines(End& end);  // modemBits from the device, in MSR positions
void applyLineSettings(End& end, uint16_t divisor, uint8_t lineControl);
void applyModemControl(End& end, uint8_t modemControl);

}  // namespace pc::wire
