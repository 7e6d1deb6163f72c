#pragma once
// The one record of facts about the running door: the caller and the BBS as the drop
// file gave them, the port, the limits, and what the screen shows. Nothing here ends
// the program.
#include <cstdint>

#include "pc/text.h"

using MultitaskerKind = int16_t;  // 0 none, 1 DESQview, 2 Windows enhanced, 3 OS/2 2.0, 4 OS/2 2.1+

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
    MultitaskerKind multitaskerKind = 0;
};

extern DoorState doorState;
