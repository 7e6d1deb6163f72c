// The LANGDOOR_COMn setting as text: every kind of value, its parts, and the malformed
// ones with the reason the sysop is told.
#include <gtest/gtest.h>

#include <string>

#include "host/wiring.h"

namespace {

using pc::wiring::Kind;

// Each row pairs a setting with the complete result expected from it, so fields that a kind has no
// use for are compared too: -1 for the descriptor, 0 for the port, empty text for host and path.
// The rows are filled by position, so a new field belongs at the end or every row must change.
struct Valid {
    const char* setting;
    Kind kind;
    bool telnet;
    // -1 stands for no descriptor, because 0 is a valid one: "fd:0" must give 0.
    int descriptor;
    // Brackets are stripped: "tcp:[::1]:2323,telnet" gives ::1 here and 2323 as the port. A listen
    // value with only a port gives 127.0.0.1.
    const char* host;
    // 0 is accepted for listen, while the malformed table expects tcp to refuse it.
    uint16_t port;
    const char* path;
};

TEST(Wiring, EveryKindOfValue) {
    const Valid cases[] = {
        {"none", Kind::none, false, -1, "", 0, ""},
        {"stdio", Kind::stdio, false, -1, "", 0, ""},
        {"stdio,telnet", Kind::stdio, true, -1, "", 0, ""},
        {"fd:0", Kind::descriptor, false, 0, "", 0, ""},
        {"fd:65535,telnet", Kind::descriptor, true, 65535, "", 0, ""},
        {"tcp:bbs.example:23", Kind::tcp, false, -1, "bbs.example", 23, ""},
        {"tcp:[::1]:2323,telnet", Kind::tcp, true, -1, "::1", 2323, ""},
        {"tcp:10.0.0.1:65535", Kind::tcp, false, -1, "10.0.0.1", 65535, ""},
        {"listen:0", Kind::listen, false, -1, "127.0.0.1", 0, ""},
        {"listen:2323,telnet", Kind::listen, true, -1, "127.0.0.1", 2323, ""},
        {"listen:0.0.0.0:23", Kind::listen, false, -1, "0.0.0.0", 23, ""},
        {"listen:[::1]:23", Kind::listen, false, -1, "::1", 23, ""},
        {"pty", Kind::pty, false, -1, "", 0, ""},
        {"/dev/ttyS0", Kind::device, false, -1, "", 0, "/dev/ttyS0"},
        {"/dev/pts/7", Kind::device, false, -1, "", 0, "/dev/pts/7"},
    };
    for (const Valid& c : cases) {
        SCOPED_TRACE(c.setting);
        pc::wiring::Wiring w;
        // Filled beforehand so that the empty text expected below shows that a successful parse
        // clears the buffer.
        char error[160] = "untouched";
        // A refused row ends the whole test here, since the fields of a failed parse are not worth
        // comparing; the reason is printed with it.
        ASSERT_TRUE(pc::wiring::parse(c.setting, w, error, sizeof error)) << error;
        EXPECT_STREQ(error, "");
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.telnet, c.telnet);
        EXPECT_EQ(w.descriptor, c.descriptor);
        EXPECT_STREQ(w.host, c.host);
        EXPECT_EQ(w.port, c.port);
        EXPECT_STREQ(w.path, c.path);
    }
}

// The first two rows swap telnet and irq=5 and expect the same result, which is what shows that
// order does not matter.
TEST(Wiring, OptionsFollowTheValueInAnyOrder) {
    const struct {
        const char* setting;
        Kind kind;
        bool telnet, utf8;
        // 0 means that no IRQ was given; it cannot be confused with a setting, as irq=0 is itself
        // refused.
        uint8_t irq;
        // Rows may leave this out, and only the utf8=auto ones set it. They expect utf8 to stay
        // false, so the two flags are not set together.
        bool utf8Auto = false;
    } cases[] = {
        {"listen:2323,telnet,irq=5", Kind::listen, true, false, 5},
        {"listen:2323,irq=5,telnet", Kind::listen, true, false, 5},
        {"tcp:[::1]:23,utf8,telnet", Kind::tcp, true, true, 0},
        {"stdio,utf8", Kind::stdio, false, true, 0},
        {"pty,utf8,irq=15", Kind::pty, false, true, 15},
        {"/dev/ttyUSB0,irq=2", Kind::device, false, false, 2},
        {"none,irq=7", Kind::none, false, false, 7},
        {"listen:2323,utf8=auto,telnet", Kind::listen, true, false, 0, true},
        {"/dev/ttyS1,utf8=auto", Kind::device, false, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        pc::wiring::Wiring w;
        char error[160] = "untouched";
        ASSERT_TRUE(pc::wiring::parse(c.setting, w, error, sizeof error)) << error;
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.telnet, c.telnet);
        EXPECT_EQ(w.utf8, c.utf8);
        EXPECT_EQ(w.utf8Auto, c.utf8Auto);
        EXPECT_EQ(w.irq, c.irq);
    }
}

