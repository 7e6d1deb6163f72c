#include "base/door_state.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"
#include "pc/door_log.h"
#include "dos/program.h"
#include "pc/socket_handoff.h"

namespace door {

namespace {

constexpr int32_t commLocal = 0;
constexpr int32_t commSerial = 1;
constexpr int32_t commTelnet = 2;
constexpr int32_t speedWhenNoneGiven = 38400;

// Line 4 names WWIV: its first word is WWIV, in any letter case ("WWIV 5.9.0").
bool namesWwiv(const Text& software) {
    const Text upper = upperCase(software);
    return upper.length >= 4 && textEquals(copyText(upper, 1, 4), "WWIV") &&
           (upper.length == 4 || textAt(upper, 5) == ' ');
}

// The BBS's socket becomes COM1's line, unless the sysop wired COM1 explicitly.
void takeOverSocket(int32_t handle) {
    const pc::SocketHandoff outcome = pc::attachInheritedSocket(1, handle);
    if (outcome == pc::socketAttached || outcome == pc::socketLeftToSetting) return;
    const char* problem = " is not a connected socket!";
    if (outcome == pc::socketNotOpen) problem = " is not open!";
    if (outcome == pc::socketNotASocket) problem = " is not a socket!";
    writeErrorBells();
    startStartupLine();
    writeStartupPiece("\xFE ERROR: Socket handle ");
    writeStartupPiece(numberText(handle));
    writeStartupPiece(" in ");
    writeDropFileLocation(door32SysFile);
    writeStartupPiece(problem);
    finishStartupLine();
    endStartFailed();
}

}  // namespace

void readDoor32Sys() {
    pc::TextFile file;
    openDropFile(file, door32SysFile, "door32.sys", "door32.sys");
    const int32_t commType = readNumberLine(file);          // 1: 0 local, 1 serial, 2 telnet
    const int32_t handle = readNumberLine(file);            // 2
    const int32_t speed = readNumberLine(file);             // 3
    const bool wwiv = namesWwiv(readTextLine(file));        // 4: BBS software
    skipLines(file, 1);                                     // 5: user record
    doorState.userName = readTextLine(file);                // 6: real name
    doorState.userAlias = readTextLine(file);               // 7: handle
    doorState.securityLevel = fit16(readNumberLine(file));  // 8
    const int32_t timeLeft = readNumberLine(file);          // 9: minutes left (WWIV: seconds)
    doorState.timeLimit = fit16(wwiv ? timeLeft / 60 : timeLeft);
    doorState.ansiEnabled = readNumberLine(file) >= 1;   // 10: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP...
    doorState.nodeNumber = fit16(readNumberLine(file));  // 11
    closeDropFile(file, door32SysFile);

    // Any other comm type is taken as local; start-up still looks for a carrier.
    if (commType == commSerial || commType == commTelnet) {
        doorState.commPort = 1;
        doorState.baudRate = speed > 0 ? speed : speedWhenNoneGiven;
    } else {
        doorState.commPort = 0;
        doorState.baudRate = 0;
    }
    pc::setLogNode(doorState.nodeNumber);
    if (commType == commTelnet) takeOverSocket(handle);
    // WWIV on Linux writes comm type 0 for every caller and passes the caller's telnet
    // connection on as it is: an open connected socket at the handle is that caller. A
    // real local logon (no handle, or no such socket) stays local.
    if (commType == commLocal && wwiv && pc::attachInheritedSocket(1, handle, true) == pc::socketAttached) {
        doorState.commPort = 1;
        doorState.baudRate = speed > 0 ? speed : speedWhenNoneGiven;
    }
}

}  // namespace door
