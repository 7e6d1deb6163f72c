// The host side of the COM ports: the LANGDOOR_COMn settings, carrier following the
// line, telnet on a listening socket, TCP, pipes as stdio, a serial device's termios,
// terminals in raw mode and back, and a pseudo-terminal driven by a real program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/console.h"
#include "pc/interrupts.h"
#include "dos/program.h"
#include "pc/machine.h"
#include "pc/serial_wiring_machine.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"
#include "pc/uart_registers.h"
#include "support/machine.h"

extern char** environ;

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t RBR = com1 + pc::uart::regData, THR = com1 + pc::uart::regData,
                   LCR = com1 + pc::uart::regLineControl, MCR = com1 + pc::uart::regModemControl,
                   LSR = com1 + pc::uart::regLineStatus, MSR = com1 + pc::uart::regModemStatus;

bool carrier() { return (pc::inPort(MSR) & 0x80) != 0; }

// The UART as a polled driver leaves it: RTS on (the modem sends), FIFO on.
void openPolled() {
    pc::outPort(MCR, 0x0B);
    pc::outPort(0x3FA, 0xC1);
}

// Bytes from the caller, read from RBR while data is ready, until count came.
std::string receive(size_t count, int milliseconds = 3000) {
    std::string s;
    support::runLinesUntil(
        [&] {
            while ((pc::inPort(LSR) & 0x01) != 0) s += static_cast<char>(pc::inPort(RBR));
            return s.size() >= count;
        },
        milliseconds);
    return s;
}

void transmit(const std::string& bytes) {
    for (char b : bytes) {
        support::runLinesUntil([] { return (pc::inPort(LSR) & 0x20) != 0; });
        pc::outPort(THR, static_cast<uint8_t>(b));
    }
    pc::pollSerialLines();
}

std::string readFrom(int fd, size_t count, int milliseconds = 3000) {
    std::string s;
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    char buffer[4096];
    while (s.size() < count && Clock::now() < deadline) {
        pc::pollSerialLines();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        s.append(buffer, static_cast<size_t>(n));
    }
    return s;
}

struct LinesTest : ::testing::Test {
    // What a new process finds: an earlier test's run may leave the console's window or
    // cursor where these tests' messages would not show.
    void SetUp() override { support::powerOn(); }
    void TearDown() override { pc::resetSerialHardware(); }
};

