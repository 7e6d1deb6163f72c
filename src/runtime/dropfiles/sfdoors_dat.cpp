#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"

namespace door {

void readSfdoorsDat() {
    pc::TextFile file;
    openDropFile(file, sfdoorsDatFile, "sfdoors.dat", "sfdoors.dat");
    skipLines(file, 1);                       // 1
    doorState.userName = readTextLine(file);  // 2
    doorState.userAlias = doorState.userName;
    skipLines(file, 2);                                                            // 3-4
    doorState.baudRate = readNumberLine(file);                                     // 5
    // The port is a plain number here: portDigit would give 0 for a line as short as "2".
    doorState.commPort = fit16(readNumberLine(file));                              // 6
    doorState.timeLimit = fit16(readNumberLine(file));                             // 7
    skipLines(file, 2);                                                            // 8-9
    // Anything but "TRUE" means no ANSI.
    doorState.ansiEnabled = textEquals(readTextLine(file), "TRUE");                // 10
    doorState.securityLevel = fit16(readNumberLine(file));                         // 11
    skipLines(file, 9);                                                            // 12-20
    // Without "TRUE" the flag keeps the value it had.
    if (textEquals(readTextLine(file), "TRUE")) doorState.errorCorrecting = true;  // 21
    skipLines(file, 2);                                                            // 22-23
    doorState.nodeNumber = fit16(readNumberLine(file));                            // 24
    closeDropFile(file, sfdoorsDatFile);
}

}  // namespace door
