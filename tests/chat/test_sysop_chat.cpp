// Sysop chat driven key by key on the local console: the split panes' word wrap, line
// ends and scrolling, and both screens put back at the end; line mode's word wrap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "chat/sysop_chat.h"
#include "chat/sysop_chat_internal.h"
#include "base/door_state.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/enter_forms.h"
#include "support/machine.h"
#include "terminal/output.h"

using namespace door;

namespace {

uint8_t capturedScreen[4000];
uint8_t capturedColumn = 0;
uint8_t capturedRow = 0;
bool capturedInChat = true;
uint8_t screenBeforeChat[4000];

const uint8_t* liveScreen() { return pc::videoMemory(pc::colorSegment); }

std::string rowOf(const uint8_t* screen, int row, int from = 1, int to = 80) {
    std::string text;
    for (int column = from; column <= to; ++column)
        text += static_cast<char>(screen[((row - 1) * 80 + column - 1) * 2]);
    return text;
}

uint8_t attributeOf(const uint8_t* screen, int column, int row) {
    return screen[((row - 1) * 80 + column - 1) * 2 + 1];
}

void captureScreen() {
    std::memcpy(capturedScreen, liveScreen(), sizeof capturedScreen);
    capturedColumn = pc::whereX();
    capturedRow = pc::whereY();
    capturedInChat = doorState.inChat;
}

// A local logon with the door's window laid out as start-up leaves it; the end
// handler keeps the screen as it was when the door ended.
void freshDoor() {
    support::freshDoor();
    pc::setEndHandler(captureScreen);
}

void typeKeys(const std::string& keys) {
    pc::pushKeys(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<uint16_t>(keys.size()));
}

// F9 ends the door from inside the chat; the end handler keeps the screen as it was then.
const std::string quitKey("\0\x43", 2);

int runChat(const std::string& keys) {
    return support::runProgram(
        [] {
            freshDoor();
            sysopChat();
            pc::endProgram(0);
        },
        support::Run().withKeys(keys));
}

class SysopChat : public ::testing::Test {};

TEST_F(SysopChat, SplitModeDrawsDividerAndTitle) {
    ASSERT_EQ(runChat(quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 11, 1, 32), std::string(32, '\xCD'));
    EXPECT_EQ(rowOf(capturedScreen, 11, 33, 45), "[ Chat Mode ]");
    EXPECT_EQ(attributeOf(capturedScreen, 1, 11), 0x0E);
    EXPECT_EQ(attributeOf(capturedScreen, 34, 11), 0x0A);
    EXPECT_EQ(rowOf(capturedScreen, 11, 46, 80), std::string(35, '\xCD'));
}

TEST_F(SysopChat, WordInProgressMovesWholeToTheNextLine) {
    ASSERT_EQ(runChat(std::string(74, 'x') + " wordZQ" + quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 1, 1, 74), std::string(74, 'x'));
    EXPECT_EQ(rowOf(capturedScreen, 1, 75, 80), std::string(6, ' '));
    EXPECT_EQ(rowOf(capturedScreen, 2, 1, 7), "wordZQ ");
    EXPECT_EQ(attributeOf(capturedScreen, 1, 2), 0x0F);
}

TEST_F(SysopChat, RowWithoutBlankBreaksHard) {
    ASSERT_EQ(runChat(std::string(79, 'x') + "y" + quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 1, 1, 79), std::string(79, 'x'));
    EXPECT_EQ(rowOf(capturedScreen, 2, 1, 2), "y ");
}

TEST_F(SysopChat, BlankAtColumn79StartsANewLineUnseen) {
    ASSERT_EQ(runChat(std::string(78, 'a') + " b" + quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 1, 79, 80), "  ");
    EXPECT_EQ(rowOf(capturedScreen, 2, 1, 2), "b ");
}

TEST_F(SysopChat, BackspaceStopsAtColumnOne) {
    ASSERT_EQ(runChat(std::string("\b\bab\bc") + quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 1, 1, 3), "ac ");
}

TEST_F(SysopChat, SysopPaneScrollsKeepingItsLastFourRows) {
    std::string keys;
    for (int line = 1; line <= 10; ++line) keys += "line" + std::to_string(line) + "\r";
    ASSERT_EQ(runChat(keys + "n" + quitKey), 0);
    EXPECT_EQ(rowOf(capturedScreen, 1, 1, 6), "line7 ");
    EXPECT_EQ(rowOf(capturedScreen, 2, 1, 6), "line8 ");
    EXPECT_EQ(rowOf(capturedScreen, 3, 1, 6), "line9 ");
    EXPECT_EQ(rowOf(capturedScreen, 4, 1, 7), "line10 ");
    EXPECT_EQ(rowOf(capturedScreen, 5, 1, 2), "n ");
    for (int row = 6; row <= 10; ++row) EXPECT_EQ(rowOf(capturedScreen, row), std::string(80, ' ')) << row;
    EXPECT_EQ(attributeOf(capturedScreen, 1, 4), 0x0F);
    EXPECT_EQ(rowOf(capturedScreen, 11, 33, 45), "[ Chat Mode ]");
}

void paintDoorScreenThenChat() {
    freshDoor();
    setColor(14, 1);
    moveCursor(5, 3);
    sendText("before the chat");
    moveCursor(7, 22);
    sendText("row twenty-two");
    moveCursor(9, 4);
    std::memcpy(screenBeforeChat, liveScreen(), sizeof screenBeforeChat);
    typeKeys(std::string("hello\x1b") + quitKey);
    sysopChat();
    pc::endProgram(0);
}

TEST_F(SysopChat, EscapePutsTheDoorScreenBack) {
    ASSERT_EQ(support::runProgram(paintDoorScreenThenChat), 0);
    for (int row = 1; row <= 22; ++row) {
        EXPECT_EQ(rowOf(capturedScreen, row), rowOf(screenBeforeChat, row)) << "row " << row;
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(attributeOf(capturedScreen, column, row), attributeOf(screenBeforeChat, column, row))
                << column << "," << row;
    }
    EXPECT_EQ(rowOf(capturedScreen, 23, 1, 78), rowOf(screenBeforeChat, 23, 1, 78));
    EXPECT_EQ(capturedColumn, 9);
    EXPECT_EQ(capturedRow, 4);
    EXPECT_FALSE(capturedInChat);
}

uint8_t scrolledScreen[4000];

void scrollCallerPane() {
    freshDoor();
    for (int row = 12; row <= 21; ++row) {
        moveCursor(1, static_cast<int16_t>(row));
        sendText(makeText(("caller row " + std::to_string(row)).c_str()));
    }
    scrollChatPane(11);
    std::memcpy(scrolledScreen, liveScreen(), sizeof scrolledScreen);
}

TEST_F(SysopChat, CallerPaneScrollsItsFormerRows18To21ToTheTop) {
    ASSERT_EQ(support::runProgram(scrollCallerPane), 0);
    for (int row = 12; row <= 15; ++row)
        EXPECT_EQ(rowOf(scrolledScreen, row, 1, 14), "caller row " + std::to_string(row + 6) + " ") << row;
    EXPECT_EQ(attributeOf(scrolledScreen, 1, 12), 0x0B);
    for (int row = 16; row <= 21; ++row) EXPECT_EQ(rowOf(scrolledScreen, row), std::string(80, ' ')) << row;
}

uint8_t lineModeScreen[4000];

void wrapInLineMode() {
    freshDoor();
    doorState.ansiEnabled = false;
    moveCursor(1, 5);
    pc::gotoXY(1, 5);
    sendText(makeText((std::string(69, 'a') + " " + "ninechars").c_str()));
    echoWithWordWrap('Z');
    std::memcpy(lineModeScreen, liveScreen(), sizeof lineModeScreen);
    capturedColumn = pc::whereX();
    capturedRow = pc::whereY();
}

TEST_F(SysopChat, LineModeCarriesTheWordToTheNextLine) {
    ASSERT_EQ(support::runProgram(wrapInLineMode), 0);
    EXPECT_EQ(rowOf(lineModeScreen, 5, 1, 69), std::string(69, 'a'));
    EXPECT_EQ(rowOf(lineModeScreen, 5, 70, 80), std::string(11, ' '));
    EXPECT_EQ(rowOf(lineModeScreen, 6, 1, 11), "ninecharsZ ");
    EXPECT_EQ(capturedColumn, 11);
    EXPECT_EQ(capturedRow, 6);
}

// A remote caller the drop file says has no ANSI, logged on now, on COM1.
void connectPlainCaller(int32_t baudRate) {
    support::logOnNow();
    doorState.ansiEnabled = false;
    support::openCallerPort(baudRate);
}

// A caller on COM1 without ANSI whose terminal answers the ANSI probe with a letter, so
// the chat runs in line mode; it answers the sysop's line with its own, then hangs up.
TEST_F(SysopChat, LineModeEndsEveryLineWithAnEmptyOneAndEndsSilentlyOnCarrierLoss) {
    support::Caller caller;
    caller.script({{"\x1B[6n", "x"}, {"hi\r\n\r\n", "yo\r"}, {"yo\r\n\r\n", "", 0, true}});
    const int exitCode = support::runProgram(
        [] {
            freshDoor();
            connectPlainCaller(38400);
            typeKeys("hi\r");
            sysopChat();
            pc::endProgram(99);  // not reached: the lost carrier ends the program inside the chat
        },
        support::Run().withCaller(caller));
    closePort();

    EXPECT_EQ(exitCode, 0);
    const std::string received = caller.heard();
    const size_t entered = received.find("\r\nChat mode entered..........\r\n\r\n");
    ASSERT_NE(entered, std::string::npos) << ::testing::PrintToString(received);
    EXPECT_EQ(received.substr(entered), "\r\nChat mode entered..........\r\n\r\nhi\r\n\r\nyo\r\n\r\n");
    EXPECT_TRUE(capturedInChat) << "the program ended inside the chat";
    EXPECT_EQ(rowOf(capturedScreen, 2, 1, 27), "Chat mode entered..........");
    EXPECT_EQ(rowOf(capturedScreen, 4, 1, 3), "hi ");
    EXPECT_EQ(rowOf(capturedScreen, 6, 1, 3), "yo ");
    for (int row = 7; row <= 23; ++row) EXPECT_EQ(rowOf(capturedScreen, row), std::string(80, ' ')) << "row " << row;
}

// A remote caller in split mode who hangs up while the chat waits: the door ends at
// once and silently, whether or not a key waits from either side.
struct HangUpCase {
    const char* what;
    std::string callerSent;  // in the ring before the hang-up
    std::string sysopTyped;
    bool lineClosed;  // the caller's end of the line closes; else the modem drops carrier
};
int32_t secondsAtEnd = -1;

void captureHangUp() {
    captureScreen();
    secondsAtEnd = support::secondsSince(pc::TimeOfDay{10, 0, 0, 0});
}

TEST_F(SysopChat, SplitModeEndsSilentlyWhenTheCallerHangsUp) {
    const HangUpCase cases[] = {
        {"nobody types", "", "", false},
        {"the caller hangs up mid-word", "hel", "", false},
        {"the sysop's keys wait", "", "abc", false},
        {"the line closes", "", "", true},
    };
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        secondsAtEnd = -1;
        support::Caller caller;
        alarm(20);  // a chat that missed the hang-up would wait for ever
        const int exitCode = support::runProgram(
            [&c, &caller] {
                freshDoor();
                connectPlainCaller(9600);
                doorState.ansiEnabled = true;
                if (!c.callerSent.empty()) {
                    caller.sends(c.callerSent);
                    ASSERT_TRUE(caller.settle());
                    ASSERT_TRUE(portByteWaiting());
                }
                typeKeys(c.sysopTyped);
                if (c.lineClosed)
                    caller.hangUp();
                else
                    pc::setCarrier(1, false);
                pc::setEndHandler(captureHangUp);
                sysopChat();
                ADD_FAILURE() << "the chat went on after the hang-up";
            },
            support::Run().withCaller(caller));
        alarm(0);
        closePort();

        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(capturedInChat) << "the program ended inside the chat";
        EXPECT_GE(secondsAtEnd, 0);
        EXPECT_LE(secondsAtEnd, 1);
        EXPECT_EQ(rowOf(capturedScreen, 11, 33, 45), "[ Chat Mode ]");
        for (int row = 1; row <= 23; ++row)
            EXPECT_EQ(rowOf(capturedScreen, row).find("Carrier"), std::string::npos) << "row " << row;
    }
}