int listeningSocket(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return -1;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

int connectTo(const std::string& hostPort) {
    uint16_t port = static_cast<uint16_t>(std::atoi(hostPort.substr(hostPort.rfind(':') + 1).c_str()));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(LinesTest, SettingsThatCannotBeWiredLeaveNoModem) {
    uint16_t closedPort = 0;
    int probe = listeningSocket(closedPort);
    close(probe);  // nobody listens there now
    const std::string bad[] = {"bogus",
                               "fd:",
                               "fd:x",
                               "fd:4000",
                               "tcp:127.0.0.1",
                               "tcp:127.0.0.1:0",
                               "tcp:127.0.0.1:70000",
                               "tcp:127.0.0.1:" + std::to_string(closedPort),
                               "tcp:no_such_host!:23",  // no host name: refused before any resolver is asked
                               "listen:port",
                               "listen:127.0.0.1:",
                               "pty,telnet",
                               "/no/such/device"};
    for (const std::string& setting : bad) {
        SCOPED_TRACE(setting);
        EXPECT_FALSE(pc::wireComToSetting(1, setting.c_str()));
        EXPECT_EQ(pc::inPort(MSR) & 0xB0, 0x10) << "no modem: clear to send, no carrier";
    }
    EXPECT_TRUE(pc::wireComToSetting(1, "none"));
    EXPECT_TRUE(pc::wireComToSetting(1, "listen:0"));
    EXPECT_EQ(std::string(pc::comLineName(1)).rfind("127.0.0.1:", 0), 0u) << pc::comLineName(1);
    EXPECT_TRUE(pc::wireComToSetting(2, "pty"));
    EXPECT_EQ(std::string(pc::comLineName(2)).rfind("/dev/pts/", 0), 0u) << pc::comLineName(2);
    EXPECT_FALSE(carrier()) << "no caller yet";
}

// The console's characters, row after row: what the machine told the sysop there.
std::string shownOnConsole() {
    const uint8_t* screen = pc::videoMemory(pc::colorSegment);
    std::string shown;
    for (uint16_t i = 0; i < pc::videoBytes; i += 2) shown += static_cast<char>(screen[i]);
    return shown;
}

size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST_F(LinesTest, ABadSettingIsToldOnTheConsoleAtStart) {
    setenv("LANGDOOR_COM2", "nonsense", 1);
    pc::machine::startLines();
    unsetenv("LANGDOOR_COM2");
    EXPECT_NE(shownOnConsole().find("COM2: LANGDOOR_COM2=nonsense"), std::string::npos);
    EXPECT_EQ(pc::inPort(0x2FE) & 0xB0, 0x10);
}

// Each port on a socketpair of its own, with the options given; the test keeps the
// other ends.
struct WiredPorts {
    std::vector<int> ends;
    explicit WiredPorts(const std::vector<std::pair<int, std::string>>& ports) {
        for (const auto& [com, options] : ports) {
            int pair[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            ends.push_back(pair[0]);
            ends.push_back(pair[1]);
            setenv(("LANGDOOR_COM" + std::to_string(com)).c_str(), ("fd:" + std::to_string(pair[0]) + options).c_str(),
                   1);
        }
    }
    ~WiredPorts() {
        pc::resetSerialHardware();
        for (const char* line : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"}) unsetenv(line);
        for (int fd : ends) close(fd);
    }
};

bool carrierOn(int com) {
    constexpr uint16_t modemStatus[] = {0x3FE, 0x2FE, 0x3EE, 0x2EE};
    return (pc::inPort(modemStatus[com - 1]) & 0x80) != 0;
}

TEST_F(LinesTest, AJumperOntoALineAnotherWiredPortUsesIsRefused) {
    const struct {
        std::vector<std::pair<int, std::string>> ports;
        int refused;  // 0: every port wired
        std::string told;
    } cases[] = {
        {{{1, ""}, {3, ""}}, 0, ""},  // the standard lines are shared, as on every PC
        {{{1, ",irq=5"}, {2, ",irq=7"}}, 0, ""},
        {{{1, ""}, {3, ",irq=4"}}, 3, ",irq=4: IRQ 4 is COM1's already; the door cannot start"},
        {{{1, ",irq=3"}, {2, ""}}, 1, ",irq=3: IRQ 3 is COM2's already; the door cannot start"},
        {{{2, ",irq=5"}, {4, ",telnet,irq=5"}}, 4, ",telnet,irq=5: IRQ 5 is COM2's already; the door cannot start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "refused COM" << c.refused);
        WiredPorts wired(c.ports);
        pc::clearWindow();
        pc::machine::startLines();
        for (const auto& [com, options] : c.ports) EXPECT_EQ(carrierOn(com), com != c.refused) << "COM" << com;
        std::string shown = shownOnConsole();
        if (c.refused != 0) {
            std::string prefix =
                "COM" + std::to_string(c.refused) + ": LANGDOOR_COM" + std::to_string(c.refused) + "=fd:";
            EXPECT_EQ(occurrences(shown, c.told), 1u) << shown;
            EXPECT_NE(shown.find(prefix), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.find("cannot start"), std::string::npos) << shown;
        }
    }
}

// As the door's driver opens its port for a non-standard IRQ: its handler on the
// vector, DTR, RTS and OUT2, the receive interrupt, then the line unmasked.
void openForIrq(uint8_t irq) {
    pc::setInterruptVector(static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8), [] {});
    pc::outPort(MCR, 0x0B);
    pc::outPort(0x3F9, 0x01);
    uint16_t mask = irq < 8 ? 0x21 : 0xA1;
    pc::outPort(mask, static_cast<uint8_t>(pc::inPort(mask) & ~(1u << (irq % 8))));
}

void closeForIrq(uint8_t irq) {
    uint16_t mask = irq < 8 ? 0x21 : 0xA1;
    pc::outPort(mask, static_cast<uint8_t>(pc::inPort(mask) | (1u << (irq % 8))));
    pc::outPort(MCR, 0x03);
}

TEST_F(LinesTest, AProgramListeningOnAnotherIrqIsToldOnceWhichJumperToSet) {
    const std::string hint =
        "COM1: the program listens on IRQ 5, but the port raises IRQ 4; add ,irq=5 to LANGDOOR_COM1";
    const struct {
        const char* options;
        uint8_t programIrq;
        size_t told;
    } cases[] = {{"", 5, 1}, {",irq=5", 5, 0}, {"", 4, 0}, {",irq=10", 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " IRQ " << int(c.programIrq));
        WiredPorts wired({{1, c.options}});
        pc::machine::startLines();
        pc::clearWindow();
        // Opened, closed and opened again: told once.
        openForIrq(c.programIrq);
        closeForIrq(c.programIrq);
        openForIrq(c.programIrq);
        EXPECT_EQ(occurrences(shownOnConsole(), hint), c.told);
        EXPECT_EQ(occurrences(shownOnConsole(), "add ,irq="), c.told);
    }
}

TEST_F(LinesTest, ListeningTelnetLine) {
    ASSERT_TRUE(pc::wireComToSetting(1, "listen:0,telnet"));
    openPolled();
    int caller = connectTo(pc::comLineName(1));
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(support::runLinesUntil(carrier));
    EXPECT_EQ(readFrom(caller, 12), "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x01\xFF\xFB\x03"s);

    std::string fromCaller = "\xFF\xFD\x01\xFF\xFD\x18hi\r\0\xFF\xFFok\r\n"s;
    ASSERT_EQ(write(caller, fromCaller.data(), fromCaller.size()), static_cast<ssize_t>(fromCaller.size()));
    EXPECT_EQ(receive(7), "hi\r\xFFok\r");
    transmit(
        "a\xFF"
        "b");
    EXPECT_EQ(readFrom(caller, 6),
              "\xFF\xFC\x18"
              "a\xFF\xFF"
              "b")
        << "the refusal, then FFh doubled";

    close(caller);
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
}

TEST_F(LinesTest, TcpLineToAListeningBbs) {
    uint16_t port = 0;
    int bbs = listeningSocket(port);
    ASSERT_GE(bbs, 0);
    ASSERT_TRUE(pc::wireComToSetting(1, ("tcp:127.0.0.1:" + std::to_string(port)).c_str()));
    int door = accept(bbs, nullptr, nullptr);
    close(bbs);
    ASSERT_GE(door, 0);
    openPolled();
    EXPECT_TRUE(carrier());
    ASSERT_EQ(write(door, "\xFFhello", 6), 6);
    EXPECT_EQ(receive(6), "\xFFhello") << "no telnet unless asked";
    transmit("world");
    EXPECT_EQ(readFrom(door, 5), "world");
    shutdown(door, SHUT_WR);
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
    close(door);
}

TEST_F(LinesTest, PipesAsStdioCarrierFollowsInputAndOutput) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pc::wireComToDescriptors(1, in[0], out[1]);
    openPolled();
    EXPECT_TRUE(carrier());
    ASSERT_EQ(write(in[1], "abc", 3), 3);
    close(in[1]);  // end of input, after the bytes
    EXPECT_EQ(receive(3), "abc");
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
    transmit("still written");
    EXPECT_EQ(readFrom(out[0], 13), "still written") << "output goes on while the reader takes it";

    // The reader leaves: a broken write, not a SIGPIPE.
    int in2[2], out2[2];
    ASSERT_EQ(pipe(in2), 0);
    ASSERT_EQ(pipe(out2), 0);
    pc::wireComToDescriptors(1, in2[0], out2[1]);
    EXPECT_TRUE(carrier());
    close(out2[0]);
    transmit("lost");
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
    EXPECT_EQ(pc::inPort(LSR) & 0x60, 0x60) << "a dead line takes output without holding THRE";
    close(in2[1]);
    close(out[0]);
}

struct Pty {
    int master = -1;
    std::string slavePath;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
};

TEST_F(LinesTest, SerialDeviceTakesSpeedAndFormatFromTheUart) {
    Pty pty;
    ASSERT_TRUE(pc::wireComToSetting(1, pty.slavePath.c_str()));
    // A pty keeps its own character size and parity enable (always 8, none); speed,
    // stop bits and the odd-parity choice show what the UART's registers asked for.
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t odd, stop;
    } cases[] = {
        {12, 0x1A, B9600, 0, 0},           {48, 0x03, B2400, 0, 0}, {1, 0x0F, B115200, PARODD, CSTOPB},
        {3, 0x0C, B38400, PARODD, CSTOPB}, {384, 0x00, B300, 0, 0},
    };
    int observer = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(observer, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "divisor " << c.divisor << " LCR " << int(c.lcr));
        pc::outPort(LCR, 0x80);
        pc::outPort(0x3F8, static_cast<uint8_t>(c.divisor & 0xFF));
        pc::outPort(0x3F9, static_cast<uint8_t>(c.divisor >> 8));
        pc::outPort(LCR, c.lcr);
        termios t{};
        ASSERT_EQ(tcgetattr(observer, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & PARODD, c.odd);
        EXPECT_EQ(t.c_cflag & CSTOPB, c.stop);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw";
    }
    close(observer);
    openPolled();
    ASSERT_EQ(write(pty.master, "dev", 3), 3);
    EXPECT_EQ(receive(3), "dev");
    transmit("ice");
    EXPECT_EQ(readFrom(pty.master, 3), "ice");
    EXPECT_TRUE(carrier());
    close(pty.master);
    pty.master = -1;
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
}

TEST_F(LinesTest, ATerminalLineIsRawWhileWiredAndGivenBack) {
    Pty pty;
    int slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios before{};
    tcgetattr(slave, &before);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_TRUE(pc::wireComToSetting(1, ("fd:" + std::to_string(slave)).c_str()));
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // The line reads through a description of its own: the one it shares with the BBS
    // stays blocking, even if the door is killed before it can give it back.
    EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    openPolled();
    ASSERT_EQ(write(pty.master, "hi", 2), 2);
    EXPECT_EQ(receive(2), "hi");
    // A program run meanwhile gets the terminal in its own modes, then the line again.
    pc::machine::suspendHost();
    termios child{};
    tcgetattr(slave, &child);
    EXPECT_EQ(child.c_lflag, before.c_lflag);
    EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    pc::machine::resumeHost();
    tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    pc::resetSerialHardware();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0) << "an inherited descriptor stays open";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(slave);
}

TEST_F(LinesTest, PseudoTerminalWithARealProgram) {
    ASSERT_TRUE(pc::wireComToSetting(1, "pty"));
    openPolled();
    EXPECT_FALSE(carrier());

    // socat carries its standard input to the pty and the pty to its standard output.
    int toSocat[2], fromSocat[2];
    ASSERT_EQ(pipe(toSocat), 0);
    ASSERT_EQ(pipe(fromSocat), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toSocat[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromSocat[1], 1);
    std::string device = "FILE:"s + pc::comLineName(1) + ",raw,echo=0";
    char* args[] = {const_cast<char*>("socat"), const_cast<char*>("-"), device.data(), nullptr};
    pid_t socat = 0;
    ASSERT_EQ(posix_spawnp(&socat, "socat", &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toSocat[0]);
    close(fromSocat[1]);

    EXPECT_TRUE(support::runLinesUntil(carrier, 5000)) << "carrier comes when the program opens the pty";
    ASSERT_EQ(write(toSocat[1], "ping", 4), 4);
    EXPECT_EQ(receive(4, 5000), "ping");
    transmit("pong");
    EXPECT_EQ(readFrom(fromSocat[0], 4, 5000), "pong");

    kill(socat, SIGTERM);
    int status = 0;
    waitpid(socat, &status, 0);
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }, 5000)) << "and goes when it leaves";
    close(toSocat[1]);
    close(fromSocat[0]);
}

