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

// IER
inline constexpr uint8_t ierReceived = 0x01, ierTransmit = 0x02, ierLineStatus = 0x04, ierModemStatus = 0x08;
// LCR
inline constexpr uint8_t lcrDlab = 0x80;
// MCR
inline constexpr uint8_t mcrDtr = 0x01, mcrRts = 0x02, mcrOut1 = 0x04, mcrOut2 = 0x08, mcrLoop = 0x10;
// LSR
inline constexpr uint8_t lsrDataReady = 0x01, lsrOverrun = 0x02, lsrThre = 0x20, lsrTemt = 0x40;
// MSR
inline constexpr uint8_t msrCts = 0x10, msrDsr = 0x20, msrRi = 0x40, msrDcd = 0x80;
// IIR: the cause in bits 0-3 (bit 0 set when none is pending), FIFOs enabled in bits 6-7.
inline constexpr uint8_t iirNone = 0x01, iirModem = 0x00, iirTransmit = 0x02, iirReceived = 0x04, iirLineStatus = 0x06,
                         iirTimeout = 0x0C, iirFifoBits = 0xC0;
inline constexpr uint8_t iirCauseMask = 0x07;  // the cause without the time-out bit

}  // namespace pc::uart
