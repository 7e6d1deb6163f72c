#pragma once
// The one record of facts about the running door, which every subsystem reads: the
// caller and the BBS as the configuration and the drop file gave them, the port, the
// limits, and what the screen shows. Each subsystem keeps what it alone needs in a
// record of its own; resetDoorRun resets them all. Nothing here ends the program.
#include <cstdint>

#include "pc/text.h"

namespace door {

struct LogonTime {
    uint16_t hour = 0, minute = 0, second = 0;
};

struct DoorState {
    Text userName;
    Text firstName;
    Text location;
    Text phoneNumber;
    bool ansiEnabled = true;
    int16_t securityLevel = 0;
    int32_t baudRate = 0;
    int16_t timeLimit = 60;
    Text bbsName;
    Text sysopName;
    int32_t lockedBaud = 0;
    Text dropPath;
    // What the configuration found, for start-up and the door log.
    bool localLogon = false;  // "/L": no drop file was read
    Text bbsType;             // configuration line 1 upper-cased as matched; empty for a local logon
    // The drop file named directly (a third command-line parameter, or configuration
    // line 2 naming a file); empty: each reader takes dropPath and its own file name.
    // Files that go with the drop file (USERS) are looked for in dropPath all the same.
    Text namedDropFile;
    // The speed a drop file states on a line its reader passes over because the file
    // names no port (DOOR.SYS line 2 after COM0:); 0 when it states none. Start-up uses
    // it when a caller turns out to be on the line all the same.
    int32_t statedSpeed = 0;
    Text userAlias;
    bool errorCorrecting = false;
    int16_t nodeNumber = 1;
    int16_t irqNumber = 0;
    bool statusLineEnabled = true;
    bool statusHelpShown = false;
    uint16_t videoSegment = 0xB800;
    bool inChat = false;
    int16_t commPort = 0;
    LogonTime logonTime;
};

extern DoorState doorState;

}  // namespace door
