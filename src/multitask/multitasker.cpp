/*
 * Finds no multitasker, answering 0, and releases no time slice.
 */
#include "multitask/multitasker.h"

MultitaskerKind detectMultitasker() { return 0; }
void releaseTimeSlice() {}
