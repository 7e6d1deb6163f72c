#pragma once
// Messages of the start-up stage: to the local console only, at its cursor.
#include "platform/text.h"

void writeErrorBells();                              // the two bells before an error line
void writeStartupLine(const Text& line);             // the line and CR LF
[[noreturn]] void endWithStartupError(const Text& line);  // two bells, the line, exit code 0
