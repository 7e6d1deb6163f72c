/*
 * Minute counts for the session; key waits end the door once minutesLeft is below 1.
 */
#pragma once
#include <cstdint>

int16_t minutesOnline();
int16_t minutesLeft();
