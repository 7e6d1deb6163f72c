#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"

namespace door {

void readDoorSys() {
    pc::TextFile file;
    openDropFile(file, doorSysFile, "door.sys", "door.sys");
    // "COM2:" gives 2, from its fourth character.
    doorState.commPort = portDigit(readTextLine(file));  // 1
    if (doorState.commPort != 0) {
        doorState.baudRate = readNumberLine(file);  // 2
    } else {
        // A local caller: the speed the line states is not used, and never fails the
        // read. It is kept for a telnet node, which BBSes write as COM0: too.
        doorState.baudRate = 0;
        int32_t speed = 0;
        if (parseInteger(readTextLine(file), speed)) doorState.statedSpeed = speed;
    }
    skipLines(file, 1);                                                         // 3
    doorState.nodeNumber = fit16(readNumberLine(file));                         // 4
    skipLines(file, 5);                                                         // 5-9
    doorState.userName = readTextLine(file);                                    // 10
    doorState.location = readTextLine(file);                                    // 11
    doorState.phoneNumber = readTextLine(file);                                 // 12
    skipLines(file, 2);                                                         // 13-14
    doorState.securityLevel = fit16(readNumberLine(file));                      // 15
    skipLines(file, 3);                                                         // 16-18
    doorState.timeLimit = fit16(readNumberLine(file));                          // 19
    // Any other text switches ANSI off, though the field starts out true.
    doorState.ansiEnabled = textEquals(readTextLine(file), "GR");               // 20
    // A file in the old 20-line form ends before this point; closeDropFile logs a file as short
    // only below 20 lines.
    skipLines(file, 15);                                                        // 21-35
    doorState.userAlias = readTextLine(file);                                   // 36
    skipLines(file, 1);                                                         // 37
    // Only ever sets the flag: without "Y" the earlier value stays.
    if (textEquals(readTextLine(file), "Y")) doorState.errorCorrecting = true;  // 38
    closeDropFile(file, doorSysFile);
}

}  // namespace door
