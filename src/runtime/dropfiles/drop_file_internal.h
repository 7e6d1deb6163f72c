#pragma once
// The frame the drop-file readers are built in: the existence test, the failure
// report, the line map's kinds of line and the field conversions. Only the drop-file
// readers and their tests include this.
#include <cstdint>

#include "dropfiles/drop_file.h"
#include "dos/files.h"
#include "pc/text.h"

namespace door {

// True when the named file can be opened for reading (the door never writes a drop file).
bool fileExists(const Text& name);
// True when something stands at the name, readable or not.
bool fileFound(const Text& name);

void trimSpaces(Text& text);

// The files a failure message can name, one row of messages each.
enum DropFile : uint8_t {
    doorSysFile,
    dorinfoDefFile,
    callinfoBbsFile,
    sfdoorsDatFile,
    chainTxtFile,
    tribbsSysFile,
    pcboardSysFile,
    usersFile,
    door32SysFile,
    usersSysFile,  // USERS under the name some BBSes give it
};

enum DropFailure : uint8_t {
    dropFileNotFound,
    dropFileNotOpened,
    dropFileNotRead,
    dropFileUnreadable,  // there, but it will not open for reading: the host's reason follows
};

// Two bells, the message with dropPath upper-cased, CR LF; then the program ends
// with exit code 1. A drop file named directly is shown by its own name, upper-cased.
[[noreturn]] void reportDropFileFailure(DropFile file, DropFailure failure);

// Missing: the not-found report; there but not readable (a directory, a FIFO, no read
// permission): "... cannot be read: REASON!". Either ends the program; returns when the
// file can be read.
void checkDropFile(const Text& name, DropFile which);

// A file's name as the messages show it, as one piece of a start-up line: dropPath
// upper-cased and the file's name in capitals, or the drop file named directly.
void writeDropFileLocation(DropFile file);

// dropPath followed directly by the file name.
Text dropFileName(const char* fileName);
// The reader's own drop file: the one named directly, else dropPath + fileName.
Text mainDropFileName(const char* fileName);

// Existence test, then opened for reading with I/O errors collected until
// closeDropFile, which closes it and reports a reading failure when any read or the
// close failed. Either ends the program on a failure.
void openDropFile(pc::TextFile& file, DropFile which, const char* existenceName, const char* openingName);
void closeDropFile(pc::TextFile& file, DropFile which);

// The kinds of line in a line map.
Text readTextLine(pc::TextFile& file);       // readText, then skipLine
int32_t readNumberLine(pc::TextFile& file);  // readNumber, then skipLine
void skipLines(pc::TextFile& file, uint16_t count);

// The 4th character of a line as a port number; 0 when it is no digit or the line
// is shorter.
int16_t portDigit(const Text& line);
// What a 16-bit field keeps of a number read as 32 bits: the nearest 16-bit value, so
// that a large limit stays large instead of wrapping round to a small or negative one.
inline int16_t fit16(int32_t value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}
// The low 16 bits, for a 16-bit code rather than a count (CALLINFO.BBS's speed code).
inline int16_t low16(int32_t value) { return static_cast<int16_t>(value); }

// A new run: no drop file opened or failed.
void resetDropFileReader();

}  // namespace door
