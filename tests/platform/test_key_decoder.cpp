// Terminal key sequences to PC keystrokes. Every case is decoded twice: in one read and
// one byte per read, since a terminal's sequence may arrive in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_decoder.h"

namespace {

using pc::keys::extendedKey;
using pc::keys::keystroke;

std::vector<uint16_t> decode(const std::string& bytes, bool byteByByte) {
    pc::keys::resetKeyDecoder();
    std::vector<uint16_t> keys;
    uint16_t out[512];
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (byteByByte) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint16_t n = pc::keys::decodeKeyBytes(data + i, 1, out);
            keys.insert(keys.end(), out, out + n);
        }
    } else {
        uint16_t n = pc::keys::decodeKeyBytes(data, static_cast<uint16_t>(bytes.size()), out);
        keys.insert(keys.end(), out, out + n);
    }
    return keys;
}

struct KeyCase {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
};

uint16_t ext(uint8_t scan) { return extendedKey(scan); }
uint16_t ch(char c) { return keystroke(static_cast<uint8_t>(c)); }

const KeyCase keyCases[] = {
    {"F1 xterm", "\x1bOP", {ext(59)}},
    {"F1 vt220", "\x1b[11~", {ext(59)}},
    {"F1 linux", "\x1b[[A", {ext(59)}},
    {"F4 xterm", "\x1bOS", {ext(62)}},
    {"F5 linux", "\x1b[[E", {ext(63)}},
    {"F5", "\x1b[15~", {ext(63)}},
    {"F6 F7 F9 F10", "\x1b[17~\x1b[18~\x1b[20~\x1b[21~", {ext(64), ext(65), ext(67), ext(68)}},
    {"F11 F12", "\x1b[23~\x1b[24~", {ext(133), ext(134)}},
    {"Home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {ext(71), ext(71), ext(71), ext(71)}},
    {"End", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {ext(79), ext(79), ext(79), ext(79)}},
    {"arrows", "\x1b[A\x1b[B\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
    {"Insert Delete PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(82), ext(83), ext(73), ext(81)}},
    // With modifiers the PC has keys of their own: Shift+F9 must not be F9 (quit).
    {"Shift+F9", "\x1b[20;2~", {ext(92)}},
    {"Ctrl+F1 Alt+F12", "\x1b[1;5P\x1b[24;3~", {ext(94), ext(140)}},
    {"Ctrl+Left Alt+Up", "\x1b[1;5D\x1b[1;3A", {ext(115), ext(152)}},
    {"Shift+Tab", "\x1b[Z", {ext(15)}},
    {"Alt+letters",
     "\x1b"
     "d\x1b"
     "D\x1bx\x1bq",
     {ext(32), ext(32), ext(45), ext(16)}},
    {"Alt+digit",
     "\x1b"
     "1\x1b"
     "0",
     {ext(120), ext(129)}},
    {"Backspace Enter Tab", "\x7f\x08\r\t\n", {ch(8), ch(8), ch('\r'), ch('\t'), ch('\r')}},
    // Each line end a terminal or a pipe sends is one Enter; only the pair's own
    // second byte, next, is dropped.
    {"Enter as CR LF", "a\r\nb", {ch('a'), ch('\r'), ch('b')}},
    {"Enter as LF CR", "a\n\rb", {ch('a'), ch('\r'), ch('b')}},
    {"Enter as CR NUL", std::string("a\r\0b", 4), {ch('a'), ch('\r'), ch('b')}},
    {"Enter as CR CR LF", "\r\r\n", {ch('\r'), ch('\r')}},
    {"Enter as LF LF", "\n\n", {ch('\r'), ch('\r')}},
    {"CR CR", "\r\r", {ch('\r'), ch('\r')}},
    {"Ctrl+@ without CR", std::string("\0", 1), {ext(3)}},
    {"LF after Alt+Enter", "\x1b\r\n", {ext(0x1C), ch('\r')}},
    {"text and Ctrl+C", "Ab 1\x03", {ch('A'), ch('b'), ch(' '), ch('1'), ch(3)}},
    {"ESC ESC begins again", "\x1b\x1b[A", {ch(27), ext(72)}},
    {"UTF-8 to the PC set", "\xC3\xA9\xE2\x95\x90\xC2\xA3", {keystroke(0x82), keystroke(0xCD), keystroke(0x9C)}},
    // Unknown sequences go whole; the key after them comes through.
    {"unknown tilde", "\x1b[99~x", {ch('x')}},
    {"device attributes", "\x1b[?1;2cy", {ch('y')}},
    {"mouse report", "\x1b[<0;10;5Mz", {ch('z')}},
    {"intermediate", "\x1b[1 qw", {ch('w')}},
    {"bracketed paste", "\x1b[200~hi\x1b[201~", {ch('h'), ch('i')}},
    {"no PC glyph", "\xE2\x82\xAC!", {ch('!')}},
    {"stray UTF-8 byte", "\x80\xFFk", {ch('k')}},
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, InOneReadAndInPieces) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(decode(c.bytes, false), c.keys) << c.what;
    EXPECT_EQ(decode(c.bytes, true), c.keys) << c.what << " (byte by byte)";
    EXPECT_FALSE(pc::keys::keyDecoderWaiting()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoding, ::testing::ValuesIn(keyCases));

TEST(KeyPause, EndsWhatHasBegun) {
    uint16_t out[4];
    // A lone ESC is the Esc key once the pause is over.
    EXPECT_TRUE(decode("\x1b", false).empty());
    EXPECT_TRUE(pc::keys::keyDecoderWaiting());
    ASSERT_EQ(pc::keys::endKeyPause(out), 1);
    EXPECT_EQ(out[0], ch(27));
    EXPECT_FALSE(pc::keys::keyDecoderWaiting());

    // A sequence cut off stands for nothing, and does not eat the key after it.
    EXPECT_TRUE(decode("\x1b[1;", false).empty());
    EXPECT_EQ(pc::keys::endKeyPause(out), 0);
    const uint8_t next = 'A';
    ASSERT_EQ(pc::keys::decodeKeyBytes(&next, 1, out), 1);
    EXPECT_EQ(out[0], ch('A'));

    EXPECT_TRUE(decode("\xE2\x95", false).empty());
    EXPECT_EQ(pc::keys::endKeyPause(out), 0);
    EXPECT_FALSE(pc::keys::keyDecoderWaiting());
}

}  // namespace
