// Drawing video memory onto a terminal: glyphs, colours, only the changed cells, the
// cursor, and a terminal smaller than the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/cp437.h"
#include "host/screen_renderer.h"

namespace {

std::string glyph(uint8_t ch) {
    char out[4];
    return std::string(out, pc::cp437::encodeGlyph(ch, out));
}

TEST(Glyphs, PcCharactersAsUnicode) {
    const struct {
        uint8_t ch;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {'A', "A"},  {0x01, "☺"}, {0x03, "♥"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
        {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB0, "░"}, {0xB3, "│"}, {0xC9, "╔"},
        {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, " "},
    };
    for (const auto& c : cases) EXPECT_EQ(glyph(c.ch), c.utf8) << "byte " << int(c.ch);
    // Typed characters come back to their byte: every glyph above 7Fh but the last.
    for (int b = 0x80; b < 0xFF; ++b)
        EXPECT_EQ(pc::cp437::byteOfCodePoint(pc::cp437::glyphOf(static_cast<uint8_t>(b))), b);
}

std::string attribute(uint8_t a) {
    char out[32];
    return std::string(out, pc::renderer::renderAttribute(a, out));
}

TEST(Colours, AttributesAsSgr) {
    pc::renderer::forgetScreen(80, 25, false);
    const struct {
        uint8_t attribute;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},    // light grey on black
        {0x0F, "\x1b[0;97;40m"},    // white: the bright foregrounds
        {0x1E, "\x1b[0;93;44m"},    // yellow (bright brown) on blue
        {0x70, "\x1b[0;30;47m"},    // the status line: black on light grey
        {0x4A, "\x1b[0;92;41m"},    // light green on red
        {0x63, "\x1b[0;36;43m"},    // cyan on brown
        {0x9C, "\x1b[0;91;44;5m"},  // blinking light red on blue
        {0xD8, "\x1b[0;90;45;5m"},  // blinking dark grey on magenta
    };
    for (const auto& c : cases) EXPECT_EQ(attribute(c.attribute), c.sgr) << std::hex << int(c.attribute);

    pc::renderer::forgetScreen(80, 25, true);  // mode 7 knows no colours
    const struct {
        uint8_t attribute;
        const char* sgr;
    } mono[] = {
        {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;97;40m"}, {0x01, "\x1b[0;37;40;4m"},
        {0x70, "\x1b[0;30;47m"}, {0x00, "\x1b[0;30;40m"}, {0x1E, "\x1b[0;97;40m"},
    };
    for (const auto& c : mono) EXPECT_EQ(attribute(c.attribute), c.sgr) << std::hex << int(c.attribute);
}

class Frames : public ::testing::Test {
protected:
    uint8_t cells[4000];
    char out[pc::renderer::largestFrame];

    void SetUp() override {
        for (int i = 0; i < 4000; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        pc::renderer::forgetScreen(80, 25, false);
    }
    void put(int x, int y, uint8_t ch, uint8_t attr) {
        cells[((y - 1) * 80 + x - 1) * 2] = ch;
        cells[((y - 1) * 80 + x - 1) * 2 + 1] = attr;
    }
    std::string frame(int cursorX = 1, int cursorY = 1, bool visible = true, uint8_t bells = 0) {
        uint32_t n = pc::renderer::renderFrame(cells, static_cast<uint8_t>(cursorX), static_cast<uint8_t>(cursorY),
                                               visible, bells, out);
        EXPECT_LE(n, pc::renderer::largestFrame);
        return std::string(out, n);
    }
};

TEST_F(Frames, TheFirstFrameClearsAndDrawsEveryCell) {
    put(1, 1, 0xCD, 0x1E);
    put(80, 25, 'Z', 0x07);
    std::string f = frame(5, 3);
    EXPECT_EQ(f.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;93;44m\xE2\x95\x90\x1b[0;37;40m   ", 0), 0u);
    EXPECT_NE(f.find("Z\x1b[3;5H\x1b[?25h"), std::string::npos);  // the last cell, then the cursor
    EXPECT_EQ(f.find("\x1b]"), std::string::npos);                // the screen fits: no word about the size
}

TEST_F(Frames, LaterFramesDrawOnlyTheChangedCells) {
    frame();
    EXPECT_EQ(frame(), "");  // nothing changed, nothing sent
    put(10, 3, 'X', 0x07);
    put(11, 3, 'Y', 0x4F);
    put(14, 3, 0xFE, 0x4F);
    EXPECT_EQ(frame(), "\x1b[3;10HX\x1b[0;97;41mY\x1b[2C\xE2\x96\xA0\x1b[1;1H");
    // Direct video-memory writes (a restored screen copy) show the same way.
    std::memset(cells + 2 * 80 * 5, 0, 160);
    std::string f = frame();
    EXPECT_EQ(f.rfind("\x1b[6;1H\x1b[0;30;40m", 0), 0u);
}

TEST_F(Frames, TheCursorFollowsAndHides) {
    frame(1, 1);
    EXPECT_EQ(frame(7, 24), "\x1b[24;7H");
    EXPECT_EQ(frame(7, 24, false), "\x1b[?25l");
    EXPECT_EQ(frame(7, 24, true, 2), "\a\a\x1b[?25h");
}

TEST_F(Frames, AfterTheLastTerminalColumnThePositionIsSetAgain) {
    frame();
    put(80, 1, 'A', 0x07);
    put(1, 2, 'B', 0x07);
    EXPECT_EQ(frame(), "\x1b[79CA\x1b[2;1HB\x1b[1;1H");
}

TEST_F(Frames, ASmallTerminalGetsWhatFitsAndOneWordAboutIt) {
    pc::renderer::forgetScreen(40, 10, false);
    put(40, 10, 'I', 0x07);
    put(41, 1, 'O', 0x07);
    put(1, 11, 'U', 0x07);
    std::string f = frame(60, 20);
    EXPECT_NE(f.find("\x1b]2;langdoor: this terminal is 40x10, the local screen needs 80x25\x07"), std::string::npos);
    EXPECT_NE(f.find('I'), std::string::npos);
    EXPECT_EQ(f.find('O'), std::string::npos);
    EXPECT_EQ(f.find('U'), std::string::npos);
    EXPECT_NE(f.find("\x1b[?25l"), std::string::npos);  // the cursor is off the terminal
    // Shrinking further clears and draws again, without telling once more.
    pc::renderer::noteTerminalSize(30, 10);
    f = frame(60, 20);
    EXPECT_NE(f.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(f.find("\x1b]"), std::string::npos);
    // Grown to fit, everything is drawn.
    pc::renderer::noteTerminalSize(100, 30);
    f = frame(60, 20);
    EXPECT_NE(f.find('O'), std::string::npos);
    EXPECT_NE(f.find('U'), std::string::npos);
    EXPECT_NE(f.find("\x1b[20;60H\x1b[?25h"), std::string::npos);
}

}  // namespace
