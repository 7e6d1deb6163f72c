#pragma once
#include "door/door_state.h"

MultitaskerKind detectMultitasker();
void releaseTimeSlice();
void forgetMultitasker();  // back to kind 0, as before any detection: for tests
