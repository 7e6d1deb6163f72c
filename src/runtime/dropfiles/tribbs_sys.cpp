/*
 * Fills doorState from the TRIBBS.SYS drop file in one forward pass. A value is known only by its
 * line position, so each read or skip must keep in step with the numbers at the right.
 */
#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"

namespace door {

void readTribbsSys() {
    pc::TextFile file;
    openDropFile(file, tribbsSysFile, "tribbs.sys", "TRIBBS.SYS");
    skipLines(file, 1);                                                         // 1
    doorState.userName = readTextLine(file);                                    // 2
    skipLines(file, 1);                                                         // 3
    doorState.securityLevel = fit16(readNumberLine(file));                      // 4
    skipLines(file, 1);                                                         // 5
    doorState.ansiEnabled = textEquals(readTextLine(file), "Y");                // 6
    doorState.timeLimit = fit16(readNumberLine(file));                          // 7
    skipLines(file, 3);                                                         // 8-10
    doorState.nodeNumber = fit16(readNumberLine(file));                         // 11
    doorState.commPort = fit16(readNumberLine(file));                           // 12
    // Stored without fit16, since a rate such as 38400 is beyond a signed 16-bit 32767. Zero makes
    // the key waits pass over the carrier check and the caller's bytes.
    doorState.baudRate = readNumberLine(file);                                  // 13
    skipLines(file, 2);                                                         // 14-15
    // Only Y changes the flag; any other answer leaves what doorState held, whereas ansiEnabled is
    // overwritten either way.
    if (textEquals(readTextLine(file), "Y")) doorState.errorCorrecting = true;  // 16
    skipLines(file, 2);                                                         // 17-18
    doorState.userAlias = readTextLine(file);                                   // 19
    closeDropFile(file, tribbsSysFile);
}

}  // namespace door
