#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"
#include "dos/files.h"

namespace door {

namespace {

constexpr uint16_t dropRecordSize = 128;
constexpr uint16_t userRecordSize = 400;

int16_t wordAt(const uint8_t* record, uint16_t offset) {
    return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | record[offset + 1] << 8));
}

Text trimmedField(const uint8_t* record, uint16_t offset, uint16_t size) {
    Text field = makeText(record + offset, size);
    trimSpaces(field);
    return field;
}

}  // namespace

void trimSpaces(Text& text) {
    while (text.length > 0 && textAt(text, 1) == ' ') deleteText(text, 1, 1);
    while (text.length > 0 && textAt(text, text.length) == ' ') --text.length;
}

void readPcboardSys() {
    // Both files must be there before either is read.
    checkDropFile(mainDropFileName("pcboard.sys"), pcboardSysFile);
    // Some BBSes name the user file USERS.SYS; it is taken only when USERS is not there.
    DropFile users = usersFile;
    const char* usersName = "users";
    if (!fileFound(dropFileName("USERS")) && fileFound(dropFileName("USERS.SYS"))) {
        users = usersSysFile;
        usersName = "USERS.SYS";
    }
    checkDropFile(dropFileName(users == usersFile ? "USERS" : usersName), users);

    uint8_t dropRecord[dropRecordSize] = {};
    pc::RecordFile dropRecordFile;
    pc::setIoChecking(false);
    pc::openRecordFileForReading(dropRecordFile, mainDropFileName("pcboard.sys"), dropRecordSize);
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        reportDropFileFailure(pcboardSysFile, dropFileNotOpened);
    }
    pc::readRecord(dropRecordFile, dropRecord);
    // Taken before the close, which a kept failure would otherwise skip.
    bool dropFailed = pc::ioResult() != 0;
    pc::closeRecordFile(dropRecordFile);
    dropFailed = pc::ioResult() != 0 || dropFailed;
    if (dropFailed) {
        pc::setIoChecking(true);
        reportDropFileFailure(pcboardSysFile, dropFileNotRead);
    }

    int16_t userRecordNumber = wordAt(dropRecord, 23);
    uint8_t userRecord[userRecordSize] = {};
    pc::RecordFile userRecordFile;
    pc::openRecordFileForReading(userRecordFile, dropFileName(usersName), userRecordSize);
    if (pc::ioResult() != 0) {
        pc::setIoChecking(true);
        reportDropFileFailure(users, dropFileNotOpened);
    }
    // Record numbers below 1 seek before the start and fail there; a record past the
    // end is a short read.
    pc::seekRecord(userRecordFile, static_cast<int32_t>(userRecordNumber) - 1);
    pc::readRecord(userRecordFile, userRecord);
    bool usersFailed = pc::ioResult() != 0;
    pc::closeRecordFile(userRecordFile);
    usersFailed = pc::ioResult() != 0 || usersFailed;
    pc::setIoChecking(true);
    if (usersFailed) reportDropFileFailure(users, dropFileNotRead);

    // Nothing is assigned until both records are in, so a failure changes no field.
    doorState.commPort = static_cast<int16_t>(dropRecord[125] - 48);
    doorState.errorCorrecting = dropRecord[10] == '1';
    doorState.nodeNumber = dropRecord[111];
    int32_t speed = 0;
    if (!parseInteger(trimmedField(dropRecord, 18, 5), speed)) speed = 0;
    doorState.baudRate = speed;
    doorState.userName = trimmedField(dropRecord, 84, 25);
    doorState.userAlias = doorState.userName;
    doorState.location = trimmedField(userRecord, 25, 24);
    doorState.ansiEnabled = dropRecord[11] == 'Y';
    doorState.securityLevel = userRecord[107];
    doorState.timeLimit = wordAt(dropRecord, 109);
    doorState.phoneNumber = trimmedField(userRecord, 61, 13);
}

}  // namespace door
