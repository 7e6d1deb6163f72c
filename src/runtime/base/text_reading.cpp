/*
 * Reads text files byte by byte, peeking before taking, so that a line end or end mark stays in
 * place for the next call. readText stops in front of the line end and skipLine passes it;
 * readNumber takes a run of bytes from readNumberRun and converts it with parseInteger. The file
 * readers take nothing while an I/O failure is pending.
 */
#include "base/text_reading.h"

namespace door {

namespace {

constexpr int16_t carriageReturn = 0x0D;
constexpr int16_t lineFeed = 0x0A;
constexpr int16_t endOfFileMark = 0x1A;  // Ctrl-Z
constexpr uint16_t numberRunLimit = 32;  // bytes of a number run that count

bool endsFile(int16_t byte) { return byte < 0 || byte == endOfFileMark; }
bool endsLine(int16_t byte) { return byte == carriageReturn || byte == lineFeed; }

int16_t digitValue(uint8_t ch, bool hexadecimal) {
    if (ch >= '0' && ch <= '9') return static_cast<int16_t>(ch - '0');
    if (!hexadecimal) return -1;
    if (ch >= 'a' && ch <= 'f') return static_cast<int16_t>(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F') return static_cast<int16_t>(ch - 'A' + 10);
    return -1;
}

}  // namespace

// A line longer than textCapacity comes in parts: the rest stays for the next readText or for
// skipLine.
void readText(pc::TextFile& file, Text& text) {
    text.length = 0;
    if (pc::ioErrorPending()) return;
    while (text.length < textCapacity) {
        int16_t next = pc::peekTextByte(file);
        if (endsFile(next) || endsLine(next)) return;
        appendChar(text, static_cast<uint8_t>(pc::readTextByte(file)));
    }
}

void skipLine(pc::TextFile& file) {
    if (pc::ioErrorPending()) return;
    for (;;) {
        int16_t next = pc::peekTextByte(file);
        if (endsFile(next)) return;
        (void)pc::readTextByte(file);
        if (next == lineFeed) return;
        if (next == carriageReturn) break;
    }
    // CR LF is one line end; a second LF after it is an empty line of its own.
    if (pc::peekTextByte(file) == lineFeed) (void)pc::readTextByte(file);
}

bool readNumberRun(pc::TextFile& file, Text& run) {
    run.length = 0;
    if (pc::ioErrorPending()) return false;
    int16_t next = pc::peekTextByte(file);
    // Ctrl-Z lies below 20h too, so without the endsFile test it would be skipped as a blank.
    while (!endsFile(next) && next <= 0x20) {
        (void)pc::readTextByte(file);
        next = pc::peekTextByte(file);
    }
    if (endsFile(next)) return false;
    while (!endsFile(next) && next > 0x20) {
        uint8_t ch = static_cast<uint8_t>(pc::readTextByte(file));
        // Bytes past the limit are still taken from the file, so the next read does not start in
        // the middle of this run.
        if (run.length < numberRunLimit) appendChar(run, ch);
        next = pc::peekTextByte(file);
    }
    return true;
}

int32_t readNumber(pc::TextFile& file) {
    Text run;
    if (!readNumberRun(file, run)) return 0;
    int32_t value = 0;
    if (!parseInteger(run, value)) {
        pc::reportIoError(pc::ioInvalidNumber);
        return 0;
    }
    return value;
}

bool textFileEnded(pc::TextFile& file) {
    // With a failure pending nothing more can be read: the file counts as ended.
    if (pc::ioErrorPending()) return true;
    return endsFile(pc::peekTextByte(file));
}

bool parseInteger(const Text& text, int32_t& value) {
    value = 0;
    uint16_t at = 1;
    while (at <= text.length && textAt(text, at) == ' ') ++at;
    bool negative = false;
    if (at <= text.length && (textAt(text, at) == '+' || textAt(text, at) == '-')) {
        negative = textAt(text, at) == '-';
        ++at;
    }
    bool hexadecimal = false;
    if (at <= text.length && textAt(text, at) == '$') {
        hexadecimal = true;
        ++at;
    }
    if (at > text.length) return false;  // no digit at all

    const int64_t base = hexadecimal ? 16 : 10;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" is rejected.
    // "$FFFFFFFF" is rejected as well, not read as -1.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; at <= text.length; ++at) {
        int16_t digit = digitValue(textAt(text, at), hexadecimal);
        // A trailing blank is rejected here; only leading ones are passed over.
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

Text upperCase(const Text& text) {
    Text upper = text;
    for (uint16_t i = 0; i < upper.length; ++i) {
        if (upper.bytes[i] >= 'a' && upper.bytes[i] <= 'z')
            upper.bytes[i] = static_cast<uint8_t>(upper.bytes[i] - 'a' + 'A');
    }
    return upper;
}

}  // namespace door
