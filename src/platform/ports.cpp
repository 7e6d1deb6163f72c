#include "platform/ports.h"

#include "platform/machine.h"

namespace pc {

namespace {
bool interruptFlag = true;
}  // namespace

uint8_t inPort(uint16_t) { return 0xFF; }
void outPort(uint16_t, uint8_t) {}
void disableInterrupts() { interruptFlag = false; }
void enableInterrupts() { interruptFlag = true; }
bool interruptsEnabled() { return interruptFlag; }

namespace machine {
void deliverInterrupts() {}
}  // namespace machine

}  // namespace pc
