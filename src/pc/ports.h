#pragma once
// I/O ports and the CPU's interrupt flag. The ports reach two 8259 interrupt
// controllers (20h/21h, A0h/A1h) and four 16550A UARTs (3F8h, 2F8h, 3E8h, 2E8h).
#include <cstdint>

namespace pc {

uint8_t inPort(uint16_t port);  // an unused port reads FFh
void outPort(uint16_t port, uint8_t value);
void disableInterrupts();
void enableInterrupts();
bool interruptsEnabled();

// Every outPort of the program, in order (a bounded log; the oldest entries are kept).
struct PortWrite {
    uint16_t port;
    uint8_t value;
};
void startPortLog();
void stopPortLog();
uint32_t portLogCount();
PortWrite portLogEntry(uint32_t index);

}  // namespace pc
