/*
 * Builds, slices and compares length-prefixed strings held by value. Growth goes through
 * appendChar, the one place that checks capacity, so the other builders and copyText need no check
 * of their own. Bytes past length are leftovers that the comparisons ignore.
 */
#include "pc/text.h"

#include <cstring>

Text makeText(const char* s) {
    Text t;
    appendCString(t, s);
    return t;
}

Text makeText(const uint8_t* bytes, uint16_t count) {
    Text t;
    for (uint16_t i = 0; i < count; ++i) appendChar(t, bytes[i]);
    return t;
}

void assignText(Text& t, const char* s) {
    t.length = 0;
    appendCString(t, s);
}

void appendChar(Text& t, uint8_t ch) {
    // Without the check, the 8-bit length would wrap from 255 to 0.
    if (t.length < textCapacity) t.bytes[t.length++] = ch;
}

void appendText(Text& t, const Text& tail) {
    for (uint16_t i = 0; i < tail.length; ++i) appendChar(t, tail.bytes[i]);
}

void appendCString(Text& t, const char* s) {
    for (; *s != '\0'; ++s) appendChar(t, static_cast<uint8_t>(*s));
}

Text numberText(int32_t value) {
    char digits[12];
    uint16_t count = 0;
    // Work in 64 bits so that the most negative value has a magnitude.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    // Digits come out lowest first and are appended in reverse; testing at the end lets 0 yield
    // one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    Text t;
    if (value < 0) appendChar(t, '-');
    while (count > 0) appendChar(t, static_cast<uint8_t>(digits[--count]));
    return t;
}

Text numberTextPadded(int32_t value, uint16_t width) {
    Text number = numberText(value);
    Text t;
    // A number already wider than width is kept whole.
    for (uint16_t i = number.length; i < width; ++i) appendChar(t, ' ');
    appendText(t, number);
    return t;
}

Text copyText(const Text& t, uint16_t position, uint16_t count) {
    Text piece;
    if (position < 1) position = 1;
    // Stops at the end of t: position 4, count 9 of "HELLO" gives "LO".
    for (uint16_t i = position; i <= t.length && count > 0; ++i, --count) appendChar(piece, t.bytes[i - 1]);
    return piece;
}

void deleteText(Text& t, uint16_t position, uint16_t count) {
    if (position < 1 || position > t.length || count == 0) return;
    uint16_t available = static_cast<uint16_t>(t.length - position + 1);
    if (count > available) count = available;
    // The ranges may overlap, hence memmove: deleting 2 at position 2 of "ABCDE" moves "DE" to
    // index 1, leaving length 3.
    std::memmove(t.bytes + position - 1, t.bytes + position - 1 + count,
                 static_cast<size_t>(t.length - (position - 1) - count));
    t.length = static_cast<uint8_t>(t.length - count);
}

bool textEquals(const Text& a, const Text& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool textEquals(const Text& a, const char* s) {
    size_t n = std::strlen(s);
    return n == a.length && std::memcmp(a.bytes, s, n) == 0;
}
