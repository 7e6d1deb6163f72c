#include "door/configuration.h"

#include "door/door_state.h"
#include "door/startup_message.h"
#include "door/text_reading.h"
#include "dropfiles/drop_file.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {

// "<head><parameter 1><tail>", the parameter exactly as typed.
Text quoting(const char* head, const Text& middle, const char* tail) {
    Text message = makeText(head);
    appendText(message, middle);
    appendCString(message, tail);
    return message;
}

// Asks again until something is entered, so userName is not empty afterwards.
void takeLocalLogon() {
    writeStartupLine(makeText("\xFE Local Logon"));
    do {
        pc::writeCString("\xFE Please enter your name: ");
        pc::readLine(doorState.userName);
    } while (doorState.userName.length == 0);
}

}  // namespace

void readConfiguration() {
    if (pc::paramCount() < 1) endWithStartupError(makeText("\xFE ERROR: Config file name not specified on command line!"));
    const Text configName = pc::paramStr(1);

    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    // Tested apart from the reads below, so that a file that does not open gets a different
    // message from one that fails while being read.
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        endWithStartupError(quoting("\xFE ERROR: Unable to open file '", configName, "'!"));
    }

    Text bbsType;
    readText(config, bbsType);
    skipLine(config);
    readText(config, doorState.dropPath);
    skipLine(config);
    readText(config, doorState.bbsName);
    skipLine(config);
    readText(config, doorState.sysopName);
    skipLine(config);
    doorState.lockedBaud = readNumber(config);
    skipLine(config);
    const bool readFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed) endWithStartupError(quoting("\xFE Error in configuration file '", configName, "'!"));
    pc::closeTextFile(config);

    // A local logon returns here: no drop file is read, the path gets no backslash and a locked
    // speed is not announced.
    if (pc::paramCount() >= 2 && textEquals(upperCase(pc::paramStr(2)), "/L")) {
        takeLocalLogon();
        return;
    }

    // The readers get a path that ends in a backslash: "C:\BBS" becomes "C:\BBS\". The empty test
    // comes first because positions count from 1 and an empty path has no last character.
    if (doorState.dropPath.length == 0 || textAt(doorState.dropPath, doorState.dropPath.length) != '\\')
        appendChar(doorState.dropPath, '\\');

    const Text upperType = upperCase(bbsType);
    // Whole, exact matches, tried in this order.
    if (textEquals(upperType, "GAP"))
        readDoorSys();
    else if (textEquals(upperType, "PCB"))
        readPcboardSys();
    else if (textEquals(upperType, "SF"))
        readSfdoorsDat();
    else if (textEquals(upperType, "RBBS"))
        readDorinfoDef();
    else if (textEquals(upperType, "WC"))
        readCallinfoBbs();
    else if (textEquals(upperType, "TRIBBS"))
        readTribbsSys();
    else if (textEquals(upperType, "WWIV"))
        readChainTxt();
    else
        endWithStartupError(quoting("\xFE Error in configuration--invalid BBS type '", upperType, "'!"));

    // 0 means that no speed is locked, so nothing is announced.
    if (doorState.lockedBaud != 0) {
        Text line = makeText("\xFE Serial port locked at: ");
        appendText(line, numberText(doorState.lockedBaud));
        writeStartupLine(line);
    }
}
