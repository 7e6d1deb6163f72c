// The LANGDOOR_COMn setting as text: every kind of value, its parts, and the malformed
// ones with the reason the sysop is told.
#include <gtest/gtest.h>

#include <string>

#include "platform/wiring.h"

namespace {

using pc::wiring::Kind;

struct Valid {
    const char* setting;
    Kind kind;
    bool telnet;
    int descriptor;
    const char* host;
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
        char error[160] = "untouched";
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

TEST(Wiring, MalformedValuesAndWhatTheSysopIsTold) {
    const std::string notALine =
        "not a line (none, stdio, fd:N, tcp:HOST:PORT, listen:PORT, pty or a device path)";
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
        {"stdio,", notALine},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        pc::wiring::Wiring w;
        w.kind = Kind::pty;
        char error[160] = "";
        EXPECT_FALSE(pc::wiring::parse(c.setting, w, error, sizeof error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(w.kind, Kind::none) << "a malformed value describes no wiring";
    }
}

}  // namespace
