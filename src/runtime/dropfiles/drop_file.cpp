#include "dropfiles/drop_file.h"

#include "base/door_state.h"
#include "dropfiles/drop_file_internal.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "pc/console.h"
#include "pc/door_log.h"
#include "dos/files.h"
#include "dos/program.h"

namespace door {

namespace {

// The three messages of a file: not found, label + " not found!"; opening, label + "!";
// reading, its own prefix and label, with "!" after it for most files.
// leastLines: the lines of the shortest whole file of the format, what the line map
// reads (DOOR.SYS: 20, its old form; the map reads on to line 38); 0 for a file of
// records.
struct FailureMessages {
    const char* label;
    const char* readingPrefix;
    bool readingBang;
    uint16_t leastLines;
};

constexpr const char* notFoundPrefix = "\xFE ERROR: ";
constexpr const char* openingPrefix = "\xFE ERROR opening file:  ";
constexpr const char* readingPrefix = "\xFE ERROR reading from file: ";

// Indexed by DropFile.
constexpr FailureMessages failureMessages[] = {
    {"DOOR.SYS", "\xFE ERROR: Could not read from file: ", false, 20},
    {"DORINFO1.DEF", readingPrefix, false, 12},
    {"CALLINFO.BBS", readingPrefix, true, 35},
    {"SFDOORS.DAT", readingPrefix, true, 24},
    {"CHAIN.TXT", readingPrefix, true, 21},
    {"TRIBBS.SYS", readingPrefix, true, 19},
    {"PCBOARD.SYS", readingPrefix, true, 0},
    {"USERS", readingPrefix, true, 0},
    {"DOOR32.SYS", readingPrefix, true, 11},
    {"USERS.SYS", readingPrefix, true, 0},
};

// The files read beside the drop file, never named directly.
bool isCompanionFile(DropFile file) { return file == usersFile || file == usersSysFile; }

// What the reader keeps between its steps.
struct DropFileRun {
    Text unreadableReason;  // the host's words for the last drop file that would not open
    Text openedName;        // the text drop file between openDropFile and closeDropFile
};
DropFileRun reader;

// The lines of a text file as the readers count them: a last line without a line end
// counts. At most the first 65535.
uint16_t linesIn(const Text& name) {
    pc::TextFile file;
    pc::setIoChecking(false);
    pc::openTextFile(file, name);
    uint16_t lines = 0;
    while (lines < UINT16_MAX && !textFileEnded(file)) {
        skipLine(file);
        ++lines;
    }
    pc::closeTextFile(file);
    (void)pc::ioResult();
    pc::setIoChecking(true);
    return lines;
}

// A file plainly too short for its format is named in the log, with the lines it has
// and the least its format has: the caller sees what the readers make of it, as ever.
void logShortFile(DropFile which) {
    const uint16_t least = failureMessages[which].leastLines;
    const uint16_t lines = linesIn(reader.openedName);
    if (lines >= least) return;
    pc::startLogLine();
    pc::addToLogLine("Drop file ");
    if (doorState.namedDropFile.length > 0) {
        pc::addToLogLine(upperCase(doorState.namedDropFile));
    } else {
        pc::addToLogLine(upperCase(doorState.dropPath));
        pc::addToLogLine(failureMessages[which].label);
    }
    pc::addToLogLine(" has ");
    pc::addToLogLine(numberText(lines));
    pc::addToLogLine(lines == 1 ? " line" : " lines");
    pc::addToLogLine(", too few for its format (");
    pc::addToLogLine(numberText(least));
    pc::addToLogLine(" or more)");
    pc::finishLogLine();
}

// The DOS error of opening the file for reading, as the readers open it; 0 when it
// opens. The host's reason for a failure is kept for the message.
int16_t openingError(const Text& name) {
    bool wasChecking = pc::ioChecking();
    pc::setIoChecking(false);
    pc::TextFile file;
    pc::openTextFile(file, name);
    const int16_t error = pc::ioResult();
    if (error != 0) reader.unreadableReason = pc::openFailureReason();
    pc::closeTextFile(file);
    (void)pc::ioResult();
    pc::setIoChecking(wasChecking);
    return error;
}

bool missingError(int16_t error) { return error == pc::ioFileNotFound || error == pc::ioPathNotFound; }

}  // namespace

// The door only reads drop files: one it may read but not write is there all the same.
bool fileExists(const Text& name) {
    // An empty name would not name a file on disk at all.
    return name.length > 0 && openingError(name) == 0;
}

bool fileFound(const Text& name) { return name.length > 0 && !missingError(openingError(name)); }

void checkDropFile(const Text& name, DropFile which) {
    const int16_t error = name.length > 0 ? openingError(name) : pc::ioFileNotFound;
    if (error == 0) return;
    reportDropFileFailure(which, missingError(error) ? dropFileNotFound : dropFileUnreadable);
}

void writeDropFileLocation(DropFile file) {
    if (doorState.namedDropFile.length > 0 && !isCompanionFile(file)) {
        writeStartupPiece(upperCase(doorState.namedDropFile));
        return;
    }
    writeStartupPiece(upperCase(doorState.dropPath));
    writeStartupPiece(failureMessages[file].label);
}

void reportDropFileFailure(DropFile file, DropFailure failure) {
    const FailureMessages& messages = failureMessages[file];
    const char* prefix = notFoundPrefix;
    const char* tail = " not found!";
    if (failure == dropFileNotOpened) {
        prefix = openingPrefix;
        tail = "!";
    } else if (failure == dropFileNotRead) {
        prefix = messages.readingPrefix;
        tail = messages.readingBang ? "!" : "";
    } else if (failure == dropFileUnreadable) {
        tail = " cannot be read: ";
    }
    // Written in pieces: a drop path of 255 characters still shows whole.
    writeErrorBells();
    startStartupLine();
    writeStartupPiece(prefix);
    writeDropFileLocation(file);
    writeStartupPiece(tail);
    if (failure == dropFileUnreadable) {
        writeStartupPiece(reader.unreadableReason);
        writeStartupPiece("!");
    }
    finishStartupLine();
    endStartFailed();
}

Text dropFileName(const char* fileName) {
    Text name = doorState.dropPath;
    appendCString(name, fileName);
    return name;
}

Text mainDropFileName(const char* fileName) {
    return doorState.namedDropFile.length > 0 ? doorState.namedDropFile : dropFileName(fileName);
}

void openDropFile(pc::TextFile& file, DropFile which, const char* existenceName, const char* openingName) {
    checkDropFile(mainDropFileName(existenceName), which);
    reader.openedName = mainDropFileName(openingName);
    pc::setIoChecking(false);
    pc::openTextFile(file, reader.openedName);
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        reportDropFileFailure(which, dropFileNotOpened);
    }
}

void closeDropFile(pc::TextFile& file, DropFile which) {
    // The outcome of the reads is taken first: with a failure still kept, the close
    // would be skipped and the file left open.
    bool readFailed = pc::ioResult() != 0;
    const bool endReached = !readFailed && textFileEnded(file);
    pc::closeTextFile(file);
    bool closeFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed || closeFailed) reportDropFileFailure(which, dropFileNotRead);
    if (endReached) logShortFile(which);
}

Text readTextLine(pc::TextFile& file) {
    Text line;
    readText(file, line);
    skipLine(file);
    return line;
}

int32_t readNumberLine(pc::TextFile& file) {
    int32_t value = readNumber(file);
    skipLine(file);
    return value;
}

void skipLines(pc::TextFile& file, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) skipLine(file);
}

int16_t portDigit(const Text& line) {
    // A line too short to hold the port character names no port.
    if (line.length < 4) return 0;
    int32_t port = 0;
    if (!parseInteger(copyText(line, 4, 1), port)) port = 0;
    return low16(port);
}

void resetDropFileReader() { reader = DropFileRun{}; }

}  // namespace door
