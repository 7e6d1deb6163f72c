#include "startup/startup.h"

#include "startup/startup_internal.h"
#include "startup/configuration.h"
#include "startup/door_run.h"
#include "base/door_state.h"
#include "base/event_log.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file.h"
#include "input/key_input.h"
#include "terminal/status_line.h"
#include "multitask/multitasker.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/machine_settings.h"
#include "pc/ports.h"
#include "pc/uart_registers.h"
#include "dos/program.h"
#include "serial/uart_driver.h"
#include "terminal/output.h"

namespace door {

namespace {

constexpr uint8_t monochromeMode = 7;
constexpr uint8_t lightGreyOnBlack = 0x07;
constexpr int16_t highestIrq = 15;

constexpr uint16_t com1ModemStatus = 0x3F8 + pc::uart::regModemStatus;
constexpr int32_t telnetSpeed = 38400;  // what a telnet node is taken to run at

// A drop file that names no caller on a port (a telnet node, a local logon) while COM1
// shows carrier: the caller is on COM1, at the drop file's speed or 38400.
void findCallerOnCom1() {
    if (doorState.baudRate != 0 && doorState.commPort >= 1 && doorState.commPort <= 4) return;
    // A carrier now, or one that came or went since the BBS last looked: a caller who
    // hung up meanwhile is then met by the carrier watch, not by a local session.
    const uint8_t status = pc::inPort(com1ModemStatus);
    if ((status & (pc::uart::msrDcd | pc::uart::msrDeltaDcd)) == 0) return;
    doorState.commPort = 1;
    if (doorState.baudRate <= 0) doorState.baudRate = doorState.statedSpeed > 0 ? doorState.statedSpeed : telnetSpeed;
}

}  // namespace

Text firstNameOf(const Text& userName) {
    Text first;
    for (uint16_t i = 1; i <= userName.length && textAt(userName, i) != ' '; ++i)
        appendChar(first, textAt(userName, i));
    return first;
}

void readIrqParameter() {
    if (pc::paramCount() < 2) return;
    int32_t value = 0;
    (void)parseInteger(pc::paramStr(2), value);  // not a number: 0, the port's standard line
    doorState.irqNumber = static_cast<int16_t>(value);
    if (doorState.irqNumber < 0 || doorState.irqNumber > highestIrq) {
        endWithStartupError(makeText("\xFE ERROR: Invalid Nonstandard IRQ!"));
    }
}

void startDoor() {
    resetDoorRun();
    detectMultitasker();
    pc::setEndHandler(stopDoor);
    if (pc::videoModeAtStart() == monochromeMode) doorState.videoSegment = pc::monoSegment;
    readConfiguration();
    doorState.firstName = firstNameOf(doorState.userName);
    readIrqParameter();
    // Only a set-up that was read and checked is wired: a line waiting for its caller
    // comes after every start-up message that could end the door.
    pc::switchOnWiring();
    if (!doorState.localLogon) findCallerOnCom1();
    openPort(doorState.commPort);
    serveWhileOutputHeld(serveHeldOutputWait);
    configurePort(doorState.lockedBaud != 0 ? doorState.lockedBaud : doorState.baudRate, 8, 0, 1);

    pc::TimeOfDay now = pc::getTime();
    doorState.logonTime = LogonTime{now.hour, now.minute, now.second};

    pc::snowCheck = false;
    pc::currentAttr = lightGreyOnBlack;
    pc::clearWindow();  // still the whole screen
    pc::setWindow(1, 1, 80, 23);
    drawStatusLine(true);
    logDoorStart();
}

void stopDoor() {
    // An end that no reason was logged for: carrier loss is told, else nothing.
    if (!doorEndTold() && doorState.baudRate != 0 && portIsOpen() && !carrierPresent()) logDoorEnd("carrier lost");
    endingOutput();
    setColor(7, 0);
    closePort();
    pc::currentAttr = lightGreyOnBlack;
    pc::setWindow(1, 24, 80, 25);
    pc::clearWindow();
    // Nothing runs after the shutdown: the slot stays empty.
    pc::setEndHandler(nullptr);
}

}  // namespace door
