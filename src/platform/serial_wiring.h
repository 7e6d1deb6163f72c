#pragma once
// Test access to the serial hardware of the virtual PC: wire a COM port to a host
// descriptor, play the modem's lines, and see every port write in order.
#include <cstdint>

namespace pc {

// com 1..4. The descriptor is the door's end of the line (a socketpair end, a pipe,
// a pty); the test holds the other end. Carrier follows the line (peer closed: low).
void wireComToDescriptor(uint8_t com, int fd);
void wireComToNothing(uint8_t com);          // as LANGDOOR_COMn=none

// Modem lines as the test's modem sets them; they hold over what the line reports
// until clearModemOverride().
void setCarrier(uint8_t com, bool present);
void setClearToSend(uint8_t com, bool clear);
void clearModemOverride(uint8_t com);

// Every outPort of the program, in order (a bounded log; the oldest entries are kept).
struct PortWrite {
    uint16_t port;
    uint8_t value;
};
void startPortLog();
void stopPortLog();
uint32_t portLogCount();
PortWrite portLogEntry(uint32_t index);

// Back to power-on state: UARTs and PICs reset, lines unwired, vectors to defaults.
void resetSerialHardware();

}  // namespace pc
