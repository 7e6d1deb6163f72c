/*
 * Fills doorState from a text drop file in one forward pass. Each read or skip uses up one line,
 * so a changed count shifts every field after it. I/O errors are only collected on the way;
 * closeDropFile ends the program if there was one.
 */
#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"

namespace door {

namespace {

// Line 2 holds a code, not a speed; the codes past the table leave the speed alone.
// Code 6 is what a BBS writes for a telnet node.
constexpr int32_t speedOfCode[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
// The upper bound for indexing speedOfCode, so it must match the number of entries there.
constexpr int16_t speedCodeCount = 7;

}  // namespace

void readCallinfoBbs() {
    pc::TextFile file;
    openDropFile(file, callinfoBbsFile, "callinfo.bbs", "callinfo.bbs");
    doorState.userName = readTextLine(file);  // 1
    doorState.userAlias = doorState.userName;
    int32_t code = 0;
    // Text that is no number becomes code 0, which the table turns into 2400.
    if (!parseInteger(readTextLine(file), code)) code = 0;  // 2
    // The low bits wrap: 65541 becomes 5, which is speed 0, and 40000 becomes -25536, hence the
    // test against 0 below.
    int16_t speedCode = low16(code);
    if (speedCode >= 0 && speedCode < speedCodeCount) doorState.baudRate = speedOfCode[speedCode];
    doorState.location = readTextLine(file);                                                     // 3
    doorState.securityLevel = fit16(readNumberLine(file));                                       // 4
    // A limit of 40000 is kept as 32767.
    doorState.timeLimit = fit16(readNumberLine(file));                                           // 5
    doorState.ansiEnabled = textEquals(readTextLine(file), "COLOR");                             // 6
    skipLines(file, 10);                                                                         // 7-16
    doorState.phoneNumber = readTextLine(file);                                                  // 17
    skipLines(file, 11);                                                                         // 18-28
    doorState.commPort = portDigit(readTextLine(file));                                          // 29
    skipLines(file, 3);                                                                          // 30-32
    // Any other text, an empty line included, sets the flag; a match leaves it as it was.
    if (!textEquals(readTextLine(file), "Normal Connection")) doorState.errorCorrecting = true;  // 33
    skipLines(file, 1);                                                                          // 34
    doorState.nodeNumber = fit16(readNumberLine(file));                                          // 35
    closeDropFile(file, callinfoBbsFile);
}

}  // namespace door
