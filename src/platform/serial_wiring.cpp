#include "platform/serial_wiring.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/door_log.h"
#include "platform/line_backend.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/ports_machine.h"
#include "platform/uart.h"

namespace pc {

namespace {

bool validCom(uint8_t com) { return com >= 1 && com <= 4; }

// A line of the machine's own to the sysop: on the local console, and in the door log.
void tellSysop(const char* message) {
    writeCString(message);
    writeCString("\r\n");
    machine::flushConsole();  // seen now, while the machine may wait for a caller
    startLogLine();
    addToLogLine(message);
    finishLogLine();
}

}  // namespace

void wireComToDescriptor(uint8_t com, int fd) { wireComToDescriptors(com, fd, fd); }

void wireComToDescriptors(uint8_t com, int inFd, int outFd) {
    if (!validCom(com)) return;
    line::wireDescriptors(com - 1, inFd, outFd, true);
    uart::lineChanged();
}

bool wireComToSetting(uint8_t com, const char* setting) {
    if (!validCom(com)) return false;
    char error[200];
    bool ok = line::wireSetting(com - 1, setting, error, sizeof error);
    uart::lineChanged();
    return ok;
}

const char* comLineName(uint8_t com) { return validCom(com) ? line::lineName(com - 1) : ""; }

void wireComToNothing(uint8_t com) {
    if (!validCom(com)) return;
    line::unwire(com - 1);
    uart::lineChanged();
}

void setCarrier(uint8_t com, bool present) {
    if (validCom(com)) uart::overrideCarrier(com - 1, present);
}

void setClearToSend(uint8_t com, bool clear) {
    if (validCom(com)) uart::overrideClearToSend(com - 1, clear);
}

void clearModemOverride(uint8_t com) {
    if (validCom(com)) uart::clearOverrides(com - 1);
}

void setComIrq(uint8_t com, uint8_t irq) {
    if (validCom(com) && irq < 16) uart::setIrq(com - 1, irq);
}

void pollSerialLines() { uart::serviceNow(); }

void resetSerialHardware() {
    line::unwireAll();
    pic::reset();
    uart::resetAll();
    resetCpuAndPortLog();
    installBiosIrqHandlers();
}

namespace machine {

void startLines() {
    installBiosIrqHandlers();
    uart::settleModemLines();  // a carrier change is latched only from this run on
    for (uint8_t com = 1; com <= 4; ++com) {
        char name[16];
        std::snprintf(name, sizeof name, "LANGDOOR_COM%u", static_cast<unsigned>(com));
        const char* setting = std::getenv(name);
        if (setting == nullptr || setting[0] == '\0') continue;
        char error[200];
        char message[400];
        if (!line::wireSetting(com - 1, setting, error, sizeof error)) {
            std::snprintf(message, sizeof message, "COM%u: %s=%s: %s; the port has no modem", com, name, setting,
                          error);
            tellSysop(message);
            continue;
        }
        if (line::waitingForCaller(com - 1)) {
            std::snprintf(message, sizeof message, "COM%u: waiting for a caller on %s", com, line::lineName(com - 1));
            tellSysop(message);
        }
    }
    line::waitForCallers();
    uart::lineChanged();
}

}  // namespace machine

}  // namespace pc
