#include "host/utf8.h"

#include "host/cp437.h"

namespace pc::utf8 {

namespace {

constexpr uint8_t unknown = '?';
constexpr uint32_t noBreakSpace = 0xA0;  // the PC's FFh
constexpr uint8_t pcNoBreakSpace = 0xFF;

uint8_t pcByteOf(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
    if (codePoint == noBreakSpace) return pcNoBreakSpace;
    uint8_t b = cp437::byteOfCodePoint(codePoint);
    return b != 0 ? b : unknown;
}

void restart(Decoder& d) { d = Decoder{}; }

// A byte that begins a sequence (or stands alone); false when it can begin none.
bool begin(Decoder& d, uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) {
        d.needed = 1;
        d.codePoint = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) d.lower = 0xA0;  // below: an overlong form
        if (b == 0xED) d.upper = 0x9F;  // above: a surrogate
        d.needed = 2;
        d.codePoint = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) d.lower = 0x90;
        if (b == 0xF4) d.upper = 0x8F;  // above: past U+10FFFF
        d.needed = 3;
        d.codePoint = b & 0x07u;
    } else {
        return false;
    }
    return true;
}

}  // namespace

uint16_t encode(uint8_t ch, uint8_t* out) {
    if (ch < 0x80) {
        out[0] = ch;
        return 1;
    }
    if (ch == pcNoBreakSpace) {
        out[0] = 0xC2;
        out[1] = 0xA0;
        return 2;
    }
    return cp437::encodeGlyph(ch, reinterpret_cast<char*>(out));
}

uint16_t decode(Decoder& d, const uint8_t* in, uint16_t count, uint8_t* out) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        if (d.needed == 0) {
            if (b < 0x80)
                out[n++] = b;
            else if (!begin(d, b))
                out[n++] = unknown;  // a lone continuation byte, C0, C1, F5-FF
            continue;
        }
        if (b < d.lower || b > d.upper) {
            // The sequence ends short: its "?", then the byte stands for itself.
            out[n++] = unknown;
            restart(d);
            --i;
            continue;
        }
        d.lower = 0x80;
        d.upper = 0xBF;
        d.codePoint = (d.codePoint << 6) | (b & 0x3Fu);
        if (--d.needed == 0) {
            out[n++] = pcByteOf(d.codePoint);
            restart(d);
        }
    }
    return n;
}

uint16_t finish(Decoder& d, uint8_t* out) {
    bool cut = d.needed != 0;
    restart(d);
    if (!cut) return 0;
    out[0] = unknown;
    return 1;
}

}  // namespace pc::utf8
