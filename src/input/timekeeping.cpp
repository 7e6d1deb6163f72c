/*
 * Answers 0 for both minute counts, without reading a clock.
 */
#include "input/timekeeping.h"

int16_t minutesOnline() { return 0; }
int16_t minutesLeft() { return 0; }
