#pragma once
// The UTF-8 filter of a line whose caller's terminal speaks UTF-8 (,utf8): the door's
// PC characters go out as UTF-8, and what the caller types comes back as PC bytes. It
// runs beside the telnet filter, on the data telnet leaves. A character the PC set
// lacks, and every malformed sequence, arrives as "?".
#include <cstdint>

namespace pc::utf8 {

// The longest UTF-8 form of one PC byte.
inline constexpr uint16_t longestEncoding = 3;

// Where the input stands inside a sequence.
struct Decoder {
    uint32_t codePoint = 0;
    uint8_t needed = 0;    // continuation bytes the sequence has still to bring
    uint8_t lower = 0x80;  // the range the next one must lie in (no overlong form,
    uint8_t upper = 0xBF;  // no surrogate, nothing past U+10FFFF)
};

// One PC byte as UTF-8 into out (room for longestEncoding); gives the byte count.
// Bytes below 80h (the control bytes too) go as they are.
uint16_t encode(uint8_t ch, uint8_t* out);

// count bytes from the caller into PC bytes in out; gives how many. A sequence split
// between calls is kept in the decoder; one begun earlier and cut short here gives its
// "?" too, so out needs room for count + 1 while one is pending.
uint16_t decode(Decoder& decoder, const uint8_t* in, uint16_t count, uint8_t* out);
inline bool pending(const Decoder& decoder) { return decoder.needed != 0; }

// The input has ended: a sequence it cut short gives its "?" (0 or 1 bytes into out).
uint16_t finish(Decoder& decoder, uint8_t* out);

}  // namespace pc::utf8
