/*
 * Fills doorState from CHAIN.TXT purely by position: each read or skip uses up one line, so a
 * wrong count shifts the fields after it. The reads run with I/O checking off between openDropFile
 * and closeDropFile, so a failure among them is reported only at the close, when the fields have
 * already been assigned.
 */
#include "door/door_state.h"
#include "door/text_reading.h"
#include "dropfiles/drop_file.h"

void readChainTxt() {
    pc::TextFile file;
    openDropFile(file, chainTxtFile, "CHAIN.TXT", "CHAIN.TXT");
    skipLines(file, 1);                                          // 1
    doorState.userAlias = readTextLine(file);                    // 2
    doorState.userName = readTextLine(file);                     // 3
    skipLines(file, 7);                                          // 4-10
    doorState.securityLevel = low16(readNumberLine(file));       // 11
    skipLines(file, 2);                                          // 12-13
    doorState.ansiEnabled = textEquals(readTextLine(file), "1");  // 14
    skipLines(file, 1);                                          // 15
    // Seconds: divided while still 32 bits wide, so a limit of more than 32767
    // seconds still gives its minutes.
    doorState.timeLimit = low16(readNumberLine(file) / 60);  // 16
    skipLines(file, 3);                                      // 17-19
    doorState.baudRate = readNumberLine(file);               // 20
    doorState.commPort = low16(readNumberLine(file));        // 21
    closeDropFile(file, chainTxtFile);
}
