#pragma once
// The door's own UART driver: receive by interrupt into the ring, polled sending
// with CTS and XON/XOFF flow control, carrier detect.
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
void receiveInterrupt();
bool portIsOpen();
