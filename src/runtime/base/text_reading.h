#pragma once
// The door's reading of text files: a line ends at CR, at LF, or at CR LF (one line
// end), Ctrl-Z or the physical end ends the file, and reading past the end is no error.
// Files written on Linux end their lines with a lone LF; files from DOS with CR LF.
// With I/O checking on, a failing read ends the program with its run-time error (a bad
// number: 106); with it off the failure is kept for ioResult.
#include <cstdint>

#include "dos/files.h"
#include "pc/text.h"

namespace door {

void readText(pc::TextFile& file, Text& text);  // up to the next line end, at most 255
void skipLine(pc::TextFile& file);              // past the next line end
int32_t readNumber(pc::TextFile& file);         // crosses line ends; 106 on a bad run
// The run readNumber converts, for a reader with a rule of its own: false when the
// end of the file (or a failure already kept) comes before any byte above 20h.
bool readNumberRun(pc::TextFile& file, Text& run);
bool textFileEnded(pc::TextFile& file);               // no byte left, or the next is Ctrl-Z
bool parseInteger(const Text& text, int32_t& value);  // false (value 0) when rejected
Text upperCase(const Text& text);

}  // namespace door
