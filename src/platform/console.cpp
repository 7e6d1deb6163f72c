#include "platform/console.h"

#include "platform/machine.h"

namespace pc {

uint8_t currentAttr = 0x07;
bool snowCheck = false;

namespace {
uint8_t colorMemory[videoBytes];
}

uint8_t videoModeAtStart() { return 3; }
uint8_t* videoMemory(uint16_t segment) { return segment == colorSegment ? colorMemory : nullptr; }
void setWindow(uint8_t, uint8_t, uint8_t, uint8_t) {}
uint8_t whereX() { return 1; }
uint8_t whereY() { return 1; }
void gotoXY(uint8_t, uint8_t) {}
void clearWindow() {}
void clearToEndOfLine() {}
void writeChar(uint8_t) {}
void writeText(const Text&) {}
void writeCString(const char*) {}
bool keyPressed() { return false; }
uint8_t readKey() { return 0; }
void readLine(Text&) {}
void pushKeys(const uint8_t*, uint16_t) {}
uint32_t bellCount() { return 0; }
bool consoleIsHeadless() { return true; }
uint16_t cursorShape() { return 0x0607; }

namespace machine {
void startConsole() {}
void flushConsole() {}
void setConsoleCursorShape(uint16_t) {}
}  // namespace machine

}  // namespace pc
