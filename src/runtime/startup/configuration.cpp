#include "startup/configuration.h"

#include "startup/configuration_internal.h"

#include "base/door_state.h"
#include "startup/setting_lines.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file.h"
#include "pc/console.h"
#include "pc/door_log.h"
#include "dos/file_attributes.h"
#include "dos/files.h"
#include "pc/machine_settings.h"
#include "dos/program.h"

namespace door {

namespace {

bool dropFileParameterGiven = false;  // the third parameter named where the drop file is

bool endsWith(const Text& text, uint8_t ch) { return text.length > 0 && textAt(text, text.length) == ch; }

bool namesDirectory(const Text& name) {
    uint8_t attributes = 0;
    return pc::getFileAttributes(name, attributes) && (attributes & pc::attributeDirectory) != 0;
}

bool namesFile(const Text& name) {
    uint8_t attributes = 0;
    return pc::getFileAttributes(name, attributes) && (attributes & pc::attributeDirectory) == 0;
}

// The name up to its last backslash or slash (or its drive), which it keeps; empty for a
// bare file name in the current directory.
Text directoryOf(const Text& name) {
    uint16_t end = 0;
    for (uint16_t i = 1; i <= name.length; ++i) {
        const uint8_t ch = textAt(name, i);
        if (ch == '\\' || ch == '/' || (i == 2 && ch == ':')) end = i;
    }
    return copyText(name, 1, end);
}

// dropPath (and the drop file itself, when it is named) from where the drop file is.
// Configuration line 2 names a directory as before, or a file that exists. The third
// parameter names a directory that exists or ends in a separator, else the file itself,
// so that a missing one is reported by its own name.
void placeDropFile(const Text& where, bool fromParameter) {
    doorState.namedDropFile = Text{};
    const bool directory = endsWith(where, '\\') || (fromParameter && endsWith(where, '/'));
    const bool file = fromParameter ? !directory && !namesDirectory(where) : namesFile(where);
    if (file) {
        doorState.namedDropFile = where;
        doorState.dropPath = directoryOf(where);
        return;
    }
    doorState.dropPath = where;
    if (directory) return;
    // A parameter written with slashes only is a Linux path: it is continued in kind.
    bool slashesOnly = false;
    for (uint16_t i = 1; fromParameter && i <= where.length; ++i) {
        if (textAt(where, i) == '\\') {
            slashesOnly = false;
            break;
        }
        if (textAt(where, i) == '/') slashesOnly = true;
    }
    appendChar(doorState.dropPath, slashesOnly ? '/' : '\\');
}

// "<head><parameter 1><tail>", the parameter exactly as typed.
Text quoting(const char* head, const Text& middle, const char* tail) {
    Text message = makeText(head);
    appendText(message, middle);
    appendCString(message, tail);
    return message;
}

void takeLocalLogon() {
    writeStartupLine(makeText("\xFE Local Logon"));
    do {
        pc::writeCString("\xFE Please enter your name: ");
        pc::readLine(doorState.userName);
    } while (doorState.userName.length == 0);
}

}  // namespace

void readConfiguration() {
    if (pc::paramCount() < 1)
        endWithStartupError(makeText("\xFE ERROR: Config file name not specified on command line!"));
    const Text configName = pc::paramStr(1);

    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        endWithStartupError(quoting("\xFE ERROR: Unable to open file '", configName, "'!"));
    }

    Text typeLine;
    readText(config, typeLine);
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
    readSettingLines(configName);

    doorState.localLogon = false;
    dropFileParameterGiven = false;
    doorState.bbsType = Text{};
    doorState.statedSpeed = 0;
    if (pc::paramCount() >= 2 && textEquals(upperCase(pc::paramStr(2)), "/L")) {
        doorState.localLogon = true;
        fillNodeSettings(0, true);
        pc::switchOnWiring();  // the name comes from the sysop's keyboard
        takeLocalLogon();
        return;
    }

    // An empty line 2 becomes a lone backslash, the root of the current drive.
    dropFileParameterGiven = pc::paramCount() >= 3 && pc::paramStr(3).length > 0;
    placeDropFile(dropFileParameterGiven ? pc::paramStr(3) : doorState.dropPath, dropFileParameterGiven);

    const Text upperType = upperCase(typeLine);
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
    else if (textEquals(upperType, "DOOR32"))
        readDoor32Sys();
    else
        endWithStartupError(quoting("\xFE Error in configuration--invalid BBS type '", upperType, "'!"));
    doorState.bbsType = upperType;
    pc::setLogNode(doorState.nodeNumber);
    // Where the drop file is, as given: the third parameter, else line 2.
    const Text dropFileGiven = dropFileParameterGiven               ? pc::paramStr(3)
                               : doorState.namedDropFile.length > 0 ? doorState.namedDropFile
                                                                    : doorState.dropPath;
    // DORINFO1.DEF and CHAIN.TXT have no node line: the node stays at its start value.
    const bool fileNamesNode = !textEquals(upperType, "RBBS") && !textEquals(upperType, "WWIV");
    fillNodeSettings(nodeForSettings(fileNamesNode ? doorState.nodeNumber : int16_t{0}, dropFileGiven), false);

    if (doorState.lockedBaud != 0) {
        Text line = makeText("\xFE Serial port locked at: ");
        appendText(line, numberText(doorState.lockedBaud));
        writeStartupLine(line);
    }
}

Text besideDropFile(const Text& name) {
    if (!dropFileParameterGiven || name.length == 0) return name;
    const uint8_t first = textAt(name, 1);
    if (first == '\\' || first == '/' || (name.length >= 2 && textAt(name, 2) == ':')) return name;
    Text joined = doorState.dropPath;
    appendText(joined, name);
    return joined;
}

void resetConfiguration() { dropFileParameterGiven = false; }

}  // namespace door
