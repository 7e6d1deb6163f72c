// The bytes a remote caller receives, read from the far end of COM1.
#include <memory>
#include <string>

#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/door_screen.h"
#include "support/machine.h"
#include "terminal/output.h"

using namespace door;

namespace {

// Puts a caller at the far end of COM1 on top of the local screen, so one call can be checked both
// for the bytes sent and for what is drawn.
class RemoteCaller : public support::DoorScreen {
protected:
    // The machine is powered on and the caller attached before the port is opened. The door state
    // names the same speed and port as the driver calls; a baud rate other than 0 makes the caller
    // remote.
    void SetUp() override {
        support::DoorScreen::SetUp();
        support::powerOn();
        caller = std::make_unique<support::Caller>();
        doorState.baudRate = 38400;
        doorState.commPort = 1;
        openPort(1);
        configurePort(38400, 8, 0, 1);
    }
    // Undoes the setup in reverse: the port closes while the caller still exists, and the hardware
    // is reset last.
    void TearDown() override {
        closePort();
        caller.reset();
        pc::resetSerialHardware();
    }

    // Everything the caller got since the last look.
    std::string received() { return caller->take(); }

    // A pointer, so that the caller can be created after power-on and destroyed between closing
    // the port and resetting the hardware.
    std::unique_ptr<support::Caller> caller;
};

struct RemoteCase {
    const char* name;
    bool ansi;
    // A plain function pointer: the lambdas in the table capture nothing and therefore convert to
    // it.
    void (*action)();
    const char* bytes;
};

// SendLineEmpty shows the framing of a line: grey on black, the line end, then the colour in force
// before, here 12 on 0, as 0;1;31;40. A background of 8 has no SGR colour of its own; its top bit
// is the blink bit, hence the 5 in the blinking case.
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
    {"ClearScreen", true, [] { clearScreen(); }, "\x1B[2J\x1B[H"},  // xterm does not home on 2J
    {"ClearScreenWithoutAnsi", false, [] { clearScreen(); }, "\f"},
    {"Numbers", true,
     [] {
         sendNumber(-5);
         sendNumber(0);
         sendNumber(32767);
     },
     "-5032767"},
    {"Bell", true, [] { sendBell(); }, "\a"},
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteBytes : public RemoteCaller, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteBytes, ReachTheCaller) {
    const RemoteCase& c = GetParam();
    setColor(12, 0);  // a colour in force before the call
    // Throws away the bytes of the setColor above, so that only the action's own output is
    // compared. ANSI is switched afterwards because setColor sends nothing without it.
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
    EXPECT_EQ(support::screenText(1, 1, 7), "green \xFE");
    // Bright 0x08 plus green 0x02. The local screen interprets the sequences that the caller
    // receives unchanged.
    EXPECT_EQ(support::cellAttribute(1, 1), 0x0A);
}

TEST_F(RemoteCaller, RemoteBellDoesNotBeepLocally) {
    uint32_t bells = pc::bellCount();
    sendBell();
    EXPECT_EQ(received(), "\a");
    EXPECT_EQ(pc::bellCount(), bells);
}

// Baud rate 0 marks a local caller. The port stays open and the caller attached, so a stray byte
// would be noticed.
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
