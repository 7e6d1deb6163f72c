#pragma once
// Messages of the start-up stage: to the local console, at its cursor, and as one line
// of the door log for the BBS.
#include "platform/text.h"

void writeErrorBells();                              // the two bells before an error line
void writeStartupLine(const Text& line);             // the line and CR LF
[[noreturn]] void endWithStartupError(const Text& line);  // two bells, the line, exit code 0

// A line written in pieces, for a message longer than one text.
void startStartupLine();
void writeStartupPiece(const char* piece);
void writeStartupPiece(const Text& piece);
void finishStartupLine();                            // CR LF, and the line to the log
