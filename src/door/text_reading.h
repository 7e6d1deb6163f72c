#pragma once
// The door's reading of text files: lines end at CR (one LF after it belongs to it),
// Ctrl-Z or the physical end ends the file, and reading past the end is no error.
#include <cstdint>

#include "platform/files.h"
#include "platform/text.h"

void readText(pc::TextFile& file, Text& text);   // up to the next CR, at most 255
void skipLine(pc::TextFile& file);               // past the next CR and one LF after it
int32_t readNumber(pc::TextFile& file);          // crosses line ends; 106 on a bad run
bool textFileEnded(pc::TextFile& file);          // no byte left, or the next is Ctrl-Z
bool parseInteger(const Text& text, int32_t& value);  // false (value 0) when rejected
Text upperCase(const Text& text);
