/*
 * Declares multitasker detection and time slice release, taking MultitaskerKind from door_state.h.
 */
#pragma once
#include "door/door_state.h"

MultitaskerKind detectMultitasker();
void releaseTimeSlice();
