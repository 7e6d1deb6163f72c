#include "platform/serial_wiring.h"

#include "platform/machine.h"

namespace pc {

void wireComToDescriptor(uint8_t, int) {}
void wireComToNothing(uint8_t) {}
void setCarrier(uint8_t, bool) {}
void setClearToSend(uint8_t, bool) {}
void clearModemOverride(uint8_t) {}
void startPortLog() {}
void stopPortLog() {}
uint32_t portLogCount() { return 0; }
PortWrite portLogEntry(uint32_t) { return PortWrite{0, 0}; }
void resetSerialHardware() {}

namespace machine {
void startLines() {}
}  // namespace machine

}  // namespace pc
