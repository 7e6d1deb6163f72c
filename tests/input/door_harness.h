#pragma once
// Runs door code as the whole program on a headless virtual PC with a virtual clock,
// and reads back what it left on the local screen and sent to a caller.
#include <cstdint>

#include "platform/clock.h"
#include "platform/text.h"

namespace harness {

// body runs inside the program; the result is the process exit code it ended with.
int runDoor(void (*body)());

// Inside the body: power-on door state, the door window (rows 1-23) current, the
// clock virtual and standing at now, the caller logged on at now.
void startDoorAt(pc::TimeOfDay now);
// Virtual seconds since startDoorAt or the last restartStopwatch.
int32_t virtualSecondsSinceStart();
void restartStopwatch();

void pushKeys(const char* keys);
void pushExtendedKey(uint8_t scanCode);

// Absolute screen positions from 1.
Text screenText(uint8_t column, uint8_t row, uint16_t length);
uint8_t screenAttribute(uint8_t column, uint8_t row);
bool screenRowContains(uint8_t row, const char* text);

// A remote caller on COM1 (carrier follows the line), the door's port open at the given speed.
void connectCaller(int32_t baudRate);
// What the door has sent to the caller since the last call (at most capacity bytes),
// once at least atLeast bytes have come (0: once the line has been quiet a while).
uint32_t takeCallerBytes(uint8_t* buffer, uint32_t capacity, uint32_t atLeast);
// Bytes the caller types; they are in the door's receive ring when this returns.
void sendFromCaller(const char* bytes);
void disconnectCaller();
// The caller hangs up (closes the line) after the given real time, while the door runs;
// joinHangUp waits for that to have happened.
void hangUpAfter(uint32_t milliseconds);
void joinHangUp();

}  // namespace harness
