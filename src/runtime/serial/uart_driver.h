#pragma once
// The door's own UART driver: receive by interrupt into the ring, polled sending
// with CTS and XON/XOFF flow control, carrier detect. Nothing here ends the program,
// but the service run while output waits on the line may.
#include <cstdint>

namespace door {

void openPort(int16_t port);
void closePort();
void setPortSpeed(int32_t speed);
void setPortLine(int16_t dataBits, int16_t parity, int16_t stopBits);
void configurePort(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits);
void setFifo(int16_t triggerLevel);
// While the port is not open these four answer as for a local caller: no byte
// waits (255 when read), carrier is present, and a written byte goes nowhere.
uint8_t readPortByte();
bool portByteWaiting();
bool carrierPresent();
void writePortByte(uint8_t b);
// Runs on every pass while writePortByte waits on the caller's XOFF, and on every pass
// of a CTS or THRE wait that has outlasted two tick changes, so that the door's limits,
// sysop keys and end signals are served meanwhile; it may end the program. waitBegins
// is true on the first pass after the line last took a byte: bytes dropped one after
// another on a line that takes nothing are one wait. A write of its own is not waited
// in again: while the line is held, such a byte is dropped (none is made but on the
// way to an end, where endingOutput comes first). nullptr, as closePort leaves it: the
// waits only wait.
using HeldOutputService = void (*)(bool waitBegins);
void serveWhileOutputHeld(HeldOutputService service);
// The door is ending: what it still sends waits on XOFF no longer than that second in
// all, and on CTS or THRE no longer than a second without the line taking a byte, so a
// caller who never sends XON or never reads cannot hold the end, while a line that
// moves gets every byte. openPort lifts it.
void endingOutput();
bool portIsOpen();

}  // namespace door