// Option errors quote the offending piece with its leading comma: "listen:23,telnet,,utf8" is
// refused at the empty option, quoted as a lone comma, and "listen:23,irq=5,irq=7" at the second
// irq.
TEST(Wiring, MalformedValuesAndWhatTheSysopIsTold) {
    // The texts are matched in full, so a changed message in the parser needs the same change
    // here.
    const std::string notALine = "not a line (none, stdio, fd:N, tcp:HOST:PORT, listen:PORT, pty or a device path)";
    const std::string descriptor = "expected fd:N with a descriptor number";
    const std::string tcp = "expected tcp:HOST:PORT";
    const std::string telnetOnly = ",telnet goes only with stdio, fd:N, tcp: or listen:";
    const struct {
        const char* setting;
        std::string error;
    } cases[] = {
        {"", notALine},
        {"bogus", notALine},
        {"NONE", notALine},
        {"stdio,", "\",\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)"},
        {"none ", notALine},
        {",telnet", notALine},
        {"fd:", descriptor},
        {"fd:x", descriptor},
        {"fd:3x", descriptor},
        {"fd:-1", descriptor},
        {"fd:65536", descriptor},
        {"tcp:", tcp},
        {"tcp:127.0.0.1", tcp},
        {"tcp::23", tcp},
        {"tcp:[]:23", tcp},
        {"tcp:127.0.0.1:", tcp},
        {"tcp:127.0.0.1:0", tcp},
        {"tcp:127.0.0.1:70000", tcp},
        {"tcp:127.0.0.1:23x", tcp},
        {"listen:", "\"\" is not a port number"},
        {"listen:port", "\"port\" is not a port number"},
        {"listen:65536", "\"65536\" is not a port number"},
        {"listen:127.0.0.1:", "\"\" is not a port number"},
        {"listen::23", "expected listen:PORT or listen:HOST:PORT"},
        {"none,telnet", telnetOnly},
        {"pty,telnet", telnetOnly},
        {"/dev/ttyS0,telnet", telnetOnly},
        {"stdio,bogus", "\",bogus\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)"},
        {"listen:23,telnet,,utf8", "\",\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)"},
        {"listen:23,telnet,telnet", "\",telnet\" is given twice"},
        {"listen:23,irq=5,irq=7", "\",irq=7\" is given twice"},
        {"stdio,utf8,utf8=auto", "\",utf8=auto\" is given twice"},  // one way of UTF-8 or the other
        {"stdio,utf8=on", "\",utf8=on\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)"},
        {"listen:23,irq=0", "irq=0 is no IRQ from 2 to 15"},
        {"listen:23,irq=1", "irq=1 is no IRQ from 2 to 15"},
        {"listen:23,irq=16", "irq=16 is no IRQ from 2 to 15"},
        {"listen:23,irq=x", "irq=x is no IRQ from 2 to 15"},
        {"listen:23,irq=", "irq= is no IRQ from 2 to 15"},
        {"listen:23,irq=+5", "irq=+5 is no IRQ from 2 to 15"},
        {"listen:23,irq=5x", "irq=5x is no IRQ from 2 to 15"},
        {"listen:23,IRQ=5", "\",IRQ=5\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        pc::wiring::Wiring w;
        // Starts as something other than none, so the last check can pass only if the failed parse
        // resets the kind.
        w.kind = Kind::pty;
        char error[160] = "";
        // Not fatal, so the message and the kind are still checked and the remaining rows still
        // run.
        EXPECT_FALSE(pc::wiring::parse(c.setting, w, error, sizeof error));
        // The std::string side makes this compare the text and not two addresses.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(w.kind, Kind::none) << "a malformed value describes no wiring";
    }
}

}  // namespace
