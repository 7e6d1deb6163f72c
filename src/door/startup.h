#pragma once
#include "platform/text.h"

void startDoor();
void stopDoor();

// Steps of startDoor that stand on their own.
Text firstNameOf(const Text& userName);  // before the first blank; all of it without one
void readIrqParameter();                 // parameter 2 into irqNumber; ends the door when out of 0-15
