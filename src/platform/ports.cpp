/*
 * Carries the program's port reads and writes to the UARTs and interrupt controllers, and plays
 * the CPU's part in interrupts. Each port access first passes machine::boundary(), which comes
 * back to deliverInterrupts() and runs a pending handler if the interrupt flag is on.
 */
#include "platform/ports.h"

#include <utility>

#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/ports_machine.h"
#include "platform/serial_wiring.h"
#include "platform/uart.h"

namespace pc {

namespace {

bool interruptFlag = true;

constexpr uint32_t portLogCapacity = 65536;
PortWrite portLog[portLogCapacity];
uint32_t portLogLength = 0;
bool portLogging = false;

bool isPicPort(uint16_t port) { return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1; }

// Runs the handler of the request the CPU takes now, as the hardware would: flag off
// while it runs, back on when it returns (also when the program ends inside it).
void takeInterrupt() {
    uint8_t irq = 0, vector = 0;
    if (!pic::acknowledge(irq, vector)) return;
    InterruptHandler handler = getInterruptVector(vector);
    // A destructor restores the flag and depth, so this also happens when the handler leaves by an
    // exception.
    struct Return {
        ~Return() {
            --machine::handlerDepth;
            interruptFlag = true;
        }
    };
    // Must precede the handler: its own port accesses pass boundary() and would otherwise nest
    // another interrupt.
    interruptFlag = false;
    ++machine::handlerDepth;
    Return onReturn;
    if (handler != nullptr)
        handler();
    else
        pic::biosEndOfInterrupt(irq);
}


// Handlers take no arguments, so each IRQ gets its own instance with the number built in.
template <uint8_t irq>
void biosIrqHandler() {
    pic::biosEndOfInterrupt(irq);
}

// The two controllers have separate vector ranges: IRQ 4 goes to 0x0C, IRQ 9 to 0x71.
template <uint8_t... irqs>
void installHandlers(std::integer_sequence<uint8_t, irqs...>) {
    ((setInterruptVector(static_cast<uint8_t>(irqs < 8 ? 0x08 + irqs : 0x70 + irqs - 8), biosIrqHandler<irqs>)), ...);
}

// The machine is switched on with the program.
struct PowerOn {
    PowerOn() {
        pic::reset();
        uart::resetAll();
    }
} powerOn;

}  // namespace

void installBiosIrqHandlers() { installHandlers(std::make_integer_sequence<uint8_t, 16>{}); }

uint8_t inPort(uint16_t port) {
    machine::boundary();
    int index = 0;
    uint8_t offset = 0;
    if (uart::decode(port, index, offset)) return uart::read(index, offset);
    if (isPicPort(port)) return pic::read(port);
    return 0xFF;
}

void outPort(uint16_t port, uint8_t value) {
    machine::boundary();
    // Logged after the boundary, so writes by a handler that ran there come earlier in the log.
    // Ports that nothing decodes are logged too.
    if (portLogging && portLogLength < portLogCapacity) portLog[portLogLength++] = PortWrite{port, value};
    int index = 0;
    uint8_t offset = 0;
    if (uart::decode(port, index, offset))
        uart::write(index, offset, value);
    else if (isPicPort(port))
        pic::write(port, value);
}

// The boundary comes first: a request already pending still runs before the flag goes off.
void disableInterrupts() {
    machine::boundary();
    interruptFlag = false;
}

void enableInterrupts() {
    // Set before the boundary, so a request held back until now runs before this call returns.
    interruptFlag = true;
    machine::boundary();
}

bool interruptsEnabled() { return interruptFlag; }

void startPortLog() {
    portLogLength = 0;
    portLogging = true;
}

void stopPortLog() { portLogging = false; }

uint32_t portLogCount() { return portLogLength; }

PortWrite portLogEntry(uint32_t index) { return index < portLogLength ? portLog[index] : PortWrite{0, 0}; }

void resetCpuAndPortLog() {
    interruptFlag = true;
    portLogging = false;
    portLogLength = 0;
}

namespace machine {

void deliverInterrupts() {
    if (interruptFlag && pic::requestReady()) takeInterrupt();
}

}  // namespace machine

}  // namespace pc
