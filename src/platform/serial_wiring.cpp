/*
 * Lets callers connect, script and inspect the four COM ports, and wires them from the environment
 * at start-up. Ports are 1 to 4 here and 0 to 3 in the line and uart modules, so each call checks
 * the number and subtracts one. A change to a wire or its script is followed by uart::service for
 * that port. settleSerialLines runs the whole machine until the lines are quiet, and
 * resetSerialHardware puts everything back.
 */
#include "platform/serial_wiring.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/door_log.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/ports_machine.h"
#include "platform/timers.h"
#include "platform/uart.h"

namespace pc {

namespace {

// Keeps com - 1 within 0 to 3; callers ignore other numbers or answer with false, 0 or an empty
// name.
bool validCom(uint8_t com) { return com >= 1 && com <= 4; }

}  // namespace

void wireComToDescriptor(uint8_t com, int fd) { wireComToDescriptors(com, fd, fd); }

// The line is told that it owns the descriptors, so the caller must not close them as well.
void wireComToDescriptors(uint8_t com, int inFd, int outFd) {
    if (!validCom(com)) return;
    line::wireDescriptors(com - 1, inFd, outFd, true);
    uart::service(com - 1);
}

// The reason for a failure is dropped; false stands for a bad port number as well as a refused
// setting.
bool wireComToSetting(uint8_t com, const char* setting) {
    if (!validCom(com)) return false;
    char error[200];
    bool ok = line::wireSetting(com - 1, setting, error, sizeof error);
    uart::service(com - 1);
    return ok;
}

void wireComToScript(uint8_t com) {
    if (!validCom(com)) return;
    line::wireScript(com - 1);
    uart::service(com - 1);
}

bool scriptCaller(uint8_t com, const char* waitFor, uint16_t waitForLength, const char* reply, uint16_t replyLength,
                  uint32_t afterMilliseconds, bool hangUp) {
    if (!validCom(com)) return false;
    bool added = line::scriptRow(com - 1, reinterpret_cast<const uint8_t*>(waitFor), waitForLength,
                                 reinterpret_cast<const uint8_t*>(reply), replyLength, afterMilliseconds, hangUp);
    uart::service(com - 1);
    return added;
}

uint32_t takeScriptHeard(uint8_t com, char* out, uint32_t capacity) {
    if (!validCom(com)) return 0;
    uint32_t n = line::scriptHeard(com - 1, reinterpret_cast<uint8_t*>(out), capacity);
    uart::service(com - 1);
    return n;
}

void holdScriptOutput(uint8_t com, bool holding) {
    if (!validCom(com)) return;
    line::scriptHold(com - 1, holding);
    uart::service(com - 1);
}

uint16_t scriptRowsLeft(uint8_t com) { return validCom(com) ? line::scriptRowsLeft(com - 1) : 0; }

void waitIdle() { machine::idleWait(); }

void hangUpScript(uint8_t com) {
    if (!validCom(com)) return;
    line::scriptHangUp(com - 1);
    uart::service(com - 1);
}

const char* comLineName(uint8_t com) { return validCom(com) ? line::lineName(com - 1) : ""; }

void wireComToNothing(uint8_t com) {
    if (!validCom(com)) return;
    line::unwire(com - 1);
    uart::service(com - 1);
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
    // Two controllers of eight inputs give IRQ 0 to 15; a higher number changes nothing.
    if (validCom(com) && irq < 16) uart::setIrq(com - 1, irq);
}

void pollSerialLines() {
    line::flushAll();
    line::serviceAll();
    uart::serviceAll();
    machine::serveDueTimers();
}

// Gives true once no port has work left, false if that has not happened after 10000 rounds.
bool settleSerialLines() {
    for (int round = 0; round < 10000; ++round) {
        pollSerialLines();
        machine::boundary();
        uint64_t now = timers::now();
        bool busy = false;
        for (int com = 0; com < line::lineCount; ++com) {
            // Each kind of timer needs four consecutive values in port order, since com is added
            // to the first: index 2 reads receiver + 2.
            auto at = [com](timers::Timer first) { return timers::deadline(static_cast<timers::Timer>(first + com)); };
            // An armed receiver or batch timer counts as work whenever it falls due, but a line
            // poll only when due: with now at 500, a poll at 500 is busy and one at 900 is not.
            if (at(timers::receiver) != timers::never || at(timers::batchAge) != timers::never ||
                at(timers::linePoll) <= now)
                busy = true;
        }
        if (!busy) return true;
        // Waiting between rounds lets time reach the next deadline instead of using up the rounds
        // at once.
        machine::idleWait();
    }
    return false;
}

// Wires go first, so the UARTs are reset with nothing connected. Handlers the program installed
// for the hardware IRQs are replaced by the BIOS ones.
void resetSerialHardware() {
    line::unwireAll();
    pic::reset();
    uart::resetAll();
    resetCpuAndPortLog();
    installBiosIrqHandlers();
}

namespace machine {

void startLines() {
    // Vectors are in place before any line is wired, so an early request finds its handler.
    installBiosIrqHandlers();
    uart::settleModemLines();  // a carrier change is latched only from this run on
    for (uint8_t com = 1; com <= 4; ++com) {
        char name[16];
        std::snprintf(name, sizeof name, "LANGDOOR_COM%u", static_cast<unsigned>(com));
        const char* setting = std::getenv(name);
        // Unset and empty are alike: the port is passed over without a message.
        if (setting == nullptr || setting[0] == '\0') continue;
        char error[200];
        char message[400];
        // A refused setting is reported and the loop goes on, so one bad port does not keep the
        // others from being wired.
        if (!line::wireSetting(com - 1, setting, error, sizeof error)) {
            std::snprintf(message, sizeof message, "COM%u: %s=%s: %s; the port has no modem", com, name, setting,
                          error);
            machine::tellSysop(message);
            continue;
        }
        if (line::waitingForCaller(com - 1)) {
            std::snprintf(message, sizeof message, "COM%u: waiting for a caller on %s", com, line::lineName(com - 1));
            machine::tellSysop(message);
        }
    }
    // Blocks only after all four ports are wired and announced, so the sysop already knows where
    // each waiting line can be reached.
    line::waitForCallers();
    uart::serviceAll();
}

}  // namespace machine

}  // namespace pc
