/*
 * Both calls give 0, whatever second is passed in.
 */
#include "door/time_of_day.h"

int32_t secondOfDay() { return 0; }
int32_t secondsSince(int32_t) { return 0; }
