/*
 * Opens, reads and closes drop files, and ends the program with a message when one of them fails.
 * A reader calls openDropFile, then the line helpers, then closeDropFile. I/O checking stays off
 * from the open to the close, so a failed read does not stop the program where it happens;
 * closeDropFile picks it up and reports it.
 */
#include "dropfiles/drop_file.h"

#include "door/door_state.h"
#include "door/startup_message.h"
#include "door/text_reading.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {

// The parts of the messages that differ by file. The drop path is printed between prefix and
// suffix.
struct FailureMessages {
    const char* notFoundSuffix;
    const char* openingSuffix;
    const char* readingPrefix;
    const char* readingSuffix;
};

constexpr const char* notFoundPrefix = "\xFE ERROR: ";
constexpr const char* openingPrefix = "\xFE ERROR opening file:  ";

// Indexed by DropFile.
constexpr FailureMessages failureMessages[] = {
    {"DOOR.SYS not found!", "DOOR.SYS!", "\xFE ERROR: Could not read from file: ", "DOOR.SYS"},
    {"DORINFO1.DEF not found!", "DORINFO1.DEF!", "\xFE ERROR reading from file: ", "DORINFO1.DEF"},
    {"CALLINFO.BBS not found!", "CALLINFO.BBS!", "\xFE ERROR reading from file: ", "CALLINFO.BBS!"},
    {"SFDOORS.DAT not found!", "SFDOORS.DAT!", "\xFE ERROR reading from file: ", "SFDOORS.DAT!"},
    {"CHAIN.TXT not found!", "CHAIN.TXT!", "\xFE ERROR reading from file: ", "CHAIN.TXT!"},
    {"TRIBBS.SYS not found!", "TRIBBS.SYS!", "\xFE ERROR reading from file: ", "TRIBBS.SYS!"},
    {"PCBOARD.SYS not found!", "PCBOARD.SYS!", "\xFE ERROR reading from file: ", "PCBOARD.SYS!"},
    {"USERS not found!", "USERS!", "\xFE ERROR reading from file: ", "USERS!"},
};

}  // namespace

// Tests by really opening the file, so one that is there but cannot be opened also counts as
// missing. The caller's checking mode is put back afterwards.
bool fileExists(const Text& name) {
    // An empty name would not name a file on disk at all.
    if (name.length == 0) return false;
    bool wasChecking = pc::ioChecking();
    pc::setIoChecking(false);
    pc::RecordFile file;
    pc::openRecordFile(file, name, 128);
    pc::closeRecordFile(file);
    bool found = pc::ioResult() == 0;
    pc::setIoChecking(wasChecking);
    return found;
}

void reportDropFileFailure(DropFile file, DropFailure failure) {
    const FailureMessages& messages = failureMessages[file];
    const char* prefix = notFoundPrefix;
    const char* suffix = messages.notFoundSuffix;
    if (failure == dropFileNotOpened) {
        prefix = openingPrefix;
        suffix = messages.openingSuffix;
    } else if (failure == dropFileNotRead) {
        prefix = messages.readingPrefix;
        suffix = messages.readingSuffix;
    }
    // Written in pieces: a drop path of 255 characters still shows whole.
    writeErrorBells();
    pc::writeCString(prefix);
    pc::writeText(upperCase(doorState.dropPath));
    pc::writeCString(suffix);
    pc::writeCString("\r\n");
    pc::endProgram(0);
}

// Nothing is put between the two parts, so dropPath has to end in its own separator.
Text dropFileName(const char* fileName) {
    Text name = doorState.dropPath;
    appendCString(name, fileName);
    return name;
}

// The existence test comes first, so that a missing file gets its own message and not the opening
// one. On success checking is left off for the reads that follow.
void openDropFile(pc::TextFile& file, DropFile which, const char* existenceName, const char* openingName) {
    if (!fileExists(dropFileName(existenceName))) reportDropFileFailure(which, dropFileNotFound);
    pc::setIoChecking(false);
    pc::openTextFile(file, dropFileName(openingName));
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        reportDropFileFailure(which, dropFileNotOpened);
    }
}

void closeDropFile(pc::TextFile& file, DropFile which) {
    // The outcome of the reads is taken first: with a failure still kept, the close
    // would be skipped and the file left open.
    bool readFailed = pc::ioResult() != 0;
    pc::closeTextFile(file);
    bool closeFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed || closeFailed) reportDropFileFailure(which, dropFileNotRead);
}

Text readTextLine(pc::TextFile& file) {
    Text line;
    readText(file, line);
    // Moves past the line end, so that the next read starts on a fresh line.
    skipLine(file);
    return line;
}

int32_t readNumberLine(pc::TextFile& file) {
    int32_t value = readNumber(file);
    // Whatever follows the number on its line is dropped.
    skipLine(file);
    return value;
}

void skipLines(pc::TextFile& file, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) skipLine(file);
}

// Takes the fourth character as the port: "COM2" gives 2, and a character that is no digit gives
// 0.
int16_t portDigit(const Text& line) {
    // A line too short to hold the port character names no port.
    if (line.length < 4) return 0;
    int32_t port = 0;
    if (!parseInteger(copyText(line, 4, 1), port)) port = 0;
    return low16(port);
}
