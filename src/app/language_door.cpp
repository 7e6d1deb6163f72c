/*
 * Shows a numbered list of languages, asks until a number on it is entered, and writes that number
 * into the 256-byte record of the selection file. The steps share the variables below and depend
 * on their order: the settings give both file names, the menu counts the languages, and the prompt
 * accepts only numbers up to that count. The record is loaded before it is changed, so the bytes
 * the door does not set go back as they were. The program ends here with exit code 0, also when
 * the settings cannot be read.
 */
#include "app/language_door.h"

#include <cstring>

#include "detect/terminal_probe.h"
#include "door/configuration.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/text_reading.h"
#include "input/key_input.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "terminal/output.h"

namespace {

constexpr uint16_t recordSize = 256;
// Offsets count from 0 and each field takes two bytes: the number fills 38 and 39, the flag 40 and
// 41.
constexpr uint16_t languageNumberOffset = 38;
constexpr uint16_t ripFlagOffset = 40;
constexpr uint16_t settingLinesBefore = 5;  // configuration lines 1-5 belong to the runtime
constexpr uint16_t entryCharactersKept = 3;
constexpr uint16_t promptBlankWidth = 81;   // the line end follows the 81st blank
// The 16-bit count's top: later lines are neither counted nor shown.
constexpr int16_t mostLanguages = INT16_MAX;

const char* const creditLine = "A language selection door for your BBS";

Text selectionFileName;
Text languageListFileName;
int16_t languageCount = 0;
int16_t chosenLanguage = 0;
uint8_t recordBuffer[recordSize];

// Low byte first, whatever the host's own order: 300 (012Ch) at offset 38 puts 2Ch at 38 and 01h
// at 39. The offset is not checked and must be 254 at most.
void putLittleEndian16(uint16_t offset, int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    recordBuffer[offset] = static_cast<uint8_t>(bits & 0xFFu);
    recordBuffer[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

Text joined(const Text& head, const char* tail) {
    Text line = head;
    appendCString(line, tail);
    return line;
}

Text joined(const char* head, const Text& tail) {
    Text line = makeText(head);
    appendText(line, tail);
    return line;
}

// The column on the cursor's row: by position with ANSI; without, by blanks from where
// the cursor stands (a column already passed is not gone back to).
void reachColumn(int16_t column) {
    if (doorState.ansiEnabled) {
        moveCursor(column, pc::whereY());
        return;
    }
    Text blanks;
    // From column 5 to column 8 this makes three blanks; with the cursor at or past the column it
    // makes none.
    for (int16_t at = pc::whereX(); at < column && blanks.length < textCapacity; ++at) appendChar(blanks, ' ');
    if (blanks.length > 0) sendText(blanks);
}

void sendCentred(const Text& measured, const Text& line) {
    int16_t column = 0;
    int16_t row = 0;
    centreColumn(measured, column, row);
    reachColumn(column);
    sendLine(line);
}

}  // namespace

void runLanguageDoor() {
    prepareLanguageDoor();
    readLanguageSettings();
    showLanguageMenu();
    askLanguageNumber();
    loadSelectionRecord();  // only once the caller has chosen
    storeSelectionRecord();
    logLanguageStored(chosenLanguage, selectionFileName);
    pc::endProgram(0);
}

// The count must be 0 before the menu, which counts up from it.
void prepareLanguageDoor() {
    languageCount = 0;
    std::memset(recordBuffer, 0, sizeof recordBuffer);
    clearScreen();
}

void readLanguageSettings() {
    const Text configName = pc::paramStr(1);
    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    Text skipped;
    for (uint16_t line = 0; line < settingLinesBefore; ++line) {
        readText(config, skipped);
        skipLine(config);
    }
    readText(config, selectionFileName);
    skipLine(config);
    // Only the selection file's name is changed this way; the list's name is used as the
    // configuration gives it.
    selectionFileName = besideDropFile(selectionFileName);
    readText(config, languageListFileName);
    skipLine(config);
    const bool readFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed) {
        sendLine(joined("Failed on reading ", configName));
        logDoorEnd(joined("Failed on reading ", configName));
        pc::endProgram(0);
    }
    pc::closeTextFile(config);
}

void showLanguageMenu() {
    pc::TextFile list;
    pc::openTextFile(list, languageListFileName);
    setColor(10, 0);

    // This changes the shared name itself, so whatever reads doorState.bbsName later gets this
    // form too.
    doorState.bbsName = upperCase(doorState.bbsName);
    // Centred on the name without the blank, sent with it.
    sendCentred(joined(doorState.bbsName, "LANGUAGES"), joined(doorState.bbsName, " LANGUAGES"));
    sendCentred(makeText(creditLine), makeText(creditLine));
    sendLine(" ");

    // With leftColumn 1, even numbers start at column 42, and from 10 on at 41; odd ones start at
    // 2, then 1. The earlier start makes room for the second digit, so the full stops of "8." and
    // "10." both stand at column 43.
    const int16_t leftColumn = pc::whereX();
    int16_t oddColumn = 2;
    int16_t evenOffset = 41;
    setColor(12, 0);
    Text name;
    // The limit is tested before the addition, so the count cannot overflow its 16 bits.
    while (languageCount < mostLanguages && !textFileEnded(list)) {
        languageCount = static_cast<int16_t>(languageCount + 1);
        readText(list, name);
        skipLine(list);
        // An odd entry leaves its row open for the even one, which ends it; askLanguageNumber
        // relies on this when it closes a last row with one entry.
        if (languageCount % 2 != 0) {
            if (languageCount > 9) oddColumn = 1;
            reachColumn(oddColumn);
            sendNumber(languageCount);
            sendText(joined(". ", name));
        } else {
            if (languageCount > 9) evenOffset = 40;
            reachColumn(static_cast<int16_t>(leftColumn + evenOffset));
            sendNumber(languageCount);
            sendLine(joined(". ", name));
        }
    }
    pc::closeTextFile(list);
}

// Half the length, rounded down, is taken from 40: the 38 characters of the credit line give
// column 21. Up to 79 characters the column is 1 or more.
void centreColumn(const Text& text, int16_t& column, int16_t& row) {
    column = static_cast<int16_t>(40 - text.length / 2);
    row = pc::whereY();
}

void askLanguageNumber() {
    sendLine(" ");
    if (languageCount % 2 != 0) sendLine(" ");  // ends the half-filled last row
    setColor(9, 0);
    // Kept so that each new try is written over the refused one instead of below it.
    const int16_t promptColumn = pc::whereX();
    const int16_t promptRow = pc::whereY();

    Text blanks;
    for (uint16_t i = 0; i < promptBlankWidth; ++i) appendChar(blanks, ' ');
    Text entry;
    for (;;) {
        moveCursor(promptColumn, promptRow);
        sendText("Enter number for Language selection : ");
        getLine(entry);
        // Only the first three characters count: "1234" is tried as "123". That also keeps the
        // value small enough for 16 bits. A rejected entry leaves 0, which fails the range test
        // and brings the bell and a new prompt.
        int32_t value = 0;
        (void)parseInteger(copyText(entry, 1, entryCharactersKept), value);  // rejected: 0
        chosenLanguage = static_cast<int16_t>(value);
        if (chosenLanguage >= 1 && chosenLanguage <= languageCount) return;
        sendBell();
        moveCursor(promptColumn, promptRow);
        sendLine(blanks);
    }
}

// Fills the whole buffer, so it must run before storeSelectionRecord puts its fields in; the other
// way round, the read would overwrite them.
void loadSelectionRecord() {
    pc::RecordFile selection;
    pc::openRecordFile(selection, selectionFileName, recordSize);
    pc::readRecord(selection, recordBuffer);
    pc::closeRecordFile(selection);
}

void storeSelectionRecord() {
    putLittleEndian16(languageNumberOffset, chosenLanguage);
    // Without RIP the flag keeps the value loaded from the file; with it, the flag is 1 for
    // language 1 and 0 for any other.
    if (detectRip()) {
        putLittleEndian16(ripFlagOffset, chosenLanguage == 1 ? 1 : 0);
        sendLine(" ");
        sendLine("!|1k|*|#|#|#");
    }
    // Rewritten in place: the file keeps its inode, owner, mode and links, and needs no
    // write to its directory. The record is on the disk before the file is cut after it,
    // so no moment leaves the BBS without a whole record.
    pc::RecordFile selection;
    pc::openRecordFile(selection, selectionFileName, recordSize);
    pc::writeRecord(selection, recordBuffer);
    pc::commitRecordFile(selection);
    pc::truncateRecordFile(selection);
    // The first commit covers the record, this one the new length.
    pc::commitRecordFile(selection);
    pc::closeRecordFile(selection);
}
