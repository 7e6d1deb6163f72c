/*
 * Sends each piece of a start-up message to the console and to the open log line alike, so a
 * message runs startStartupLine, its pieces, then finishStartupLine; the bells go to the console
 * only.
 */
#include "base/startup_message.h"

#include <cstdint>

#include "pc/console.h"
#include "pc/door_log.h"
#include "dos/program.h"

namespace door {

namespace {

constexpr uint8_t bell = 0x07;

}  // namespace

void writeErrorBells() {
    pc::writeChar(bell);
    pc::writeChar(bell);
}

void startStartupLine() { pc::startLogLine(); }

void writeStartupPiece(const char* piece) {
    pc::writeCString(piece);
    pc::addToLogLine(piece);
}

void writeStartupPiece(const Text& piece) {
    pc::writeText(piece);
    pc::addToLogLine(piece);
}

void finishStartupLine() {
    pc::writeCString("\r\n");
    pc::finishLogLine();
}

void writeStartupLine(const Text& line) {
    startStartupLine();
    writeStartupPiece(line);
    finishStartupLine();
}

// The log line must be finished first, because endStartFailed does not return.
void endWithStartupError(const Text& line) {
    writeErrorBells();
    writeStartupLine(line);
    endStartFailed();
}

void endStartFailed() { pc::endProgram(startFailedExitCode); }

}  // namespace door
