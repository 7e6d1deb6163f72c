// Each output call's bytes to a caller with ANSI, one without, and one on a UTF-8 line;
// the text conversions both ways.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <langdoor/langdoor.h>

#include "kit_node.h"

namespace {

using kittest::Line;

// One output call and the bytes it must send on each kind of remote line. A local node has no
// place here: it opens no socket, so its outcome has nothing heard.
struct Case {
    const char* what;
    std::function<void()> call;
    std::string ansi;
    std::string plain;
    std::string utf8;  // the line is ANSI too
};

// The two halves are equal just because no case sets a colour before writeLine; after a setColour
// the second half would differ.
const std::string lineEnd = "\x1B[0;37;40m\r\n\x1B[0;37;40m";  // grey on black, then as it was

TEST(KitOutput, EachCallsBytesToEachKindOfCaller) {
    const Case cases[] = {
        {"write: CP437's characters", [] { langdoor::write("Grüße ░▒▓ é"); },
         "Gr\x81\xE1"
         "e \xB0\xB1\xB2 \x82",
         "Gr\x81\xE1"
         "e \xB0\xB1\xB2 \x82",
         "Grüße ░▒▓ é"},
        {"write: what CP437 lacks", [] { langdoor::write("€ ✓"); }, "? ?", "? ?", "? ?"},
        {"write: NUL and ESC are no text", [] { langdoor::write(std::string("a\0b\x1B[2Jc", 8)); }, "a?b?[2Jc",
         "a?b?[2Jc", "a?b?[2Jc"},
        {"write: invalid UTF-8", [] { langdoor::write("x\xFF\xC3-\xE2\x82y"); },
         "x?"
         "?-?y",
         "x?"
         "?-?y",
         "x?"
         "?-?y"},
        {"write: control bytes that are text", [] { langdoor::write("a\tb\r\n"); }, "a\tb\r\n", "a\tb\r\n", "a\tb\r\n"},
        {"writeLine", [] { langdoor::writeLine("hi"); }, "hi" + lineEnd, "hi\r\n", "hi" + lineEnd},
        {"writeLine: longer than one text", [] { langdoor::writeLine(std::string(300, 'z')); },
         std::string(300, 'z') + lineEnd, std::string(300, 'z') + "\r\n", std::string(300, 'z') + lineEnd},
        {"writeCp437: bytes as they are", [] { langdoor::writeCp437("\x1B[1m\x81\x00!"); }, "\x1B[1m\x81",
         "\x1B[1m\x81", "\x1B[1mü"},
        {"writeCp437 with a NUL", [] { langdoor::writeCp437(std::string("\x81\0!", 3)); }, std::string("\x81\0!", 3),
         std::string("\x81\0!", 3), std::string("ü\0!", 4)},
        {"bell", [] { langdoor::bell(); }, "\a", "\a", "\a"},
        {"setColour: bright on blue", [] { langdoor::setColour(14, 1); }, "\x1B[0;1;33;44m", "", "\x1B[0;1;33;44m"},
        {"setColour: blinking green", [] { langdoor::setColour(16 + 2, 0); }, "\x1B[0;5;32;40m", "", "\x1B[0;5;32;40m"},
        {"moveCursor", [] { langdoor::moveCursor(5, 3); }, "\x1B[3;5H", "", "\x1B[3;5H"},
        {"clearScreen", [] { langdoor::clearScreen(); }, "\x1B[2J\x1B[H", "\f", "\x1B[2J\x1B[H"},
        {"clearToEndOfLine", [] { langdoor::clearToEndOfLine(); }, "\x1B[K", "", "\x1B[K"},
    };
    for (const Case& c : cases) {
        for (const Line line : {Line::ansi, Line::plain, Line::utf8}) {
            SCOPED_TRACE(std::string(c.what) + (line == Line::ansi    ? " (ANSI)"
                                                : line == Line::plain ? " (plain)"
                                                                      : " (UTF-8)"));
            kittest::Node node(line);
            // The marks fence off the call's own bytes from whatever the start and the end of the
            // run send. They are plain ASCII, so they look the same on all three lines.
            const std::function<void()> body = [&c] {
                langdoor::writeCp437(kittest::openMark);
                c.call();
                langdoor::writeCp437(kittest::closeMark);
            };
            const kittest::Outcome outcome = kittest::runKitDoor(node, body);
            EXPECT_EQ(outcome.exitCode, 0);
            const std::string& expected = line == Line::ansi ? c.ansi : line == Line::plain ? c.plain : c.utf8;
            EXPECT_EQ(kittest::between(outcome.heard), expected);
        }
    }
}

TEST(KitOutput, SendFileStopsAtCtrlZAndFollowsTheIoRule) {
    for (const Line line : {Line::ansi, Line::utf8}) {
        kittest::Node node(line);
        node.scratch.write("screen.ans",
                           "\x1B[1;31mA\x81\r\n\x1A"
                           "after");
        // Static, because the body's lambda captures nothing and could not reach an ordinary
        // local.
        static std::string path;
        path = node.scratch.path("screen.ans");
        static int missingResult = -1;
        const kittest::Outcome outcome = kittest::runKitDoor(node, [] {
            langdoor::writeCp437(kittest::openMark);
            langdoor::sendFile(path);
            langdoor::writeCp437(kittest::closeMark);
            // With checking off, the missing file leaves 2 in ioResult and the body goes on. With
            // it on again, the same call ends the run with exit code 2, so that call has to stay
            // last.
            langdoor::setIoChecking(false);
            langdoor::sendFile(path + ".missing");
            missingResult = langdoor::ioResult();
            langdoor::setIoChecking(true);
            langdoor::sendFile(path + ".missing");  // fatal: error 2
        });
        // Neither expected text has "after", which follows the Ctrl-Z (0x1A) in the file. On the
        // UTF-8 line byte 0x81 arrives as ü, while the escape sequence passes unchanged.
        EXPECT_EQ(kittest::between(outcome.heard), line == Line::ansi ? "\x1B[1;31mA\x81\r\n" : "\x1B[1;31mAü\r\n");
        EXPECT_EQ(missingResult, 2);
        EXPECT_EQ(outcome.exitCode, 2);
    }
}

TEST(KitOutput, Cp437ConversionRoundTripsEveryByte) {
    // All 256 values go in, NUL and the control bytes included, so a conversion that stops at a
    // NUL or drops a byte fails the comparison.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const std::string utf8 = langdoor::fromCp437(every);
    EXPECT_EQ(langdoor::toCp437(utf8), every);
    EXPECT_EQ(langdoor::fromCp437("\x81\xE1\xB0"), "üß░");
    // The euro's three bytes make one "?" together, and the lone lead byte 0xC3 at the end makes
    // the second.
    EXPECT_EQ(langdoor::toCp437("\xE2\x82\xAC\xC3"), "??");  // no euro in CP437; a cut sequence
}

TEST(KitOutput, CursorAndColourAsTheScreenHasThem) {
    kittest::Node node(Line::ansi);
    static int seen[4];
    const kittest::Outcome outcome = kittest::runKitDoor(node, [] {
        // The values differ so that a swap would show: column 7, row 4. Blinking is part of the
        // foreground number, so 16 + 11 must come back as 27 and not as 11.
        langdoor::moveCursor(7, 4);
        langdoor::setColour(16 + 11, 5);
        seen[0] = langdoor::cursorColumn();
        seen[1] = langdoor::cursorRow();
        seen[2] = langdoor::foregroundColour();
        seen[3] = langdoor::backgroundColour();
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(seen[0], 7);
    EXPECT_EQ(seen[1], 4);
    EXPECT_EQ(seen[2], 16 + 11);
    EXPECT_EQ(seen[3], 5);
}

}  // namespace
