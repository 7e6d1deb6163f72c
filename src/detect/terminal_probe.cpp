/*
 * Gives fixed answers: no remote byte (-1), ANSI present, RIP absent.
 */
#include "detect/terminal_probe.h"

int16_t waitRemoteByte(uint16_t) { return -1; }
bool detectAnsi() { return true; }
bool detectRip() { return false; }
