/*
 * Leaves the file untouched: texts come back empty, numbers 0, and the end is reported at once.
 */
#include "door/text_reading.h"

void readText(pc::TextFile&, Text& text) { text = Text{}; }
void skipLine(pc::TextFile&) {}
int32_t readNumber(pc::TextFile&) { return 0; }
bool textFileEnded(pc::TextFile&) { return true; }
bool parseInteger(const Text&, int32_t& value) { value = 0; return false; }
Text upperCase(const Text& text) { return text; }
