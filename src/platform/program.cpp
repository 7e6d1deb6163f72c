/*
 * Runs the body once and gives 0. endProgram and runtimeError leave by throwing an int, so code
 * after a call to them is not reached.
 */
#include "platform/program.h"

#include "platform/machine.h"

namespace pc {

int runProgram(int, char**, void (*body)()) {
    if (body != nullptr) body();
    return 0;
}
int16_t paramCount() { return 0; }
Text paramStr(int16_t) { return Text{}; }
void endProgram(int16_t) { throw 0; }
void setEndHandler(EndHandler) {}
EndHandler currentEndHandler() { return nullptr; }
void runtimeError(int16_t) { throw 0; }
Text getEnvironment(const char*) { return Text{}; }
void swapVectors() {}
void execProgram(const Text&, const Text&) {}
int16_t dosError() { return 0; }

namespace machine {
// With false here, boundary() always goes on to deliverInterrupts().
bool endSignalPending() { return false; }
}  // namespace machine

}  // namespace pc
