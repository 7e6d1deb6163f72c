#pragma once
// Messages of the start-up stage: to the local console, at its cursor, and as one line
// of the door log for the BBS. endWithStartupError and endStartFailed end the program
// with exit code 1, the code of a door that could not start.
#include <cstdint>

#include "pc/text.h"

namespace door {

// The exit code of every start-up failure, so that a BBS can tell it from a door that
// ran (0) and from a run-time error (its DOS error number).
inline constexpr int16_t startFailedExitCode = 1;

void writeErrorBells();                                   // the two bells before an error line
void writeStartupLine(const Text& line);                  // the line and CR LF
[[noreturn]] void endWithStartupError(const Text& line);  // two bells, the line, exit code 1
[[noreturn]] void endStartFailed();                       // exit code 1, once the message is out

// A line written in pieces, for a message longer than one text.
void startStartupLine();
void writeStartupPiece(const char* piece);
void writeStartupPiece(const Text& piece);
void finishStartupLine();  // CR LF, and the line to the log

}  // namespace door
