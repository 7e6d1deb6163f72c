#pragma once
// The door's own UART driver: receive by interrupt into the ring, polled sending
// with CTS and XON/XOFF flow control, carrier detect. Nothing here ends the program,
// but the service run while output waits on XOFF may.
#include <cstdint>

#include "serial/receive_ring.h"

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
// Runs on every pass while writePortByte waits on the caller's XOFF, waitBegins true on
// the first pass of each wait, so that the door's limits, sysop keys and end signals
// are served meanwhile; it may end the program. A write of its own is not waited in
// again: while XOFF holds, such a byte is dropped (none is made but on the way to an
// end, where endingOutput comes first). nullptr, as closePort leaves it: the wait only
// waits.
using HeldOutputService = void (*)(bool waitBegins);
void serveWhileOutputHeld(HeldOutputService service);
// The door is ending: what it still sends waits on XOFF no longer than that second, so
// a caller who never sends XON cannot hold the end. openPort lifts it.
void endingOutput();
void receiveInterrupt();
bool portIsOpen();
