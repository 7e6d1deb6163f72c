#pragma once
// What every drop-file reader shares: the existence test, the failure report and
// the readers themselves. Each reader fills doorState from its file; a file that is
// missing, cannot be opened or read ends the program with its message and exit code 1.
#include <cstdint>

#include "pc/files.h"
#include "pc/text.h"

// True when the named file can be opened for reading (the door never writes a drop file).
bool fileExists(const Text& name);
// True when something stands at the name, readable or not.
bool fileFound(const Text& name);

// Every reader ends the program as reportDropFileFailure does when its file (or
// PCBOARD.SYS's USERS) is missing, will not open or fails to read; readDoor32Sys also
// on a telnet socket handle that is no open connected socket ("\xFE ERROR: Socket
// handle N in FILE is not ...!", exit code 1).
void readDoorSys();
void readDorinfoDef();
void readCallinfoBbs();
void readSfdoorsDat();
void readChainTxt();
void readTribbsSys();
void readPcboardSys();
void readDoor32Sys();
void trimSpaces(Text& text);

// The drop file named directly (a third command-line parameter, or configuration line
// 2 naming a file); empty: each reader takes dropPath and its own file name. Files
// that go with the drop file (USERS) are looked for in dropPath all the same.
extern Text namedDropFile;

// The speed a drop file states on a line its reader passes over because the file names
// no port (DOOR.SYS line 2 after COM0:); 0 when it states none. Start-up uses it when a
// caller turns out to be on the line all the same.
extern int32_t statedSpeed;

// The frame the readers are built in.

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
