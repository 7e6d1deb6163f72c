#pragma once
// The two 8259 interrupt controllers of the PC/AT: the master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh) and the slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on
// the master's IRQ 2. Fixed priorities, edge-triggered requests, non-specific EOI,
// and automatic EOI when ICW4 asks for it.
#include <cstdint>

namespace pc::pic {

void reset();  // as the BIOS leaves them: vectors 08h/70h; the COM lines and IRQ 10-15 masked

uint8_t read(uint16_t port);  // 20h, 21h, A0h, A1h
void write(uint16_t port, uint8_t value);

// A device's interrupt output: a rising level latches a request; a level that falls
// before the request is taken withdraws it.
void setLine(uint8_t irq, bool level);

// A request the CPU would take now: unmasked and above everything in service. Asked
// at every instruction boundary, so it is worked out when the controllers change and
// only read here.
inline bool requestWaiting = false;
inline bool requestReady() { return requestWaiting; }
// Takes that request (in-service set, request cleared); gives its IRQ and vector.
bool acknowledge(uint8_t& irq, uint8_t& vector);
// What a BIOS default handler does for irq: EOI to the slave (IRQ 8-15), then the master.
void biosEndOfInterrupt(uint8_t irq);

// A request from irq will reach the CPU: the line is unmasked (through the cascade
// too) and its request is latched, waiting or being served.
bool requestLatched(uint8_t irq);
bool lineMasked(uint8_t irq);

}  // namespace pc::pic
