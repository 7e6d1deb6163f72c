/*
 * Writes start-up messages straight to the console; an error line comes after two bells and ends
 * the program with exit code 0.
 */
#include "door/startup_message.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/program.h"

namespace {

constexpr uint8_t bell = 0x07;

}  // namespace

void writeErrorBells() {
    pc::writeChar(bell);
    pc::writeChar(bell);
}

void writeStartupLine(const Text& line) {
    pc::writeText(line);
    pc::writeCString("\r\n");
}

void endWithStartupError(const Text& line) {
    writeErrorBells();
    writeStartupLine(line);
    pc::endProgram(0);
}
