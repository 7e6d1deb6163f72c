#pragma once
// The run time's string: at most 255 one-byte characters, length-prefixed, no heap.
#include <cstdint>

struct Text {
    uint8_t length = 0;
    uint8_t bytes[255] = {};
};

inline constexpr uint16_t textCapacity = 255;

// Building texts. Every operation cuts at 255 characters; what does not fit is dropped.
Text makeText(const char* s);  // from a NUL-terminated literal
Text makeText(const uint8_t* bytes, uint16_t count);
void assignText(Text& t, const char* s);
void appendChar(Text& t, uint8_t ch);
void appendText(Text& t, const Text& tail);
void appendCString(Text& t, const char* s);
Text numberText(int32_t value);                        // decimal, minus sign when negative
Text numberTextPadded(int32_t value, uint16_t width);  // right-aligned in width blanks

// Pieces (positions count from 1, as in the design).
Text copyText(const Text& t, uint16_t position, uint16_t count);
void deleteText(Text& t, uint16_t position, uint16_t count);

bool textEquals(const Text& a, const Text& b);  // same length, same bytes
bool textEquals(const Text& a, const char* s);
inline uint8_t textAt(const Text& t, uint16_t position) { return t.bytes[position - 1]; }  // 1-based
