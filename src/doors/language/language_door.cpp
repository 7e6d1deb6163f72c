#include "language/language_door.h"

#include "language/language_door_internal.h"
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <langdoor/langdoor.h>

namespace {

constexpr uint16_t recordSize = 256;
constexpr uint16_t languageNumberOffset = 38;
constexpr uint16_t ripFlagOffset = 40;
constexpr uint16_t entryCharactersKept = 3;  // up to 999 languages
constexpr uint16_t promptBlankWidth = 81;    // the line end follows the 81st blank
constexpr size_t longestText = 255;          // what the door builds is cut here, as DOS strings are
// The 16-bit count's top: later lines are neither counted nor shown.
constexpr int16_t mostLanguages = INT16_MAX;

const char* const creditLine = "A language selection door for your BBS";

// File names as the kit takes them (UTF-8); what is shown is in PC characters.
std::string selectionFileName;
std::string languageListFileName;
int16_t languageCount = 0;
int16_t chosenLanguage = 0;
uint8_t recordBuffer[recordSize];

// Whether configuration lines 6 and 7 were there at all, for the log's report when the
// file they name cannot be opened.
bool selectionLineThere = false;
bool listLineThere = false;

// From the caller's valid number until the record is on the disk, every end of the
// program stores the number first (the end callback below), so a caller who hangs up,
// or an end signal, while the RIP probe waits never loses the choice. A file failure is
// no such end: it is the fatal I/O error it always was, with no second try.
enum ChoiceState : uint8_t { noChoice, choicePending, choiceStored };
ChoiceState choiceState = noChoice;
bool recordLoaded = false;
bool ripAnswered = false;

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

std::string joined(std::string_view head, std::string_view tail) {
    std::string line(head);
    line += tail;
    if (line.size() > longestText) line.resize(longestText);
    return line;
}

std::string upperCase(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

int16_t digitValue(char ch, bool hexadecimal) {
    if (ch >= '0' && ch <= '9') return static_cast<int16_t>(ch - '0');
    if (!hexadecimal) return -1;
    if (ch >= 'a' && ch <= 'f') return static_cast<int16_t>(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F') return static_cast<int16_t>(ch - 'A' + 10);
    return -1;
}

// A number as Val takes one: leading blanks, a sign, '$' for hexadecimal, then digits
// to the end; false (value 0) for anything else or past the 32-bit range.
bool parseInteger(std::string_view text, int32_t& value) {
    value = 0;
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    bool hexadecimal = false;
    if (at < text.size() && text[at] == '$') {
        hexadecimal = true;
        ++at;
    }
    if (at >= text.size()) return false;  // no digit at all

    const int64_t base = hexadecimal ? 16 : 10;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int16_t digit = digitValue(text[at], hexadecimal);
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// PC characters as they are, then the line end.
void sendLine(std::string_view bytes) {
    langdoor::writeCp437(bytes);
    langdoor::writeLine("");
}

// The selection file's steps run with I/O errors collected; the first failure then ends
// the program as a fatal I/O error, with its number and report, once the end callback
// has no choice left to store.
void endOnFileFailure() {
    const int error = langdoor::ioResult();
    langdoor::setIoChecking(true);
    if (error == 0) return;
    choiceState = noChoice;
    langdoor::runtimeError(error);
}

// The record written in place, the number in it, whole on the disk before the old
// bytes after it are cut: no moment leaves the BBS without a whole record. Once it is
// written an end request waits for the close.
void writeSelectionRecord() {
    putLittleEndian16(languageNumberOffset, chosenLanguage);
    langdoor::setIoChecking(false);
    langdoor::RecordFile selection =
        langdoor::openRecordFile(selectionFileName, recordSize, langdoor::Access::readWrite);
    langdoor::writeRecord(selection, recordBuffer);
    langdoor::commit(selection);
    langdoor::truncate(selection);
    langdoor::commit(selection);
    if (choiceState == choicePending) choiceState = choiceStored;
    langdoor::close(selection);
    endOnFileFailure();
}

void logLanguageStored() {
    langdoor::logEnd("language " + std::to_string(chosenLanguage) + " stored in " + selectionFileName);
}

// Runs before the door's shutdown, which runs next whatever happens here. The RIP flag
// is clear unless the probe had answered.
void storeChoiceAtEnd() {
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
    logLanguageStored();
}

void keepChoiceAtEnd() {
    recordLoaded = false;
    ripAnswered = false;
    choiceState = choicePending;
    langdoor::onEnd(storeChoiceAtEnd);
}

// What the log names when the file of a configuration line has an empty name.
void describeConfigurationLine(const std::string& name, bool lineThere, const char* line) {
    std::string description;
    if (name.empty()) {
        description = "configuration line ";
        description += line;
        description += lineThere ? " is empty" : " is missing";
    }
    langdoor::describeUnnamedFile(description);
}

// A list longer than the count can hold is cut without a word on the screen; the log
// says so once, with the list's real length.
void logCutList(langdoor::TextFile list) {
    int32_t total = mostLanguages;
    while (total < INT32_MAX && !langdoor::textFileEnded(list)) {
        (void)langdoor::readLine(list);
        ++total;
    }
    langdoor::log("Language list " + languageListFileName + " holds " + std::to_string(total) +
                  " languages; only the first 32767 are shown");
}

// The column on the cursor's row: by position with ANSI; without, by blanks from where
// the cursor stands (a column already passed is not gone back to).
void reachColumn(int16_t column) {
    if (langdoor::ansi()) {
        langdoor::moveCursor(column, langdoor::cursorRow());
        return;
    }
    std::string blanks;
    for (int at = langdoor::cursorColumn(); at < column && blanks.size() < longestText; ++at) blanks += ' ';
    if (!blanks.empty()) langdoor::write(blanks);
}

void sendCentred(std::string_view measured, std::string_view line) {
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
    keepChoiceAtEnd();
    loadSelectionRecord();  // only once the caller has chosen
    storeSelectionRecord();
    choiceState = noChoice;  // the end callback, still set, now passes on
    logLanguageStored();
    langdoor::end(0);
}

void prepareLanguageDoor() {
    languageCount = 0;
    std::memset(recordBuffer, 0, sizeof recordBuffer);
    langdoor::clearScreen();
}

void readLanguageSettings() {
    selectionLineThere = langdoor::configLineThere(1);
    selectionFileName = langdoor::nodeFile(langdoor::configLine(1));
    listLineThere = langdoor::configLineThere(2);
    languageListFileName = langdoor::configLine(2);
}

void showLanguageMenu() {
    describeConfigurationLine(languageListFileName, listLineThere, "7");
    langdoor::TextFile list = langdoor::openTextFile(languageListFileName);
    langdoor::setColour(10, 0);

    const std::string bbsName = upperCase(langdoor::toCp437(langdoor::bbsName()));
    // Centred on the name without the blank, sent with it.
    sendCentred(joined(bbsName, "LANGUAGES"), joined(bbsName, " LANGUAGES"));
    sendCentred(creditLine, creditLine);
    langdoor::writeLine(" ");

    const int16_t leftColumn = static_cast<int16_t>(langdoor::cursorColumn());
    int16_t oddColumn = 2;
    int16_t evenOffset = 41;
    langdoor::setColour(12, 0);
    while (languageCount < mostLanguages && !langdoor::textFileEnded(list)) {
        languageCount = static_cast<int16_t>(languageCount + 1);
        const std::string name = langdoor::toCp437(langdoor::readLine(list));
        if (languageCount % 2 != 0) {
            if (languageCount > 9) oddColumn = 1;
            reachColumn(oddColumn);
            langdoor::write(std::to_string(languageCount));
            langdoor::writeCp437(joined(". ", name));
        } else {
            if (languageCount > 9) evenOffset = 40;
            reachColumn(static_cast<int16_t>(leftColumn + evenOffset));
            langdoor::write(std::to_string(languageCount));
            sendLine(joined(". ", name));
        }
    }
    if (languageCount == mostLanguages && !langdoor::textFileEnded(list)) logCutList(list);
    langdoor::close(list);
}

void centreColumn(std::string_view text, int16_t& column, int16_t& row) {
    column = static_cast<int16_t>(40 - static_cast<int16_t>(text.size()) / 2);
    row = static_cast<int16_t>(langdoor::cursorRow());
}

void askLanguageNumber() {
    langdoor::writeLine(" ");
    if (languageCount % 2 != 0) langdoor::writeLine(" ");  // ends the half-filled last row
    langdoor::setColour(9, 0);
    const int promptColumn = langdoor::cursorColumn();
    const int promptRow = langdoor::cursorRow();

    const std::string blanks(promptBlankWidth, ' ');
    for (;;) {
        langdoor::moveCursor(promptColumn, promptRow);
        langdoor::write("Enter number for Language selection : ");
        const std::string entry = langdoor::toCp437(langdoor::getLine(255));
        const uint16_t kept = entryLengthKept();
        int32_t value = 0;
        // Up to 999 languages the entry is cut to three characters. Past that a longer
        // entry is refused rather than cut, and the number is tested whole before it is
        // kept in 16 bits, so that no entry is shortened or wrapped into another number.
        if (kept == entryCharactersKept || entry.size() <= kept)
            (void)parseInteger(std::string_view(entry).substr(0, kept), value);  // rejected: 0
        chosenLanguage = static_cast<int16_t>(value);
        if (value >= 1 && value <= languageCount) return;
        langdoor::bell();
        langdoor::moveCursor(promptColumn, promptRow);
        langdoor::writeLine(blanks);
    }
}

void loadSelectionRecord() {
    describeConfigurationLine(selectionFileName, selectionLineThere, "6");
    langdoor::setIoChecking(false);
    langdoor::RecordFile selection =
        langdoor::openRecordFile(selectionFileName, recordSize, langdoor::Access::readWrite);
    langdoor::readRecord(selection, recordBuffer);
    langdoor::close(selection);
    endOnFileFailure();
    recordLoaded = true;
}

void storeSelectionRecord() {
    putLittleEndian16(languageNumberOffset, chosenLanguage);
    if (langdoor::rip()) {
        putLittleEndian16(ripFlagOffset, chosenLanguage == 1 ? 1 : 0);
        ripAnswered = true;
        langdoor::writeLine(" ");
        langdoor::writeLine("!|1k|*|#|#|#");
    }
    // Rewritten in place: the file keeps its inode, owner, mode and links, and needs no
    // write to its directory. Once the record is written an end request waits for the
    // close, so the rewrite never stops halfway.
    writeSelectionRecord();
}
