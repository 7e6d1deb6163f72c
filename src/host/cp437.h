#pragma once
// The PC character set as the sysop's terminal shows it: each of the 256 screen bytes
// as a Unicode glyph, and back from a typed Unicode character to its PC byte.
#include <cstdint>

namespace pc::cp437 {

// The Unicode code point shown for a screen byte (0 and FFh show as a blank).
uint16_t glyphOf(uint8_t ch);

// The glyph of ch as UTF-8 into out (room for 3 bytes); gives the byte count.
uint8_t encodeGlyph(uint8_t ch, char* out);

// The PC byte (80h-FFh) of a typed non-ASCII character; 0 when the set has none.
uint8_t byteOfCodePoint(uint32_t codePoint);

}  // namespace pc::cp437
