// The bytes a remote caller receives, read from the far end of COM1.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/ports.h"
#include "platform/serial_wiring.h"
#include "serial/uart_driver.h"
#include "terminal/door_window.h"
#include "terminal/output.h"

namespace {

class RemoteCaller : public DoorWindow {
protected:
    void SetUp() override {
        DoorWindow::SetUp();
        pc::resetSerialHardware();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
        pc::wireComToDescriptor(1, line[0]);
        pc::setCarrier(1, true);
        pc::setClearToSend(1, true);
        doorState.baudRate = 38400;
        doorState.commPort = 1;
        openPort(1);
        configurePort(38400, 8, 0, 1);
    }
    void TearDown() override {
        closePort();
        pc::resetSerialHardware();
        ::close(line[1]);
    }

    // Everything the caller gets up to a marker byte sent after it, so that "nothing
    // was sent" is seen without waiting for a time-out.
    std::string received() {
        uint8_t marker = '#';
        writePortByte(marker);
        std::string bytes;
        for (int waited = 0; waited < 2000; ++waited) {
            pc::inPort(0x3FD);  // an instruction boundary: the UART hands its bytes to the line
            pollfd ready{line[1], POLLIN, 0};
            if (::poll(&ready, 1, 1) <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(line[1], chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
            if (!bytes.empty() && bytes.back() == '#') {
                bytes.pop_back();
                return bytes;
            }
        }
        ADD_FAILURE() << "marker not received; got " << bytes.size() << " bytes";
        return bytes;
    }

    int line[2] = {-1, -1};
};

struct RemoteCase {
    const char* name;
    bool ansi;
    void (*action)();
    const char* bytes;
};

const RemoteCase remoteCases[] = {
    {"SendLineEmpty", true, [] { sendLine(""); }, "\x1B[0;37;40m\r\n\x1B[0;1;31;40m"},
    {"SendLineWithoutAnsi", false, [] { sendLine("Hi"); }, "Hi\r\n"},
    {"SetColorWithoutAnsi", false, [] { setColor(14, 0); }, ""},
    {"SetColorYellow", true, [] { setColor(14, 0); }, "\x1B[0;1;33;40m"},
    {"SetColorBlinkingBackground", true, [] { setColor(12, 8); }, "\x1B[0;5;1;31;40m"},
    {"MoveCursor", true, [] { moveCursor(42, 5); }, "\x1B[5;42H"},
    {"MoveCursorColumnZero", true, [] { moveCursor(0, 1); }, "\x1B[1;0H"},
    {"MoveCursorNegative", true, [] { moveCursor(-3, 2); }, "\x1B[2;-3H"},
    {"MoveCursorWithoutAnsi", false, [] { moveCursor(42, 5); }, ""},
    {"ClearScreen", true, [] { clearScreen(); }, "\x1B[2J"},
    {"ClearScreenWithoutAnsi", false, [] { clearScreen(); }, "\f"},
    {"Numbers", true, [] {
         sendNumber(-5);
         sendNumber(0);
         sendNumber(32767);
     }, "-5032767"},
    {"Bell", true, [] { sendBell(); }, "\a"},
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteBytes : public RemoteCaller, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteBytes, ReachTheCaller) {
    const RemoteCase& c = GetParam();
    setColor(12, 0);  // a colour in force before the call
    received();
    doorState.ansiEnabled = c.ansi;
    c.action();
    EXPECT_EQ(received(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Output, RemoteBytes, ::testing::ValuesIn(remoteCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(RemoteCaller, TextIsDrawnLocallyAndSentAsIs) {
    sendText("\x1B[1;32mgreen\x1B[0m \xFE");
    EXPECT_EQ(received(), "\x1B[1;32mgreen\x1B[0m \xFE");
    EXPECT_EQ(rowText(1, 1, 7), "green \xFE");
    EXPECT_EQ(cellAttr(1, 1), 0x0A);
}

TEST_F(RemoteCaller, RemoteBellDoesNotBeepLocally) {
    uint32_t bells = pc::bellCount();
    sendBell();
    EXPECT_EQ(received(), "\a");
    EXPECT_EQ(pc::bellCount(), bells);
}

TEST_F(RemoteCaller, LocalCallerSendsNothing) {
    doorState.baudRate = 0;
    setColor(14, 1);
    sendLine("local");
    moveCursor(3, 3);
    clearScreen();
    sendBell();
    sendNumber(7);
    EXPECT_EQ(received(), "");
}

}  // namespace
