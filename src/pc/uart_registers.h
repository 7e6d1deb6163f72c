#pragma once
// The 16550A's registers as its datasheet names them: the offsets from a UART's base
// address and the bits within each register. Shared by the UART model and the drivers
// that program it, so both read the same numbers. Nothing here ends the program.
#include <cstdint>

namespace pc::uart {

// Register offsets from the base address.
inline constexpr uint8_t regData = 0;             // RBR / THR, DLL with DLAB
inline constexpr uint8_t regInterruptEnable = 1;  // IER, DLM with DLAB
inline constexpr uint8_t regInterruptId = 2;      // IIR on read, FCR on write
inline constexpr uint8_t regLineControl = 3;      // LCR
inline constexpr uint8_t regModemControl = 4;     // MCR
inline constexpr uint8_t regLineStatus = 5;       // LSR
inline constexpr uint8_t regModemStatus = 6;      // MSR
inline constexpr uint8_t regScratch = 7;          // SCR

// IER; ierBits: the four that exist.
inline constexpr uint8_t ierReceived = 0x01, ierTransmit = 0x02, ierLineStatus = 0x04, ierModemStatus = 0x08;
inline constexpr uint8_t ierBits = 0x0F;
// FCR: the trigger level in bits 6-7.
inline constexpr uint8_t fcrEnable = 0x01, fcrClearReceive = 0x02;
inline constexpr uint8_t fcrTriggerShift = 6;
// LCR: the word length (5 + the value), two stop bits (1.5 with 5 data bits), parity,
// even parity, break, the divisor latch.
inline constexpr uint8_t lcrWordLength = 0x03, lcrTwoStopBits = 0x04, lcrParity = 0x08, lcrEvenParity = 0x10,
                         lcrBreak = 0x40, lcrDlab = 0x80;
// MCR; mcrBits: the five that exist.
inline constexpr uint8_t mcrDtr = 0x01, mcrRts = 0x02, mcrOut1 = 0x04, mcrOut2 = 0x08, mcrLoop = 0x10;
inline constexpr uint8_t mcrBits = 0x1F;
// LSR; lsrErrors: overrun, parity, framing and break, which raise the line status
// interrupt; lsrFifoError: an error somewhere in the receive FIFO.
inline constexpr uint8_t lsrDataReady = 0x01, lsrOverrun = 0x02, lsrThre = 0x20, lsrTemt = 0x40, lsrFifoError = 0x80;
inline constexpr uint8_t lsrErrors = 0x1E;
// MSR: the changes since the last read in bits 0-3 (msrDeltas: RI's is its trailing
// edge), the lines themselves in bits 4-7.
inline constexpr uint8_t msrDeltaCts = 0x01, msrDeltaDsr = 0x02, msrTrailingRi = 0x04, msrDeltaDcd = 0x08;
inline constexpr uint8_t msrDeltas = 0x0F;
inline constexpr uint8_t msrCts = 0x10, msrDsr = 0x20, msrRi = 0x40, msrDcd = 0x80;
// IIR: the cause in bits 0-3 (bit 0 set when none is pending), FIFOs enabled in bits 6-7.
inline constexpr uint8_t iirNone = 0x01, iirModem = 0x00, iirTransmit = 0x02, iirReceived = 0x04, iirLineStatus = 0x06,
                         iirTimeout = 0x0C, iirFifoBits = 0xC0;
inline constexpr uint8_t iirCauseMask = 0x07;  // the cause without the time-out bit

}  // namespace pc::uart
