/*
 * Keeps no vectors: setting one has no effect, and getInterruptVector gives nullptr, which
 * takeInterrupt handles by acknowledging the request itself.
 */
#include "platform/interrupts.h"

#include "platform/machine.h"

namespace pc {

void intr(uint8_t, Registers&) {}
InterruptHandler getInterruptVector(uint8_t) { return nullptr; }
void setInterruptVector(uint8_t, InterruptHandler) {}
void os2IdleCall() {}
void answerAs(Personality, uint8_t) {}
uint32_t releaseCalls(uint16_t) { return 0; }
void resetReleaseCalls() {}

}  // namespace pc