// A caller the drop file calls plain whose terminal answers the ANSI probe: the chat
// runs split with positions and colours, and ANSI is off again when it ends.
TEST_F(SysopChat, APlainCallerWhoseTerminalAnswersTheProbeGetsSplitModeWithAnsi) {
    support::Caller caller;
    caller.script({{"\x1B[6n", "\x1B[1;1R"}});
    bool ansiAfterChat = true;
    ASSERT_EQ(support::runProgram(
                  [&ansiAfterChat] {
                      freshDoor();
                      connectPlainCaller(38400);
                      typeKeys("hi\x1b");
                      sysopChat();
                      ansiAfterChat = doorState.ansiEnabled;
                      setColor(12, 0);  // sends nothing now
                      sendText("after");
                  },
                  support::Run().withCaller(caller)),
              0);
    closePort();

    EXPECT_FALSE(ansiAfterChat);
    const std::string& got = caller.heard();
    const size_t probe = got.find("\x1B[6n");
    ASSERT_NE(probe, std::string::npos) << ::testing::PrintToString(got);
    const size_t divider = got.find("\x1B[11;1H", probe);
    ASSERT_NE(divider, std::string::npos) << ::testing::PrintToString(got);
    EXPECT_NE(got.find("\x1B[11;33H[", divider), std::string::npos);
    EXPECT_NE(got.find("\x1B[1;1H", divider), std::string::npos);
    EXPECT_NE(got.find("hi", divider), std::string::npos);
    // After the chat the door is plain again: its text comes without a colour.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got.substr(got.size() - 5), "after");
    EXPECT_NE(got[got.size() - 6], 'm');
}

