#pragma once
// Four 16550A UARTs at 3F8h, 2F8h, 3E8h and 2E8h (IRQ 4, 3, 4, 3 unless jumpered otherwise): registers, the
// 16-byte receive FIFO with trigger levels and character time-out, modem lines, and
// the interrupt output gated by OUT2 onto the 8259. index is 0..3 (COM1..COM4). Each
// reaches its wire only through the narrow side of line.h.
#include <cstdint>

#include "host/timers.h"

namespace pc::uart {

inline constexpr int uartCount = 4;

void resetAll();  // power-on state; lines keep their wiring
void reset(int index);

// An I/O port that belongs to a UART: its index and register offset 0..7.
// The four bases differ only in bit 8 (3xxh) and bit 4 (xFxh): both set is COM1,
// bit 8 alone COM3, bit 4 alone COM2, neither COM4.
inline bool decode(uint16_t port, int& index, uint8_t& offset) {
    if ((port & 0xFEE8u) != 0x02E8u) return false;
    uint32_t flipped = ~static_cast<uint32_t>(port);
    index = static_cast<int>(((flipped >> 8) & 1u) | ((flipped >> 3) & 2u));
    offset = static_cast<uint8_t>(port & 0x07u);
    return true;
}
uint8_t read(int index, uint8_t offset);
void write(int index, uint8_t offset, uint8_t value);

// The card's IRQ jumper: 2-15, or 0 for the port's standard line (4, 3, 4, 3). The
// bus's IRQ 2 reaches the slave 8259 as IRQ 9, as on an AT.
void setIrq(int index, uint8_t irq);
uint8_t standardIrq(int index);
// The IRQ the UART's output drives now (OUT2 set, not in loopback, its line wired), or
// 0 when it drives none.
uint8_t raisedIrq(int index);

// The test's modem: these hold over what the line reports.
void overrideCarrier(int index, bool present);
void overrideClearToSend(int index, bool clear);
void clearOverrides(int index);

// The machine's side: the line may have changed (an idle wait ended, a line timer was
// served, the wiring changed): take what it has, see THRE and the modem inputs anew.
void service(int index);
void serviceAll();
void receiverDue(int index);  // the receiver's timer
timers::Timer receiverTimer(int index);
// The machine is switched on: MSR shows the modem inputs as the lines stand, with no
// change latched from an earlier run.
void settleModemLines();

}  // namespace pc::uart
