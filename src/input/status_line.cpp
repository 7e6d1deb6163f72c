/*
 * Draws nothing: the call takes its flag and returns at once.
 */
#include "input/status_line.h"

void drawStatusLine(bool) {}
