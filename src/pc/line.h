#pragma once
// Inside the virtual PC: the four serial lines between the UARTs and their wire ends.
// The UART sees only the narrow side below: how many received bytes it may take, taking
// them, sending, the modem inputs, the modem outputs and the line settings. Behind it
// stand the wiring (wiring.h), the wire ends (wire_*.h), the buffers with their
// back-pressure (line_buffer.h) and the telnet filter (telnet.h). com is 0..3 here.
// Serving a listening line (serviceAll, pollDue, waitForCallers) ends the program with
// exit code 1 when its caller cannot be taken for want of descriptors or memory.
#include <cstddef>
#include <cstdint>

#include "host/timers.h"
#include "host/wiring.h"
#include "pc/uart_registers.h"

namespace pc::line {

inline constexpr int lineCount = 4;

// The modem inputs are kept in MSR bit positions (uart::msrCts ... msrDcd), the transmit
// status in LSR ones: room for a byte (uart::lsrThre) and nothing waiting (lsrTemt).

// A door that sends a text and goes on waiting sees it leave within this time; a
// stream of output goes out in batches of this age or of the batch size.
inline constexpr uint64_t batchAge = 200000;  // nanoseconds

// The UART's side. The states are kept current by the line as they change, since the
// UART looks at them at nearly every register access.
inline uint16_t receivedWaiting[lineCount] = {};
inline uint8_t transmitState[lineCount] = {uart::lsrThre | uart::lsrTemt, uart::lsrThre | uart::lsrTemt,
                                           uart::lsrThre | uart::lsrTemt, uart::lsrThre | uart::lsrTemt};
inline uint8_t modemState[lineCount] = {uart::msrCts, uart::msrCts, uart::msrCts, uart::msrCts};
// The line is a real serial device, which takes DTR and RTS as MCR sets them.
inline bool takesModemOutputs[lineCount] = {};

inline uint16_t receivable(int com) { return receivedWaiting[com]; }  // bytes the UART may take
uint8_t takeReceived(int com);                                        // the oldest of them
inline uint8_t transmitStatus(int com) { return transmitState[com]; }
uint8_t send(int com, uint8_t b);  // a THR byte; gives transmitStatus() after it
inline uint8_t modemInputs(int com) { return modemState[com]; }
void setModemOutputs(int com, uint8_t modemControl);                   // MCR: DTR, RTS (a device's)
void setLineSettings(int com, uint16_t divisor, uint8_t lineControl);  // speed, format, break

// Wiring, as a LANGDOOR_COMn value describes it; on failure error tells why and the
// line is left unwired. Listening lines and pseudo-terminals are ready at once and
// raise carrier when their caller comes. (The IRQ jumper is the UART's, not the line's.)
bool wire(int com, const wiring::Wiring& wiring, char* error, size_t errorSize);
void wireDescriptors(int com, int inFd, int outFd, bool owned);
void wireScript(int com, bool utf8Auto = false);  // utf8Auto: as ,utf8=auto
void unwire(int com);                             // gives back host modes, closes what the line owns
void unwireAll();                                 // and the read-ahead back to the power-on speed
bool isWired(int com);
const char* lineName(int com);  // the pty's path or the listening address; "" otherwise
bool speaksUtf8(int com);       // ,utf8, or ,utf8=auto once the caller's terminal said so
bool waitingForCaller(int com);
// Waits (as the machine's idle wait does) until every waiting line has its caller, or
// an end signal ends the program.
void waitForCallers();
// Some LANGDOOR_COMn setting puts a caller on standard input or output.
bool standardIoCarriesCaller();

// The machine's side.
void serviceAll();       // after an idle wait: callers, pty peers, input, output, hang-ups
void batchDue(int com);  // the batch timer: hand the batch over, look at input
void pollDue(int com);   // the line's poll timer
void flushAll();         // every batch to the host now, as far as it takes it
void finalFlush();       // at the end of the run: wait a little for a slow host
uint64_t hostWriteCalls();
timers::Timer batchTimer(int com);
timers::Timer pollTimer(int com);
// Called after either timer of a line has been served (the UART looks at the line then).
inline void (*afterTimer)(int com) = nullptr;
// A line of the machine's own to the sysop (the console fills it); nullptr: none shown.
inline void (*tellSysop)(const char* message) = nullptr;

// A scripted caller's test controls (see wire_script.h).
bool scriptRow(int com, const uint8_t* waitFor, uint16_t waitForLength, const uint8_t* reply, uint16_t replyLength,
               uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds = 0, bool keyboard = false);
int32_t scriptTimedOutRow(int com);
bool wiredToScript(int com);
// The sysop's keys the scripted lines' rows now give, for the keyboard.
uint16_t scriptKeys(uint8_t* out, uint16_t room);
uint32_t scriptHeard(int com, uint8_t* out, uint32_t capacity);  // the batch handed over first
void scriptHold(int com, bool holding);
void scriptHangUp(int com);
uint16_t scriptRowsLeft(int com);

}  // namespace pc::line
