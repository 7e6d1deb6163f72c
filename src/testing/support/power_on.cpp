#include "support/power_on.h"

#include "pc/console.h"
#include "pc/serial_wiring.h"
#include "host/timers.h"

namespace support {

void resetHardware() {
    // A clock-change wake-up a run left armed would cut the next run's first wait short.
    pc::timers::disarmAll();
    pc::resetSerialHardware();
}

void powerOn() {
    resetHardware();
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    pc::clearWindow();
    while (pc::keyPressed()) (void)pc::readKey();
}

}  // namespace support
