/*
 * Behaves as a port that is not open: reads give 255, no byte waits, carrier is present, writes
 * vanish.
 */
#include "serial/uart_driver.h"

void openPort(int16_t) {}
void closePort() {}
void setPortSpeed(int32_t) {}
void setPortLine(int16_t, int16_t, int16_t) {}
void configurePort(int32_t, int16_t, int16_t, int16_t) {}
void setFifo(int16_t) {}
uint8_t readPortByte() { return 255; }
bool portByteWaiting() { return false; }
bool carrierPresent() { return true; }
void writePortByte(uint8_t) {}
void receiveInterrupt() {}
bool portIsOpen() { return false; }
