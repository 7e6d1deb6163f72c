/*
 * Discards all output; the colour queries answer a fixed 7 on 0, whatever setColor was given, and
 * buildColorSequence returns a default Text.
 */
#include "terminal/output.h"

void sendText(const Text&) {}
void sendText(const char*) {}
void sendLine(const Text&) {}
void sendLine(const char*) {}
void sendNumber(int16_t) {}
void sendBell() {}
void setColor(int16_t, int16_t) {}
int16_t foregroundColor() { return 7; }
int16_t backgroundColor() { return 0; }
void clearScreen() {}
void moveCursor(int16_t, int16_t) {}
Text buildColorSequence(uint8_t) { return Text{}; }
void sendRemoteText(const Text&) {}