// Each client's Enter in the chat, pasted or split across reads: one new line in line
// mode and in the caller's pane, never an LF drawn as a character.
TEST_F(SysopChat, EveryClientsEnterIsOneNewLineInBothModes) {
    for (const support::EnterForm& form : support::enterForms()) {
        for (bool split : {false, true}) {
            for (bool lineMode : {true, false}) {
                SCOPED_TRACE(std::string(form.what) + (split ? " split" : " pasted") +
                             (lineMode ? " line" : " split mode"));
                support::Caller caller;
                const std::string typed = "yo" + form.bytes + "ok" + form.bytes + ".";
                if (lineMode) {
                    caller.script({{"\x1B[6n", "x"}});
                    support::typeAs(caller, "Chat mode entered..........\r\n\r\n", typed, split);
                } else {
                    support::typeAs(caller, " Chat Mode ", typed, split);
                }
                caller.script({{".", "", 0, true}});
                const int exitCode = support::runProgram(
                    [lineMode] {
                        freshDoor();
                        connectPlainCaller(38400);
                        doorState.ansiEnabled = !lineMode;
                        sysopChat();
                        pc::endProgram(99);  // not reached: the hang-up ends the program in the chat
                    },
                    support::Run().withCaller(caller));
                closePort();
                EXPECT_EQ(exitCode, 0);
                std::string lineEnds;
                for (int i = 0; i < form.enters; ++i) lineEnds += "\r\n\r\n";
                const std::string received = caller.heard();
                if (lineMode) {
                    const std::string shown = "yo" + lineEnds + "ok" + lineEnds + ".";
                    EXPECT_NE(received.find("Chat mode entered..........\r\n\r\n" + shown), std::string::npos)
                        << ::testing::PrintToString(received);
                } else {
                    // The caller's pane starts on row 12; each Enter is one row down.
                    EXPECT_EQ(rowOf(capturedScreen, 12, 1, 3), "yo ");
                    EXPECT_EQ(rowOf(capturedScreen, 12 + form.enters, 1, 3), "ok ");
                    EXPECT_EQ(rowOf(capturedScreen, 12 + 2 * form.enters, 1, 2), ". ");
                    EXPECT_EQ(received.find('\n', received.find(" Chat Mode ")), std::string::npos)
                        << ::testing::PrintToString(received);
                }
            }
        }
    }
}

}  // namespace
