#pragma once
// The host side of the four serial lines: what each COM port's wire is connected to
// (nothing, stdio, an inherited descriptor, a TCP connection, a listening socket's
// caller, a serial device or a pseudo-terminal), with the receive staging buffer, the
// transmit batch and the modem lines the line reports. com is 0..3 here.
#include <cstddef>
#include <cstdint>

namespace pc::line {

inline constexpr int lineCount = 4;
inline constexpr uint16_t stagingCapacity = 4096;
inline constexpr uint16_t batchCapacity = 4096;
// A door that sends a text and goes on waiting sees it leave within this time; a
// stream of output goes out in batches of this age or of the batch size.
inline constexpr uint64_t batchAge = 200000;  // nanoseconds

// Modem status inputs in MSR bit positions (CTS 10h, DSR 20h, RI 40h, DCD 80h).
inline constexpr uint8_t clearToSend = 0x10;
inline constexpr uint8_t dataSetReady = 0x20;
inline constexpr uint8_t ringIndicator = 0x40;
inline constexpr uint8_t carrierDetect = 0x80;

// Wiring. A setting is a LANGDOOR_COMn value; on failure error tells why and the
// line is left unwired. Listening lines and pseudo-terminals are ready at once and
// raise carrier when their caller comes.
bool wireSetting(int com, const char* setting, char* error, size_t errorSize);
void wireDescriptors(int com, int inFd, int outFd, bool owned);
void unwire(int com);            // gives back host modes, closes what the line owns
void unwireAll();
bool isWired(int com);
bool anyWired();
const char* lineName(int com);   // the pty's path or the listening address; "" otherwise
bool waitingForCaller(int com);
// Blocks until every waiting line has its caller, or an end signal arrives.
void waitForCallers();

// Receive: bytes cross from the host only as fast as the UART takes them. pull reads
// from the host until wanted bytes are staged (at most); the UART then takes them.
// wantInput: whether the host's next byte should end an idle wait; receiverOn: the
// UART receives at all (else the line watches for the far end leaving by itself).
uint16_t pull(int com, uint16_t wanted);
void wantInput(int com, bool want, bool receiverOn);
uint16_t stagedCount(int com);
uint8_t takeStaged(int com);

// Transmit. The batch's state as LSR shows it: room for a byte (THRE) and empty (TEMT).
inline constexpr uint8_t batchHasRoom = 0x20;
inline constexpr uint8_t batchIsEmpty = 0x40;
bool canAccept(int com);         // room in the batch: THRE
uint8_t transmitStatus(int com); // batchHasRoom and batchIsEmpty
// One THR byte; sent when the batch fills or is flushed. Gives transmitStatus() after it.
uint8_t put(int com, uint8_t b);
void flush(int com);             // hand the batch to the host now, as far as it takes it
void flushAll();
void finalFlush();               // at the end of the run: wait a little for a slow host

uint8_t modemInputs(int com);    // as the line stands, before any test override
// Counts the changes of any line's host side (wiring, reads, writes, looks at the
// host): while it stands still, modemInputs() gives what it gave before.
inline uint32_t hostChanges = 0;

// The UART's programmed line (divisor, LCR, MCR): applied to a serial device.
void applyLineSettings(int com, uint16_t divisor, uint8_t lineControl);
void applyModemControl(int com, uint8_t modemControl);

// Host service: accept callers, watch pseudo-terminals and device modem lines, hand
// waiting batches to the host. afterWait: an idle wait just ended.
void serviceHost(uint64_t now, bool afterWait);
// Hands over every batch whose oldest byte has waited batchAge; gives when the next
// one falls due (0: none).
uint64_t flushAged(uint64_t now);
// The earliest moment the machine must look again (0: none); armed on a timer that
// wakes the idle wait.
void wakeAt(uint64_t deadline, uint64_t now);
// Nothing to look at any more: a wake-up still armed would keep the idle wait awake.
void cancelWake();
uint64_t monotonicNanoseconds();
uint64_t hostWriteCalls();   // write/send calls so far, for measurements

}  // namespace pc::line
