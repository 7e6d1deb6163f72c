/*
 * Connects the four COM ports' lines to their UARTs, both from the LANGDOOR_COMn settings at the
 * start of a run and from calls that play the far end. The public functions take ports 1 to 4,
 * while the line and UART layers count from 0; a call that changes a line then services its UART.
 * At startup the settings are parsed together, checked for clashing IRQs and only then wired. A
 * separate check, hooked to interrupt routing changes, tells the sysop once when the program
 * listens on an IRQ that no port raises.
 */
#include "pc/serial_wiring.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console.h"
#include "pc/line.h"
#include "pc/console_machine.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "pc/serial_wiring_machine.h"
#include "pc/pic.h"
#include "pc/ports_machine.h"
#include "host/timers.h"
#include "pc/uart.h"
#include "host/wiring.h"

namespace pc {

namespace {

bool validCom(uint8_t com) { return com >= 1 && com <= 4; }

bool jumperHintGiven = false;  // this run's program was told about its IRQ once

// A line that listens: the program's handler on the IRQ's vector, the IRQ unmasked.
// The bus's IRQ 2 comes in as IRQ 9, which the BIOS hands to IRQ 2's vector.
bool programListens(uint8_t irq) {
    // lineMasked(9) covers the master's cascade line as well, so both that and the slave's line
    // must be open, while the handler is looked for at IRQ 2's own vector.
    if (irq == 2) return !pic::lineMasked(9) && vectorHooked(2);
    return !pic::lineMasked(irq) && vectorHooked(irq);
}

// A port on IRQ 2 is also served by a program that hooked IRQ 9's vector directly.
bool heard(uint8_t irq) { return programListens(irq) || (irq == 2 && programListens(9)); }

bool raisedByAPort(uint8_t irq) {
    for (int com = 0; com < line::lineCount; ++com)
        if (uart::raisedIrq(com) == irq) return true;
    return false;
}

// The settings of the four ports as the machine is switched on, each parsed once.
struct PortSetting {
    const char* text = nullptr;  // nullptr: not set
    wiring::Wiring wiring;
    bool usable = false;
    char error[200] = {};
};

// A jumper may not put a port on a line another wired port already uses; of two
// ports jumpered to one line, the first keeps it. The standard lines stay shared, as
// COM1 and COM3 share IRQ 4 on every PC.
void refuseSharedJumpers(PortSetting (&ports)[line::lineCount]) {
    for (int i = 0; i < line::lineCount; ++i) {
        PortSetting& p = ports[i];
        if (!p.usable || p.wiring.irq == 0 || p.wiring.kind == wiring::Kind::none) continue;
        for (int j = 0; j < line::lineCount; ++j) {
            const PortSetting& other = ports[j];
            if (j == i || !other.usable || other.wiring.kind == wiring::Kind::none) continue;
            uint8_t otherIrq = other.wiring.irq != 0 ? other.wiring.irq : uart::standardIrq(j);
            // A port on its standard line wins whatever its number: COM1 with irq=3 is refused if
            // COM2 is wired without an irq. Between two jumpers the lower port wins: with irq=5 on
            // COM1 and COM3, COM1 passes over COM3 because j > i, and COM3 is then refused.
            if (otherIrq != p.wiring.irq || (other.wiring.irq != 0 && j > i)) continue;
            std::snprintf(p.error, sizeof p.error, "IRQ %u is COM%d's already", static_cast<unsigned>(otherIrq), j + 1);
            p.usable = false;
            break;
        }
    }
}

}  // namespace

void wireComToDescriptor(uint8_t com, int fd) { wireComToDescriptors(com, fd, fd); }

void wireComToDescriptors(uint8_t com, int inFd, int outFd) {
    if (!validCom(com)) return;
    line::wireDescriptors(com - 1, inFd, outFd, true);
    uart::service(com - 1);
}

bool wireComToSetting(uint8_t com, const char* setting) {
    if (!validCom(com)) return false;
    char error[200];
    wiring::Wiring w;
    // Parsing or wiring may fail; either way the port ends unwired and on its standard IRQ, and
    // the error text is dropped, since the caller gets only true or false.
    bool ok = wiring::parse(setting, w, error, sizeof error) && line::wire(com - 1, w, error, sizeof error);
    if (!ok) line::unwire(com - 1);
    uart::setIrq(com - 1, ok ? w.irq : 0);
    uart::service(com - 1);
    return ok;
}

void wireComToScript(uint8_t com, bool utf8Auto) {
    if (!validCom(com)) return;
    line::wireScript(com - 1, utf8Auto);
    uart::service(com - 1);
}

bool scriptCaller(uint8_t com, const char* waitFor, uint16_t waitForLength, const char* reply, uint16_t replyLength,
                  uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds, bool keyboard) {
    if (!validCom(com)) return false;
    bool added = line::scriptRow(com - 1, reinterpret_cast<const uint8_t*>(waitFor), waitForLength,
                                 reinterpret_cast<const uint8_t*>(reply), replyLength, afterMilliseconds, hangUp,
                                 limitMilliseconds, keyboard);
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

int32_t scriptTimedOutRow(uint8_t com) { return validCom(com) ? line::scriptTimedOutRow(com - 1) : -1; }

void waitIdle() { machine::idleWait(); }

void hangUpScript(uint8_t com) {
    if (!validCom(com)) return;
    line::scriptHangUp(com - 1);
    uart::service(com - 1);
}

const char* comLineName(uint8_t com) { return validCom(com) ? line::lineName(com - 1) : ""; }

bool comSpeaksUtf8(uint8_t com) { return validCom(com) && line::speaksUtf8(com - 1); }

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
    if (validCom(com) && irq < 16) uart::setIrq(com - 1, irq);
}

void pollSerialLines() {
    // The door's waiting output goes out first, then the lines and UARTs are served, and timers
    // that are due run last.
    line::flushAll();
    line::serviceAll();
    uart::serviceAll();
    machine::serveDueTimers();
}

bool settleSerialLines() {
    for (int round = 0; round < 10000; ++round) {
        pollSerialLines();
        machine::boundary();
        uint64_t now = timers::now();
        bool busy = false;
        for (int com = 0; com < line::lineCount; ++com) {
            // An armed receiver or batch timer means bytes are still on their way. The poll timer
            // counts only once it is due, since a later deadline alone is no sign of traffic.
            if (timers::deadline(uart::receiverTimer(com)) != timers::never ||
                timers::deadline(line::batchTimer(com)) != timers::never ||
                timers::deadline(line::pollTimer(com)) <= now)
                busy = true;
        }
        if (!busy) return true;
        // Lets time move on to the next wake-up, so that the timers found armed can come due in a
        // later round. After 10000 rounds the function gives up and returns false.
        machine::idleWait();
    }
    return false;
}

void resetSerialHardware() {
    jumperHintGiven = false;
    line::unwireAll();
    pic::reset();
    uart::resetAll();
    resetCpuAndPortLog();
    // Placing the vectors passes instruction boundaries with interrupts on again, so it comes
    // last: pic::reset has by then dropped old requests and masked the COM lines.
    installBiosIrqHandlers();
}

namespace machine {

bool startLines() {
    startSerialHardware();
    return wireLines();
}

void startSerialHardware() {
    installBiosIrqHandlers();
    // Cleared after the handlers are placed, because placing them reports routing changes, and a
    // hint given then must not use up this run's only one.
    jumperHintGiven = false;
    uart::settleModemLines();  // a carrier change is latched only from this run on
}

bool wireLines() {
    PortSetting ports[line::lineCount];
    for (int i = 0; i < line::lineCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "LANGDOOR_COM%d", i + 1);
        PortSetting& p = ports[i];
        p.text = setting(name);
        // An empty setting counts as not set; the null text marks that for the second loop.
        if (p.text == nullptr || p.text[0] == '\0') {
            p.text = nullptr;
            continue;
        }
        p.usable = wiring::parse(p.text, p.wiring, p.error, sizeof p.error);
    }
    // Needs all settings parsed, and runs before any wiring so that a refused port is never
    // opened.
    refuseSharedJumpers(ports);
    bool allWired = true;
    for (int i = 0; i < line::lineCount; ++i) {
        PortSetting& p = ports[i];
        // Done for unset ports too: 0 puts them back on the standard IRQ, while their line is left
        // as it is.
        uart::setIrq(i, p.usable ? p.wiring.irq : 0);
        if (p.text == nullptr) continue;
        if (p.usable) p.usable = line::wire(i, p.wiring, p.error, sizeof p.error);
        char message[400];
        if (!p.usable) {
            line::unwire(i);
            // Said as what it is, never left to show later as a caller who hung up.
            std::snprintf(message, sizeof message, "COM%d: LANGDOOR_COM%d=%s: %s; the door cannot start", i + 1, i + 1,
                          p.text, p.error);
            machine::tellSysop(message);
            allWired = false;
            continue;
        }
        if (line::waitingForCaller(i)) {
            std::snprintf(message, sizeof message, "COM%d: waiting for a caller on %s", i + 1, line::lineName(i));
            machine::tellSysop(message);
        }
    }
    if (!allWired) return false;
    line::waitForCallers();
    uart::serviceAll();
    return true;
}

namespace {

// A program that listens on an IRQ no wired UART raises, while one raises another, is
// told once which jumper to set.
void checkIrqJumpers() {
    if (jumperHintGiven) return;
    for (int com = 0; com < line::lineCount; ++com) {
        uint8_t raised = uart::raisedIrq(com);
        if (raised == 0 || heard(raised)) continue;
        // Starts at 2, leaving out the timer and keyboard. With COM1 raising IRQ 4 and the
        // program's handler on an unmasked IRQ 5, the loop stops at 5 and the hint names it for
        // COM1; if COM2 raised IRQ 5, raisedByAPort would pass over it.
        for (uint8_t irq = 2; irq < 16; ++irq) {
            if (irq == raised || !programListens(irq) || raisedByAPort(irq)) continue;
            char message[200];
            std::snprintf(message, sizeof message,
                          "COM%d: the program listens on IRQ %u, but the port raises IRQ %u; add ,irq=%u to "
                          "LANGDOOR_COM%d",
                          com + 1, static_cast<unsigned>(irq), static_cast<unsigned>(raised),
                          static_cast<unsigned>(irq), com + 1);
            jumperHintGiven = true;
            tellSysop(message);
            return;
        }
    }
}

// The comma expression registers the check while statics are initialized; the bool exists only to
// run it.
[[maybe_unused]] const bool checksJumpers = (interruptRoutingChanged = checkIrqJumpers, true);

}  // namespace

}  // namespace machine

}  // namespace pc