// The caller on the door's standard input and output, which are a terminal: the console
// stays off it (it carries the caller), and the line has the caller. With no line on it,
// the same terminal is the sysop's screen. Run in a child whose standard input and
// output are the slave of a pty the test holds.
TEST(StdioLine, TheConsoleStaysOffATerminalThatCarriesTheCaller) {
    struct Case {
        const char* com1;
        bool carriesCaller;
    } cases[] = {{"stdio", true}, {"fd:0", true}, {"none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com1);
        // The child starts with the hardware as it is here: a UART left in loopback by an
        // earlier test would keep the caller's bytes from the line.
        support::powerOn();
        Pty pty;
        int slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            close(slave);
            close(pty.master);
            setenv("LANGDOOR_COM1", c.com1, 1);
            unsetenv("LANGDOOR_CONSOLE");
            static bool carriesCaller;
            carriesCaller = c.carriesCaller;
            char name[] = "langdoor";
            char* argv[] = {name, nullptr};
            _exit(pc::runProgram(1, argv, [] {
                if (pc::consoleIsHeadless() != carriesCaller) _exit(2);
                if (!carriesCaller) return;
                openPolled();
                transmit("ping");
                if (receive(4, 10000) != "pong") _exit(3);
            }));
        }
        close(slave);
        if (c.carriesCaller) {
            EXPECT_EQ(readFrom(pty.master, 4, 10000), "ping");
            ASSERT_EQ(write(pty.master, "pong", 4), 4);
        }
        // Whatever else the child writes (the sysop's screen) is taken until it ends.
        std::string rest;
        int status = 0;
        for (;;) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || (p.revents & POLLIN) == 0) break;
            char buffer[4096];
            ssize_t n = read(pty.master, buffer, sizeof buffer);
            if (n <= 0) break;
            rest.append(buffer, static_cast<size_t>(n));
        }
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(rest.find("\x1b[2J") != std::string::npos, !c.carriesCaller) << "the screen drawn on the terminal";
    }
}

