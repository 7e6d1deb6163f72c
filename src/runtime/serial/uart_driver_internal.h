#pragma once
// The driver's receive interrupt handler, which openPort hooks to the port's IRQ, for
// the tests that check the hook and call it. Only the UART driver and its tests include
// this.

namespace door {

void receiveInterrupt();

// A new run, with the port closed: no UART chosen, flow control on, the ring empty.
void resetUartDriver();

}  // namespace door
