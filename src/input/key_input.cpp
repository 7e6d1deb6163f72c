/*
 * Supplies no input: getKey returns 0 at once and getLine does nothing.
 */
#include "input/key_input.h"

uint8_t getKey() { return 0; }
void getLine(Text&) {}
