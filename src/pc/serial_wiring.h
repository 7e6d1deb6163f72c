#pragma once
// Test access to the serial hardware of the virtual PC: wire a COM port to a host
// descriptor, play the modem's lines, and see every port write in order.
#include <cstdint>

#include "pc/ports.h"  // the port log the tests read with it

namespace pc {

// com 1..4. The descriptor is the door's end of the line (a socketpair end, a pipe,
// a pty); the test holds the other end. Carrier follows the line (peer closed: low).
// The machine owns the descriptor from then on and closes it when the port is
// rewired or reset.
void wireComToDescriptor(uint8_t com, int fd);
void wireComToDescriptors(uint8_t com, int inFd, int outFd);  // as stdio: two one-way ends
void wireComToNothing(uint8_t com);                           // as LANGDOOR_COMn=none
// As LANGDOOR_COMn=setting, without waiting: a listening line or a pty raises
// carrier when its caller comes. False (and the port unwired) on a bad setting.
bool wireComToSetting(uint8_t com, const char* setting);
const char* comLineName(uint8_t com);      // the pty's path, the listening address
bool comSpeaksUtf8(uint8_t com);           // the line turns the PC's characters into UTF-8
void setComIrq(uint8_t com, uint8_t irq);  // the card's IRQ jumper; 0: the standard 4, 3, 4, 3

// Modem lines as the test's modem sets them; they hold over what the line reports
// until clearModemOverride().
void setCarrier(uint8_t com, bool present);
void setClearToSend(uint8_t com, bool clear);
void clearModemOverride(uint8_t com);

// A scripted caller on the port (see wire_script.h): rows of wait-for and reply, the
// reply after a delay on the machine's clock, a hang-up after a row; the door's output
// is kept for the test to take. Carrier is up from the start.
void wireComToScript(uint8_t com, bool utf8Auto = false);  // utf8Auto: as ,utf8=auto
// limitMilliseconds: the row's wait for its text (0: no limit); keyboard: the reply is
// the sysop's keys on the PC's keyboard (0 then a scan code: extended).
bool scriptCaller(uint8_t com, const char* waitFor, uint16_t waitForLength, const char* reply, uint16_t replyLength,
                  uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds = 0, bool keyboard = false);
// The row (from 0, in the order added since the port was wired to the script) that
// waited past its limit, the caller hanging up then; -1: none.
int32_t scriptTimedOutRow(uint8_t com);
uint32_t takeScriptHeard(uint8_t com, char* out, uint32_t capacity);  // what the door sent since the last take
void holdScriptOutput(uint8_t com, bool holding);                     // the caller stops (and starts) reading
void hangUpScript(uint8_t com);
uint16_t scriptRowsLeft(uint8_t com);  // rows whose reply the door has not read yet

// The machine looks at its lines after an idle wait and when one of their timers is
// due at an instruction boundary. Bytes written to THR go out in a batch when it is
// full (4 KB) or 0.2 ms old. This hands every batch to the host and takes in what the
// host has, at once, for a test playing the far end.
void pollSerialLines();
// Runs the lines until nothing waits to cross at once: the caller's bytes are through
// the UART (to the driver, if it takes them) and the door's are handed over. False when
// that did not come about.
bool settleSerialLines();
// One idle wait of the machine, as a program that polls and finds nothing has: on the
// virtual clock, time moves to the next wake-up.
void waitIdle();

// Back to power-on state: UARTs and PICs reset, lines unwired, vectors to defaults.
void resetSerialHardware();

}  // namespace pc
