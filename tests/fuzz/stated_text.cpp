/*
 * Reads lines and numbers out of a file held as a string, with one position moving forward through
 * it. The physical end and Ctrl-Z look alike to the readers, and a number that does not convert
 * sets a flag that stops them all. readText halts in front of the line end, so skipLine has to
 * follow it before the next line can be read.
 */
#include "stated_text.h"

#include <charconv>

namespace fuzz {

namespace {

bool endsFile(int b) { return b < 0 || b == 0x1A; }
bool endsLine(int b) { return b == '\r' || b == '\n'; }

}  // namespace

bool statedInteger(const std::string& text, int32_t& value) {
    value = 0;
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    bool negative = false;
    // The sign comes before the "$": "-$1F" gives -31, "$-1F" is refused.
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == text.size()) return false;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hexLetter)) return false;
    }
    const size_t firstSignificant = text.find_first_not_of('0', at);
    if (firstSignificant == std::string::npos) return true;  // all zeros
    // Ten hexadecimal digits stay below 2^40, so the conversion cannot overflow 64 bits;
    // "$FFFFFFFF" gets past here and fails the range test below.
    if (text.size() - firstSignificant > 10) return false;   // far past 32 bits either way
    int64_t magnitude = 0;
    std::from_chars(text.data() + firstSignificant, text.data() + text.size(), magnitude, base);
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

std::string StatedFile::readText() {
    std::string text;
    while (!failed && text.size() < 255 && !endsFile(next()) && !endsLine(next())) text += bytes[at++];
    return text;
}

void StatedFile::skipLine() {
    while (!failed && !endsFile(next())) {
        const int b = next();
        ++at;
        if (b == '\n') return;
        if (b == '\r') {
            if (next() == '\n') ++at;
            return;
        }
    }
}

bool StatedFile::readNumberRun(std::string& run) {
    run.clear();
    if (failed) return false;
    while (!endsFile(next()) && next() <= 0x20) ++at;
    if (endsFile(next())) return false;
    // Bytes past the 32nd are dropped but still passed over, or the next call would take them for
    // another number.
    for (; !endsFile(next()) && next() > 0x20; ++at)
        if (run.size() < 32) run += bytes[at];
    return true;
}

// The end of the file also gives 0, but without setting failed.
int32_t StatedFile::readNumber() {
    std::string run;
    if (!readNumberRun(run)) return 0;
    int32_t value = 0;
    if (!statedInteger(run, value)) failed = true;
    return value;
}

bool StatedFile::ended() const { return failed || endsFile(next()); }

// A line past the end comes out empty.
std::string statedLine(const std::string& bytes, int n) {
    StatedFile file{bytes};
    for (int line = 1; line < n; ++line) {
        (void)file.readText();
        file.skipLine();
    }
    return file.readText();
}

}  // namespace fuzz