bool ipv6LoopbackAvailable() {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST_F(LinesTest, ListeningOnIpv6Loopback) {
    if (!ipv6LoopbackAvailable()) GTEST_SKIP() << "this host has no IPv6 loopback";
    ASSERT_TRUE(pc::wireComToSetting(1, "listen:[::1]:0"));
    const std::string name = pc::comLineName(1);
    ASSERT_EQ(name.rfind("[::1]:", 0), 0u) << name;
    openPolled();
    EXPECT_FALSE(carrier());
    int caller = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(caller, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<uint16_t>(std::atoi(name.substr(name.rfind(':') + 1).c_str())));
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(support::runLinesUntil(carrier));
    ASSERT_EQ(write(caller, "six", 3), 3);
    EXPECT_EQ(receive(3), "six");
    transmit("v6");
    EXPECT_EQ(readFrom(caller, 2), "v6");
    close(caller);
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
}

// A caller that stops reading while it goes on negotiating: every answer still reaches
// it, after the output that was waiting, once it reads again.
TEST_F(LinesTest, TelnetAnswersWaitBehindAFullOutputBuffer) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int door = ends[0], caller = ends[1];
    int small = 4096;
    ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(pc::wireComToSetting(1, ("fd:" + std::to_string(door) + ",telnet").c_str()));
    openPolled();
    ASSERT_TRUE(carrier());
    // Output until the line holds THRE clear: socket buffers and the batch are full.
    std::string sent;
    while (sent.size() < (1u << 22)) {
        if ((pc::inPort(LSR) & 0x20) == 0 && !support::runLinesUntil([] { return (pc::inPort(LSR) & 0x20) != 0; }, 50))
            break;
        char b = static_cast<char>('a' + sent.size() % 26);
        pc::outPort(THR, static_cast<uint8_t>(b));
        sent += b;
    }
    ASSERT_EQ(pc::inPort(LSR) & 0x20, 0) << "THRE never stayed clear";
    // 200 requests of an option the door refuses: 600 bytes of answers to come.
    std::string requests;
    for (int i = 0; i < 200; ++i) requests += "\xFF\xFD\x18"s;
    ASSERT_EQ(write(caller, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    for (int i = 0; i < 100; ++i) pc::pollSerialLines();

    const std::string opening = "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x01\xFF\xFB\x03"s;
    std::string answers;
    for (int i = 0; i < 200; ++i) answers += "\xFF\xFC\x18"s;
    const std::string expected = opening + sent + answers;
    std::string got = readFrom(caller, expected.size(), 10000);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the output, then every answer, in order";
    pc::wireComToNothing(1);
    close(caller);
    close(door);
}

// A UTF-8 caller behind telnet: the door's PC characters arrive as UTF-8, and what the
// caller types comes in as PC bytes, telnet commands and doubled FFh taken out first,
// a sequence split across writes put together.
TEST_F(LinesTest, AUtf8LineConvertsBothWaysAboveTelnet) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int door = ends[0], caller = ends[1];
    ASSERT_TRUE(pc::wireComToSetting(1, ("fd:" + std::to_string(door) + ",telnet,utf8").c_str()));
    openPolled();
    transmit(
        "Fran\x87"
        "ais \xC9\xCD\xBB\xFF\r\n");
    const std::string opening = "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x01\xFF\xFB\x03"s;
    const std::string shown =
        "Fran\xC3\xA7"
        "ais \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0\r\n";
    EXPECT_EQ(readFrom(caller, opening.size() + shown.size()), opening + shown);

    for (const std::string& piece : {"\xC3"s, "\xFF\xF1\xA9"s, "\xFF\xFF"s, "\xE2\x95"s, "\x90\r\x00"s}) {
        ASSERT_EQ(write(caller, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        for (int i = 0; i < 10; ++i) pc::pollSerialLines();
    }
    EXPECT_EQ(receive(4), "\x82?\xCD\r") << "e-acute (an IAC NOP inside it), FFh as data, a double line, CR NUL";
    // A character cut short by the hang-up arrives as "?", then the carrier goes.
    ASSERT_EQ(write(caller, "ok\xE2\x95", 4), 4);
    close(caller);
    EXPECT_EQ(receive(3), "ok?");
    EXPECT_TRUE(support::runLinesUntil([] { return !carrier(); }));
    pc::wireComToNothing(1);
    close(door);
}

// A real serial device's modem lines (CTS, DSR, RI, DCD into MSR; DTR and RTS from MCR)
// cannot be shown by a pty, which refuses the modem-line calls; they are checked by
// hand with a loopback plug on a real port (see the closing note of this change):
//   LANGDOOR_COM1=/dev/ttyUSB0 with DTR wired to DSR and DCD, RTS to CTS; the door's
//   carrier follows DTR, and CTS follows RTS.

}  // namespace
