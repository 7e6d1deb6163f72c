/*
 * Turns one-liners into records of one fixed size and back, and cleans text for both directions. A
 * record is time, name and text with a tab between them, filled up with spaces and closed by a
 * newline. formatRecord does not look for tabs or newlines inside the fields; it relies on
 * cleanText having dropped them. parseRecord takes only that form and cleans name and text again,
 * since the file may hold bytes written by something else.
 */
#include "oneliners/wall_line.h"

#include <cstdint>

namespace oneliners {

namespace {

// Larger than U+10FFFF, so it can never be mistaken for a decoded character.
constexpr char32_t invalid = 0xFFFFFFFFu;

// The code point starting at text[at] and its length in bytes; invalid with length 1
// for a byte that starts no valid sequence (overlong forms, surrogates and values past
// U+10FFFF included).
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length) {
    // char may be signed, and bytes from 80h up would then compare as negative.
    const auto lead = static_cast<uint8_t>(text[at]);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count = 0;
    char32_t value = 0;
    char32_t least = 0;
    // C0h and C1h are left out because they could only begin overlong forms of values below 80h.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, value = lead & 0x07u, least = 0x10000;
    } else {
        return invalid;
    }
    // The sequence is cut off by the end of the text; reading on would pass its last byte.
    if (at + count >= text.size()) return invalid;
    for (std::size_t i = 1; i <= count; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) return invalid;
        // Each following byte adds six bits: C3h A9h gives 3, then 3 * 64 + 41 = 233, U+00E9.
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
    // Set only on success. After a failure length stays 1, so decoding resumes at the very next
    // byte: E2h 82h 41h gives two invalid bytes, then 'A'.
    length = count + 1;
    return value;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Does not check the length; isWhen does so before calling.
bool isDigits(std::string_view text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int twoDigits(std::string_view text, std::size_t from) { return (text[from] - '0') * 10 + (text[from + 1] - '0'); }

}  // namespace

// Returns the length in bytes, not characters. out is closed with a zero byte unless outSize is 0,
// when nothing is written.
std::size_t cleanText(std::string_view text, int maxCharacters, char* out, std::size_t outSize) {
    if (outSize == 0) return 0;
    std::size_t length = 0;
    std::size_t keptUpTo = 0;  // the length without trailing blanks
    int characters = 0;
    std::size_t at = 0;
    while (at < text.size() && characters < maxCharacters) {
        std::size_t size = 0;
        const char32_t c = decodeAt(text, at, size);
        // Comes before the control test so that the whole sequence goes: ESC "[31mHi" leaves "Hi",
        // where dropping ESC alone would leave "[31mHi".
        if (c == 0x1B) {
            at += 1;
            if (at < text.size() && text[at] == '[') {
                // Parameters and intermediates (20h-3Fh) up to the final byte (40h-7Eh).
                ++at;
                while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x3F) ++at;
                if (at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E) ++at;
            } else if (at < text.size() && text[at] >= 0x20 && text[at] <= 0x7E) {
                ++at;
            }
            continue;
        }
        at += size;
        if (c != invalid && isControl(c)) continue;
        if (c == ' ' && characters == 0) continue;
        const std::size_t need = c == invalid ? 1 : size;
        // The 1 keeps room for the closing zero byte. A character that does not fit whole ends the
        // text, so no sequence is cut in half.
        if (length + need + 1 > outSize) break;
        if (c == invalid) {
            out[length] = '?';
        } else {
            // at has already moved past the character, so its bytes begin at at - size.
            for (std::size_t i = 0; i < size; ++i) out[length + i] = text[at - size + i];
        }
        length += need;
        ++characters;
        // Blanks count only once something follows them: "a b" and two spaces make length 5 but
        // keptUpTo 3.
        if (c != ' ') keptUpTo = length;
    }
    out[keptUpTo] = '\0';
    return keptUpTo;
}

int characterCount(std::string_view utf8Text) {
    int count = 0;
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted: C3h A9h is
    // one.
    for (const char c : utf8Text)
        if ((static_cast<uint8_t>(c) & 0xC0u) != 0x80u) ++count;
    return count;
}

bool isWhen(std::string_view when) {
    if (when.size() != whenLength) return false;
    if (!isDigits(when, 0, 4) || when[4] != '-' || !isDigits(when, 5, 2) || when[7] != '-' || !isDigits(when, 8, 2) ||
        when[10] != ' ' || !isDigits(when, 11, 2) || when[13] != ':' || !isDigits(when, 14, 2))
        return false;
    // The digits were checked above, as twoDigits needs. The ranges are tested field by field
    // without a calendar, so day 31 passes in each month.
    const int month = twoDigits(when, 5);
    const int day = twoDigits(when, 8);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && twoDigits(when, 11) <= 23 && twoDigits(when, 14) <= 59;
}

bool formatRecord(const OneLiner& entry, char (&out)[recordSize]) {
    const std::string_view fields[3] = {entry.when, entry.who, entry.text};
    std::size_t length = 0;
    for (int i = 0; i < 3; ++i) {
        if (fields[i].empty() || length + fields[i].size() + 1 > recordSize) return false;
        if (i > 0) out[length++] = '\t';
        for (const char c : fields[i]) out[length++] = c;
    }
    while (length < recordSize - 1) out[length++] = ' ';
    // parseRecord demands this newline in the last byte and nowhere else, which tells a whole
    // record from shifted or foreign bytes.
    out[recordSize - 1] = '\n';
    return true;
}

bool parseRecord(const char (&record)[recordSize], OneLiner& entry) {
    const std::string_view line(record, recordSize - 1);
    if (record[recordSize - 1] != '\n' || line.find('\n') != std::string_view::npos) return false;
    const std::size_t firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) return false;
    const std::size_t secondTab = line.find('\t', firstTab + 1);
    // Exactly two tabs: a third would leave it open where the text begins.
    if (secondTab == std::string_view::npos || line.find('\t', secondTab + 1) != std::string_view::npos) return false;
    const std::string_view when = line.substr(0, firstTab);
    if (!isWhen(when)) return false;
    for (std::size_t i = 0; i < whenLength; ++i) entry.when[i] = when[i];
    entry.when[whenLength] = '\0';
    // cleanText also takes off the filling spaces after the text. On false, entry may be partly
    // filled, so the caller must not use it.
    return cleanText(line.substr(firstTab + 1, secondTab - firstTab - 1), maxWhoCharacters, entry.who,
                     sizeof entry.who) > 0 &&
           cleanText(line.substr(secondTab + 1), maxTextCharacters, entry.text, sizeof entry.text) > 0;
}

}  // namespace oneliners
