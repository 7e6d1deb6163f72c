// The UTF-8 filter of a caller's line: the door's PC characters out as UTF-8, the
// caller's UTF-8 back as PC bytes, sequences split across reads, and every malformed
// or foreign form as "?".
#include <gtest/gtest.h>

#include <string>

#include "host/utf8.h"

namespace {

using namespace std::string_literals;

// Encodes one character at a time with no state between calls, so the buffer needs room for a
// single character's longest form only.
std::string encoded(const std::string& pc) {
    std::string out;
    for (char ch : pc) {
        uint8_t bytes[pc::utf8::longestEncoding];
        // The cast keeps bytes from 80h up positive where char is signed: 87h goes in as 135, not
        // -121.
        uint16_t n = pc::utf8::encode(static_cast<uint8_t>(ch), bytes);
        out.append(reinterpret_cast<char*>(bytes), n);
    }
    return out;
}

// What the caller's bytes give, fed in pieces of the sizes given (the rest at once).
std::string decoded(const std::string& in, size_t piece = 0) {
    // One decoder serves all the pieces, because it holds a sequence begun in one piece until the
    // next piece continues it.
    pc::utf8::Decoder d;
    std::string out;
    // An empty input makes the step 0, but the loop then never runs.
    size_t step = piece == 0 ? in.size() : piece;
    for (size_t at = 0; at < in.size(); at += step) {
        std::string part = in.substr(at, step);
        uint8_t bytes[64];
        uint16_t n = pc::utf8::decode(d, reinterpret_cast<const uint8_t*>(part.data()),
                                      static_cast<uint16_t>(part.size()), bytes);
        out.append(reinterpret_cast<char*>(bytes), n);
    }
    uint8_t tail[1];
    // An input that ends inside a sequence gets its "?" here. append reads tail only after finish
    // has returned, whichever argument is evaluated first.
    out.append(reinterpret_cast<char*>(tail), pc::utf8::finish(d, tail));
    return out;
}

TEST(Utf8, PcCharactersGoOutAsUtf8) {
    // Literals are broken after some escapes because \x takes every hex digit that follows:
    // "\x87ais" would swallow the a.
    const struct {
        std::string pc, utf8;
    } cases[] = {
        {"Fran\x87"
         "ais",
         "Fran\xC3\xA7"
         "ais"},
        {"\x1B[0;37m\r\n\x07\b", "\x1B[0;37m\r\n\x07\b"},          // control bytes stay control bytes
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box drawing
        {"\xE1\xFE\xFF", "\xC3\x9F\xE2\x96\xA0\xC2\xA0"},          // sharp s, the block, no-break space
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.pc), c.utf8) << c.pc;
}

// A well-formed character without a PC byte costs one "?" whatever its length: C5 82 C3 B0 gives
// two, F0 9F 98 80 one.
TEST(Utf8, TheCallersUtf8ComesInAsPcBytesWholeOrSplit) {
    const struct {
        const char* what;
        std::string in, pc;
    } cases[] = {
        {"ASCII and control bytes", "3\r\x1B[A\x7F\b", "3\r\x1B[A\x7F\b"},
        {"two-byte letters",
         "Fran\xC3\xA7"
         "ais \xC3\xA9t\xC3\xA9",
         "Fran\x87"
         "ais \x82t\x82"},
        {"three-byte box drawing", "\xE2\x95\x90\xE2\x96\x88", "\xCD\xDB"},
        {"no-break space is FFh", "\xC2\xA0", "\xFF"},
        {"a letter the set lacks", "\xC5\x82\xC3\xB0", "??"},
        {"a four-byte character", "a\xF0\x9F\x98\x80z", "a?z"},
        {"a picture of a control byte stays a picture", "\xE2\x99\xA5", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Size 1 splits after every byte; size 2 cuts E2 95 90 before its last byte.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{3}})
            EXPECT_EQ(decoded(c.in, piece), c.pc) << piece;
    }
}

// Bytes share one "?" only while they could still begin a valid character. F0 9F 98 could, so it
// gives one; 80 cannot follow E0, so E0 80 AF gives three.
TEST(Utf8, MalformedInputIsOneQuestionMarkForEachBrokenPiece) {
    const struct {
        const char* what;
        std::string in, pc;
    } cases[] = {
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"continuation bytes in a row", "\x80\xBF\x80", "???"},
        {"overlong two-byte form", "\xC0\xAF\xC1\x81", "????"},
        {"overlong three-byte form", "\xE0\x80\xAF", "???"},
        {"overlong four-byte form", "\xF0\x80\x80\xAF", "????"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "??????"},
        {"FEh and FFh", "\xFE\xFF", "??"},
        {"a sequence cut by the next character",
         "\xC3"
         "a\xE2\x95"
         "b",
         "?a?b"},
        {"a sequence cut by the next sequence", "\xE2\xC3\xA9", "?\x82"},
        {"a sequence cut by the end of input", "ok\xF0\x9F\x98", "ok?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number of question marks must not depend on where the reads split.
        for (size_t piece : {size_t{0}, size_t{1}}) EXPECT_EQ(decoded(c.in, piece), c.pc) << piece;
    }
}

}  // namespace
