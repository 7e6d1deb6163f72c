#include "platform/clock.h"

#include "platform/machine.h"

namespace pc {

TimeOfDay getTime() { return TimeOfDay{0, 0, 0, 0}; }
uint32_t biosTickCount() { return 0; }
void delay(uint16_t) {}
void useVirtualClock(TimeOfDay) {}
void advanceClock(uint32_t) {}
void useHostClock() {}
bool clockIsVirtual() { return false; }
uint32_t millisecondsToNextTick() { return 55; }

namespace machine {
void startClock() {}
}  // namespace machine

}  // namespace pc
