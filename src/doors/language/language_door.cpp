#include "language/language_door.h"

#include "language/language_door_internal.h"
#include <cstring>

#include "detect/terminal_probe.h"
#include "startup/configuration.h"
#include "base/door_state.h"
#include "base/event_log.h"
#include "base/startup_message.h"
#include "base/text_reading.h"
#include "input/key_input.h"
#include "pc/console.h"
#include "pc/door_log.h"
#include "dos/files.h"
#include "dos/program.h"
#include "terminal/output.h"

namespace {

constexpr uint16_t recordSize = 256;
constexpr uint16_t languageNumberOffset = 38;
constexpr uint16_t ripFlagOffset = 40;
constexpr uint16_t settingLinesBefore = 5;   // configuration lines 1-5 belong to the runtime
constexpr uint16_t entryCharactersKept = 3;  // up to 999 languages
constexpr uint16_t promptBlankWidth = 81;    // the line end follows the 81st blank
// The 16-bit count's top: later lines are neither counted nor shown.
constexpr int16_t mostLanguages = INT16_MAX;

const char* const creditLine = "A language selection door for your BBS";

Text selectionFileName;
Text languageListFileName;
int16_t languageCount = 0;
int16_t chosenLanguage = 0;
uint8_t recordBuffer[recordSize];

// Whether configuration lines 6 and 7 were there at all, for the log's report when the
// file they name cannot be opened.
bool selectionLineThere = false;
bool listLineThere = false;

// From the caller's valid number until the record is on the disk, every end of the
// program stores the number first (the end handler below), so a caller who hangs up, or
// an end signal, while the RIP probe waits never loses the choice. A file failure is no
// such end: it is the fatal I/O error it always was, with no second try.
enum ChoiceState : uint8_t { noChoice, choicePending, choiceStored };
ChoiceState choiceState = noChoice;
bool recordLoaded = false;
bool ripAnswered = false;
pc::EndHandler endBeforeChoice = nullptr;

void putLittleEndian16(uint16_t offset, int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    recordBuffer[offset] = static_cast<uint8_t>(bits & 0xFFu);
    recordBuffer[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

// As many characters as the largest number offered has digits, and never fewer than
// three: more than 999 languages need them all.
uint16_t entryLengthKept() {
    uint16_t digits = 1;
    for (int16_t rest = languageCount; rest >= 10; rest = static_cast<int16_t>(rest / 10)) ++digits;
    return digits > entryCharactersKept ? digits : entryCharactersKept;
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

// The selection file's steps run with I/O errors collected; the first failure then ends
// the program as a fatal I/O error, with its number and report, once the end handler has
// no choice left to store.
void endOnFileFailure() {
    const int16_t error = pc::ioResult();
    pc::setIoChecking(true);
    if (error == 0) return;
    choiceState = noChoice;
    pc::runtimeError(error);
}

// The record written in place, the number in it, whole on the disk before the old
// bytes after it are cut: no moment leaves the BBS without a whole record. Once it is
// written an end request waits for the close.
void writeSelectionRecord() {
    putLittleEndian16(languageNumberOffset, chosenLanguage);
    pc::setIoChecking(false);
    pc::RecordFile selection;
    pc::openRecordFile(selection, selectionFileName, recordSize);
    pc::writeRecord(selection, recordBuffer);
    pc::commitRecordFile(selection);
    pc::truncateRecordFile(selection);
    pc::commitRecordFile(selection);
    if (choiceState == choicePending) choiceState = choiceStored;
    pc::closeRecordFile(selection);
    endOnFileFailure();
}

// Runs before the door's shutdown, which it puts back first, so that one runs next
// whatever happens here. The RIP flag is clear unless the probe had answered.
void storeChoiceAtEnd() {
    pc::setEndHandler(endBeforeChoice);
    const ChoiceState state = choiceState;
    choiceState = noChoice;
    if (state == noChoice) return;
    if (state == choicePending) {
        choiceState = choicePending;
        if (!recordLoaded) loadSelectionRecord();
        if (!ripAnswered) putLittleEndian16(ripFlagOffset, 0);
        writeSelectionRecord();
        choiceState = noChoice;
    }
    door::logLanguageStored(chosenLanguage, selectionFileName);
}

void keepChoiceAtEnd() {
    recordLoaded = false;
    ripAnswered = false;
    choiceState = choicePending;
    endBeforeChoice = pc::currentEndHandler();
    pc::setEndHandler(storeChoiceAtEnd);
}

// What the log names when the file of a configuration line has an empty name.
void describeConfigurationLine(const Text& name, bool lineThere, const char* line) {
    Text description;
    if (name.length == 0) {
        description = makeText("configuration line ");
        appendCString(description, line);
        appendCString(description, lineThere ? " is empty" : " is missing");
    }
    pc::describeUnnamedFile(description);
}

// A list longer than the count can hold is cut without a word on the screen; the log
// says so once, with the list's real length.
void logCutList(pc::TextFile& list) {
    int32_t total = mostLanguages;
    while (total < INT32_MAX && !door::textFileEnded(list)) {
        door::skipLine(list);
        ++total;
    }
    pc::startLogLine();
    pc::addToLogLine("Language list ");
    pc::addToLogLine(languageListFileName);
    pc::addToLogLine(" holds ");
    pc::addToLogLine(numberText(total));
    pc::addToLogLine(" languages; only the first 32767 are shown");
    pc::finishLogLine();
}

// The column on the cursor's row: by position with ANSI; without, by blanks from where
// the cursor stands (a column already passed is not gone back to).
void reachColumn(int16_t column) {
    if (door::doorState.ansiEnabled) {
        door::moveCursor(column, pc::whereY());
        return;
    }
    Text blanks;
    for (int16_t at = pc::whereX(); at < column && blanks.length < textCapacity; ++at) appendChar(blanks, ' ');
    if (blanks.length > 0) door::sendText(blanks);
}

void sendCentred(const Text& measured, const Text& line) {
    int16_t column = 0;
    int16_t row = 0;
    centreColumn(measured, column, row);
    reachColumn(column);
    door::sendLine(line);
}

}  // namespace

void runLanguageDoor() {
    prepareLanguageDoor();
    readLanguageSettings();
    showLanguageMenu();
    askLanguageNumber();
    keepChoiceAtEnd();
    loadSelectionRecord();  // only once the caller has chosen
    storeSelectionRecord();
    choiceState = noChoice;  // the end handler, still in the chain, now passes on
    door::logLanguageStored(chosenLanguage, selectionFileName);
    pc::endProgram(0);
}

void prepareLanguageDoor() {
    languageCount = 0;
    std::memset(recordBuffer, 0, sizeof recordBuffer);
    door::clearScreen();
}

void readLanguageSettings() {
    const Text configName = pc::paramStr(1);
    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    Text skipped;
    for (uint16_t line = 0; line < settingLinesBefore; ++line) {
        door::readText(config, skipped);
        door::skipLine(config);
    }
    selectionLineThere = !door::textFileEnded(config);
    door::readText(config, selectionFileName);
    door::skipLine(config);
    selectionFileName = door::besideDropFile(selectionFileName);
    listLineThere = !door::textFileEnded(config);
    door::readText(config, languageListFileName);
    door::skipLine(config);
    const bool readFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed) {
        door::sendLine(joined("Failed on reading ", configName));
        door::logDoorEnd(joined("Failed on reading ", configName));
        door::endStartFailed();  // the configuration is gone: the door could not start
    }
    pc::closeTextFile(config);
}

void showLanguageMenu() {
    pc::TextFile list;
    describeConfigurationLine(languageListFileName, listLineThere, "7");
    pc::openTextFile(list, languageListFileName);
    door::setColor(10, 0);

    door::doorState.bbsName = door::upperCase(door::doorState.bbsName);
    // Centred on the name without the blank, sent with it.
    sendCentred(joined(door::doorState.bbsName, "LANGUAGES"), joined(door::doorState.bbsName, " LANGUAGES"));
    sendCentred(makeText(creditLine), makeText(creditLine));
    door::sendLine(" ");

    const int16_t leftColumn = pc::whereX();
    int16_t oddColumn = 2;
    int16_t evenOffset = 41;
    door::setColor(12, 0);
    Text name;
    while (languageCount < mostLanguages && !door::textFileEnded(list)) {
        languageCount = static_cast<int16_t>(languageCount + 1);
        door::readText(list, name);
        door::skipLine(list);
        if (languageCount % 2 != 0) {
            if (languageCount > 9) oddColumn = 1;
            reachColumn(oddColumn);
            door::sendNumber(languageCount);
            door::sendText(joined(". ", name));
        } else {
            if (languageCount > 9) evenOffset = 40;
            reachColumn(static_cast<int16_t>(leftColumn + evenOffset));
            door::sendNumber(languageCount);
            door::sendLine(joined(". ", name));
        }
    }
    if (languageCount == mostLanguages && !door::textFileEnded(list)) logCutList(list);
    pc::closeTextFile(list);
}

void centreColumn(const Text& text, int16_t& column, int16_t& row) {
    column = static_cast<int16_t>(40 - text.length / 2);
    row = pc::whereY();
}

void askLanguageNumber() {
    door::sendLine(" ");
    if (languageCount % 2 != 0) door::sendLine(" ");  // ends the half-filled last row
    door::setColor(9, 0);
    const int16_t promptColumn = pc::whereX();
    const int16_t promptRow = pc::whereY();

    Text blanks;
    for (uint16_t i = 0; i < promptBlankWidth; ++i) appendChar(blanks, ' ');
    Text entry;
    for (;;) {
        door::moveCursor(promptColumn, promptRow);
        door::sendText("Enter number for Language selection : ");
        door::getLine(entry);
        const uint16_t kept = entryLengthKept();
        int32_t value = 0;
        // Up to 999 languages the entry is cut to three characters. Past that a longer
        // entry is refused rather than cut, and the number is tested whole before it is
        // kept in 16 bits, so that no entry is shortened or wrapped into another number.
        if (kept == entryCharactersKept || entry.length <= kept)
            (void)door::parseInteger(copyText(entry, 1, kept), value);  // rejected: 0
        chosenLanguage = static_cast<int16_t>(value);
        if (value >= 1 && value <= languageCount) return;
        door::sendBell();
        door::moveCursor(promptColumn, promptRow);
        door::sendLine(blanks);
    }
}

void loadSelectionRecord() {
    pc::RecordFile selection;
    describeConfigurationLine(selectionFileName, selectionLineThere, "6");
    pc::setIoChecking(false);
    pc::openRecordFile(selection, selectionFileName, recordSize);
    pc::readRecord(selection, recordBuffer);
    pc::closeRecordFile(selection);
    endOnFileFailure();
    recordLoaded = true;
}

void storeSelectionRecord() {
    putLittleEndian16(languageNumberOffset, chosenLanguage);
    if (door::detectRip()) {
        putLittleEndian16(ripFlagOffset, chosenLanguage == 1 ? 1 : 0);
        ripAnswered = true;
        door::sendLine(" ");
        door::sendLine("!|1k|*|#|#|#");
    }
    // Rewritten in place: the file keeps its inode, owner, mode and links, and needs no
    // write to its directory. Once the record is written an end request waits for the
    // close, so the rewrite never stops halfway.
    writeSelectionRecord();
}
