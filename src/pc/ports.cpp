/*
 * Routes the program's port reads and writes to the UARTs and the two interrupt controllers, and
 * keeps the CPU's interrupt flag and the log of port writes. inPort, outPort and the two interrupt
 * switches pass machine::boundary(), the simulated instruction boundary. The default interrupt
 * handlers installed here are also the yardstick for vectorHooked: a vector holding anything else
 * that is not null counts as the program's own.
 */
#include "pc/ports.h"

#include <utility>

#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/ports_machine.h"
#include "pc/vectors_machine.h"
#include "pc/uart.h"

namespace pc {

namespace {

constexpr uint32_t portLogCapacity = 65536;
PortWrite portLog[portLogCapacity];
uint32_t portLogLength = 0;
bool portLogging = false;

bool isPicPort(uint16_t port) { return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1; }

// IRQ 3 gives 0Bh and IRQ 9 gives 71h.
uint8_t vectorOf(uint8_t irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

template <uint8_t irq>
void biosIrqHandler() {
    if constexpr (irq == 9) {
        // IRQ 9 is where the AT put the bus's IRQ 2: the BIOS acknowledges it at the
        // slave and hands it to IRQ 2's vector, where a driver for IRQ 2 waits for it.
        pic::write(0xA0, 0x20);
        // The slave is acknowledged by now, but the master still has its cascade line in service;
        // the IRQ 2 handler has to end that, and biosEndOfInterrupt(2) does it when the vector is
        // empty.
        InterruptHandler irq2 = machine::vectorAt(vectorOf(2));
        if (irq2 != nullptr)
            irq2();
        else
            pic::biosEndOfInterrupt(2);
    } else {
        pic::biosEndOfInterrupt(irq);
    }
}

// An InterruptHandler is called without arguments, so each IRQ gets its own instantiation with the
// number built in.
template <uint8_t... irqs>
constexpr InterruptHandler biosHandlers[] = {biosIrqHandler<irqs>...};

template <uint8_t... irqs>
const InterruptHandler* biosHandlerTable(std::integer_sequence<uint8_t, irqs...>) {
    return biosHandlers<irqs...>;
}

const InterruptHandler* const biosIrqHandlers = biosHandlerTable(std::make_integer_sequence<uint8_t, 16>{});

// The machine is switched on with the program.
struct PowerOn {
    PowerOn() {
        pic::reset();
        uart::resetAll();
    }
} powerOn;

}  // namespace

void installBiosIrqHandlers() {
    // As int 21h function 25h sets each: at a boundary, the jumpers checked after.
    for (uint8_t irq = 0; irq < 16; ++irq) {
        machine::boundary();
        machine::placeVector(vectorOf(irq), biosIrqHandlers[irq]);
        machine::noteInterruptRouting();
    }
}

bool vectorHooked(uint8_t irq) {
    InterruptHandler handler = machine::vectorAt(vectorOf(irq));
    return handler != nullptr && handler != biosIrqHandlers[irq];
}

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
    // Logged before decoding, so writes to unused ports are kept too; once the log is full, writes
    // still take effect but go unrecorded.
    if (portLogging && portLogLength < portLogCapacity) portLog[portLogLength++] = PortWrite{port, value};
    int index = 0;
    uint8_t offset = 0;
    if (uart::decode(port, index, offset)) {
        uart::write(index, offset, value);
    } else if (isPicPort(port)) {
        pic::write(port, value);
        if ((port & 1u) != 0) machine::noteInterruptRouting();  // a mask changed
    }
}

void disableInterrupts() {
    machine::boundary();
    machine::interruptFlag = false;
}

void enableInterrupts() {
    // The flag goes up first, so this boundary already runs with interrupts on; disableInterrupts
    // passes its boundary before the flag drops.
    machine::interruptFlag = true;
    machine::boundary();
}

bool interruptsEnabled() { return machine::interruptFlag; }

void startPortLog() {
    portLogLength = 0;
    portLogging = true;
}

void stopPortLog() { portLogging = false; }

uint32_t portLogCount() { return portLogLength; }

PortWrite portLogEntry(uint32_t index) { return index < portLogLength ? portLog[index] : PortWrite{0, 0}; }

void resetCpuAndPortLog() {
    machine::interruptFlag = true;
    portLogging = false;
    portLogLength = 0;
}

}  // namespace pc
