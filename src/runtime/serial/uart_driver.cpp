#include "serial/uart_driver.h"

#include "base/door_state.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/uart_registers.h"
#include "serial/receive_ring.h"
#include "serial/uart_driver_internal.h"

namespace door {

namespace {

using namespace pc::uart;

constexpr uint8_t mcrDtrRtsOut2 = mcrDtr | mcrRts | mcrOut2;
constexpr uint8_t mcrOut2Off = static_cast<uint8_t>(~mcrOut2);
constexpr uint8_t mcrRtsOff = static_cast<uint8_t>(~mcrRts);
static_assert(mcrDtrRtsOut2 == 0x0B && mcrOut2Off == 0xF7 && mcrRtsOff == 0xFD);

constexpr uint8_t picEndOfInterrupt = 0x20;
constexpr uint16_t firstPic = 0x20;
constexpr uint16_t secondPic = 0xA0;

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

constexpr uint16_t ringSize = 1024;
constexpr int16_t sendBudgetTicks = 2160;
// Tick changes a held byte may wait in all once the door is ending (about a second).
constexpr int16_t endingHoldTicks = 18;
// Once the door is ending, tick changes the line may go without taking a byte (CTS
// low, THRE clear) before what is still sent is dropped; each byte it takes gives the
// whole second back, so a line that moves, however slowly, gets everything.
constexpr int16_t endingStallTicks = 18;
// A CTS or THRE wait serves the door once it has seen this many tick changes: the
// moment a busy line needs between two bytes is no wait, and nothing acts within it.
constexpr int16_t stallServedAfterTicks = 2;

struct StandardPort {
    uint16_t base;
    uint16_t vector;
    uint16_t mask;
};
constexpr StandardPort standardPorts[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

// Everything the driver keeps for a run.
struct UartRun {
    bool portOpen = false;
    // 0 until the first openPort: no register is touched before a UART was chosen.
    uint16_t uartBase = 0;
    uint16_t irqVector = 0;
    uint16_t irqMask = 0;
    uint16_t picBase = firstPic;
    uint16_t irqOnSecondPic = 0;
    pc::InterruptHandler savedVector = nullptr;
    bool ctsFlowControl = true;
    bool xonXoffFlowControl = true;
    // Written by the handler; writePortByte's XOFF wait must see every change.
    volatile bool xoffHeld = false;

    ReceiveRing receiveRing{};

    HeldOutputService heldOutputService = nullptr;
    bool servingHeldOutput = false;  // the service runs: a write of its own does not enter it again
    bool outputEnding = false;
    int16_t endingHoldBudget = endingHoldTicks;
    uint16_t endingHoldTick = 0;
    int16_t endingStallBudget = endingStallTicks;
    uint16_t endingStallTick = 0;
    // The line took a byte since the service last ran: its next pass begins a new wait.
    bool lineMovedSinceServed = true;
};
UartRun driver;

// Marks the service as running for as long as it runs, also when it ends the program.
struct ServingHeldOutput {
    ServingHeldOutput() { driver.servingHeldOutput = true; }
    ~ServingHeldOutput() { driver.servingHeldOutput = false; }
    ServingHeldOutput(const ServingHeldOutput&) = delete;
    ServingHeldOutput& operator=(const ServingHeldOutput&) = delete;
};

uint8_t readRegister(uint16_t offset) { return pc::inPort(static_cast<uint16_t>(driver.uartBase + offset)); }

void writeRegister(uint16_t offset, uint8_t value) {
    pc::outPort(static_cast<uint16_t>(driver.uartBase + offset), value);
}

uint16_t nextSlot(uint16_t index) {
    index = static_cast<uint16_t>(index + 1);
    return index == ringSize ? 0 : index;
}

// One step of a bounded wait: a change of the tick count spends one unit of the budget.
// True when the budget is used up.
bool budgetSpent(uint16_t& lastTick, int16_t& budget) {
    uint16_t now = pc::biosTickLow();
    if (now == lastTick) return false;
    lastTick = now;
    budget = static_cast<int16_t>(budget - 1);
    return budget <= 0;
}

// Runs the held output service for one pass of a wait, telling it whether the wait is
// a new one (the line took a byte since it last ran) or goes on from before.
void serveHeldOutput() {
    ServingHeldOutput serving;
    const bool waitBegins = driver.lineMovedSinceServed;
    driver.lineMovedSinceServed = false;
    driver.heldOutputService(waitBegins);
}

// One pass of the wait for CTS or THRE; false when the byte is to be dropped. The
// shared budget of 2160 tick changes holds as ever; while the waits outlast a tick the
// door is served meanwhile, and once it is ending a line that takes nothing for a
// second loses what is still sent.
bool lineWaitGoesOn(uint16_t& lastTick, int16_t& budget, int16_t& ticksWaited) {
    if (driver.outputEnding) {
        if (driver.endingStallBudget <= 0 || budgetSpent(driver.endingStallTick, driver.endingStallBudget))
            return false;
    } else if (driver.servingHeldOutput) {
        return false;  // a write of the service's own is dropped, never waited in again
    } else if (ticksWaited >= stallServedAfterTicks && driver.heldOutputService != nullptr) {
        serveHeldOutput();
    }
    const int16_t before = budget;
    if (budgetSpent(lastTick, budget)) return false;
    if (budget != before && ticksWaited < stallServedAfterTicks) ticksWaited = static_cast<int16_t>(ticksWaited + 1);
    return true;
}

}  // namespace

void openPort(int16_t port) {
    if (driver.portOpen || port < 1 || port > 4) return;

    int16_t irq = doorState.irqNumber;
    // Start-up lets only 0..15 through; anything else would make a nonsense mask.
    if (irq < 0 || irq > 15) irq = 0;
    if (irq > 7) {
        driver.irqOnSecondPic = 1;
        driver.picBase = secondPic;
    } else {
        driver.irqOnSecondPic = 0;
        driver.picBase = firstPic;
    }

    const StandardPort& standard = standardPorts[port - 1];
    driver.uartBase = standard.base;
    if (irq == 0) {
        driver.irqVector = standard.vector;
        driver.irqMask = standard.mask;
    } else {
        driver.irqVector = static_cast<uint16_t>(irq + (driver.irqOnSecondPic != 0 ? 0x68 : 0x08));
        driver.irqMask = static_cast<uint16_t>(1u << (irq % 8));
    }

    // Whatever the UART held from before is read away so its interrupt output is quiet.
    (void)readRegister(regData);
    (void)readRegister(regInterruptId);

    pc::disableInterrupts();
    uint8_t vector = static_cast<uint8_t>(driver.irqVector & 0xFFu);
    driver.savedVector = pc::getInterruptVector(vector);
    pc::setInterruptVector(vector, receiveInterrupt);
    driver.receiveRing.readIndex = 0;
    driver.receiveRing.writeIndex = 0;
    // A hold left from an earlier open belongs to a call that is over.
    driver.xoffHeld = false;
    driver.outputEnding = false;
    driver.lineMovedSinceServed = true;
    writeRegister(regModemControl, static_cast<uint8_t>(readRegister(regModemControl) | mcrDtrRtsOut2));
    writeRegister(regInterruptEnable, ierReceived);
    uint16_t maskPort = static_cast<uint16_t>(driver.picBase + 1);
    pc::outPort(maskPort, static_cast<uint8_t>(pc::inPort(maskPort) & ~(driver.irqMask & 0xFFu)));
    pc::enableInterrupts();

    setFifo(14);
    driver.portOpen = true;
}

void closePort() {
    if (!driver.portOpen) return;
    driver.portOpen = false;
    driver.heldOutputService = nullptr;
    setFifo(0);

    pc::disableInterrupts();
    uint16_t maskPort = static_cast<uint16_t>(driver.picBase + 1);
    pc::outPort(maskPort, static_cast<uint8_t>(pc::inPort(maskPort) | (driver.irqMask & 0xFFu)));
    writeRegister(regInterruptEnable, 0x00);
    writeRegister(regModemControl, static_cast<uint8_t>(readRegister(regModemControl) & mcrOut2Off));
    pc::setInterruptVector(static_cast<uint8_t>(driver.irqVector & 0xFFu), driver.savedVector);
    pc::enableInterrupts();

    // DTR stays on so the modem keeps the call for the BBS.
    writeRegister(regModemControl, static_cast<uint8_t>(readRegister(regModemControl) & mcrRtsOff));
}

void setPortSpeed(int32_t speed) {
    if (speed == 0 || driver.uartBase == 0) return;
    int32_t divisor = 115200 / speed;

    // The handler must not run while DLAB hides RBR and IER.
    pc::disableInterrupts();
    uint8_t lineControl = readRegister(regLineControl);
    writeRegister(regLineControl, static_cast<uint8_t>(lineControl | lcrDlab));
    writeRegister(regData, static_cast<uint8_t>(divisor & 0xFF));
    writeRegister(regInterruptEnable, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    writeRegister(regLineControl, lineControl);
    pc::enableInterrupts();
}

void setPortLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
    if (driver.uartBase == 0) return;

    uint8_t value = static_cast<uint8_t>(dataBits - 5);
    if (stopBits != 1) value = static_cast<uint8_t>(value | 0x04);
    if (parity == 2) value = static_cast<uint8_t>(value | 0x08);
    if (parity == 1) value = static_cast<uint8_t>(value | 0x18);

    pc::disableInterrupts();
    writeRegister(regLineControl, value);
    pc::enableInterrupts();
}

void configurePort(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (!driver.portOpen) return;
    setPortSpeed(speed);
    setPortLine(dataBits, parity, stopBits);
}

void setFifo(int16_t triggerLevel) {
    if (driver.uartBase == 0) return;
    uint8_t control = 0x00;
    switch (triggerLevel) {
        case 1: control = 0x01; break;
        case 4: control = 0x41; break;
        case 8: control = 0x81; break;
        case 14: control = 0xC1; break;
        default: break;
    }
    writeRegister(regInterruptId, control);
}

uint8_t readPortByte() {
    if (!driver.portOpen) return 255;
    uint16_t index = driver.receiveRing.readIndex;
    if (index == driver.receiveRing.writeIndex) return 255;
    // The slot is read before the index that frees it is published.
    uint8_t b = driver.receiveRing.slots[index];
    driver.receiveRing.readIndex = nextSlot(index);
    return b;
}

bool portByteWaiting() {
    if (!driver.portOpen) return false;
    return driver.receiveRing.readIndex != driver.receiveRing.writeIndex;
}

bool carrierPresent() {
    if (!driver.portOpen) return true;
    return (readRegister(regModemStatus) & msrDcd) != 0;
}

void writePortByte(uint8_t b) {
    if (!driver.portOpen) return;
    uint16_t lastTick = pc::biosTickLow();
    int16_t budget = sendBudgetTicks;
    int16_t ticksWaited = 0;

    writeRegister(regModemControl, static_cast<uint8_t>(readRegister(regModemControl) | mcrDtrRtsOut2));

    if (driver.ctsFlowControl) {
        while ((readRegister(regModemStatus) & msrCts) == 0) {
            if (!lineWaitGoesOn(lastTick, budget, ticksWaited)) return;
        }
    }

    // The caller's next byte or the end of the call releases it. Meanwhile the door
    // goes on serving its limits and keys; once it is ending, the hold is short.
    if (driver.xonXoffFlowControl) {
        while (driver.xoffHeld && (readRegister(regModemStatus) & msrDcd) != 0) {
            if (driver.outputEnding) {
                if (driver.endingHoldBudget <= 0 || budgetSpent(driver.endingHoldTick, driver.endingHoldBudget)) return;
            } else if (driver.servingHeldOutput) {
                return;  // a write of the service's own is dropped, never waited in again
            } else if (driver.heldOutputService != nullptr) {
                serveHeldOutput();
            }
        }
    }

    while ((readRegister(regLineStatus) & lsrThre) == 0) {
        if (!lineWaitGoesOn(lastTick, budget, ticksWaited)) return;
    }

    pc::disableInterrupts();
    writeRegister(regData, b);
    pc::enableInterrupts();
    if (!driver.servingHeldOutput) driver.lineMovedSinceServed = true;
    driver.endingStallBudget = endingStallTicks;
    driver.endingStallTick = pc::biosTickLow();
}

void receiveInterrupt() {
    if ((readRegister(regInterruptId) & iirCauseMask) == iirReceived) {
        do {
            uint8_t b = readRegister(regData);
            if (driver.xonXoffFlowControl && b == xoff) {
                driver.xoffHeld = true;
            } else if (driver.xonXoffFlowControl && b == xon) {
                driver.xoffHeld = false;
            } else {
                driver.xoffHeld = false;
                uint16_t index = driver.receiveRing.writeIndex;
                uint16_t next = nextSlot(index);
                // A full ring keeps what waits and loses the newest byte.
                if (next != driver.receiveRing.readIndex) {
                    driver.receiveRing.slots[index] = b;
                    driver.receiveRing.writeIndex = next;
                }
            }
        } while ((readRegister(regLineStatus) & lsrDataReady) != 0);
    }

    if (driver.irqOnSecondPic != 0) pc::outPort(secondPic, picEndOfInterrupt);
    pc::outPort(firstPic, picEndOfInterrupt);
}

bool portIsOpen() { return driver.portOpen; }

void serveWhileOutputHeld(HeldOutputService service) { driver.heldOutputService = service; }

void endingOutput() {
    if (driver.outputEnding) return;
    driver.outputEnding = true;
    driver.endingHoldBudget = endingHoldTicks;
    driver.endingHoldTick = pc::biosTickLow();
    driver.endingStallBudget = endingStallTicks;
    driver.endingStallTick = driver.endingHoldTick;
}

void resetUartDriver() { driver = UartRun{}; }

}  // namespace door
