#pragma once
// One one-liner as the wall file keeps it: a record of recordSize bytes that is also a
// line of UTF-8 text, "2027-01-02 19:45<TAB>Jo Caller<TAB>Hello, all!", padded with
// blanks to the LF in its last byte; and the cleaning every text gets before it is stored
// or shown: valid UTF-8 only, no control characters, no escape sequences. Plain
// functions on caller-given buffers; nothing here ends the program.
#include <cstddef>
#include <string_view>

namespace oneliners {

inline constexpr int maxTextCharacters = 70;
inline constexpr int maxWhoCharacters = 30;
inline constexpr std::size_t whenLength = 16;  // "YYYY-MM-DD HH:MM"
// Every field at its longest, four bytes a character, fits with room to spare.
inline constexpr std::size_t recordSize = 512;

struct OneLiner {
    char when[whenLength + 1] = {};
    char who[maxWhoCharacters * 4 + 1] = {};
    char text[maxTextCharacters * 4 + 1] = {};
};

// A cleaned copy of text in out (NUL-terminated; out holds 4 * maxCharacters + 1 bytes
// or more): a byte that is no part of valid UTF-8 becomes '?'; control characters (C0,
// DEL, C1) go, an escape sequence with them (ESC [ through its final byte, or ESC and
// the one character after it); blanks at either end go; at most maxCharacters
// characters stay. Gives the length in bytes.
std::size_t cleanText(std::string_view text, int maxCharacters, char* out, std::size_t outSize);

// Characters (code points) in valid UTF-8 text: its width on the caller's screen.
int characterCount(std::string_view utf8Text);

// True for "YYYY-MM-DD HH:MM" with a month 01-12, a day 01-31, an hour 00-23 and a
// minute 00-59.
bool isWhen(std::string_view when);

// The record of entry in out; false when a field is empty. The fields must be clean
// (cleanText, isWhen).
bool formatRecord(const OneLiner& entry, char (&out)[recordSize]);

// A record as entry, each field cleaned; false when it is no one-liner: no LF at its end
// alone, not three fields split by TABs, a when that is no date and time, or a who or
// text that is empty once cleaned.
bool parseRecord(const char (&record)[recordSize], OneLiner& entry);

}  // namespace oneliners
