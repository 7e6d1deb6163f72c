// Waiting for keys under the idle, time and carrier limits, and line input with echo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/door_state.h"
#include "input/door_harness.h"
#include "input/key_input.h"
#include "platform/console.h"
#include "platform/program.h"
#include "serial/uart_driver.h"
#include "platform/serial_wiring.h"

namespace {

// What the end handler saw when the door ended.
struct Ending {
    bool ran = false;
    int32_t seconds = -1;
    uint8_t messageRow = 0;
    int16_t timeLimit = 0;
};
Ending ending;
const char* expectedMessage = "";

void recordEnding() {
    ending.ran = true;
    ending.seconds = harness::virtualSecondsSinceStart();
    ending.timeLimit = doorState.timeLimit;
    for (uint8_t row = 1; row <= 23; ++row) {
        if (harness::screenRowContains(row, expectedMessage)) ending.messageRow = row;
    }
}

int runUntilEnd(void (*body)(), const char* message) {
    ending = Ending{};
    expectedMessage = message;
    return harness::runDoor(body);
}

void waitIdle() {
    harness::startDoorAt({10, 0, 0, 0});
    pc::setEndHandler(recordEnding);
    (void)getKey();
    ADD_FAILURE() << "getKey returned without input";
}

TEST(GetKey, EndsTheDoorAfterThreeIdleMinutes) {
    EXPECT_EQ(runUntilEnd(waitIdle, "Keyboard input time has expired!"), 0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    // Three redraws 61 s apart, then the one-second pause.
    EXPECT_GE(ending.seconds, 184);
    EXPECT_LE(ending.seconds, 186);
}

void waitOutTheLimit() {
    harness::startDoorAt({10, 0, 0, 0});
    doorState.timeLimit = 2;
    pc::useVirtualClock({10, 1, 30, 0});  // logged on at 10:00:00, half a minute to go
    pc::setEndHandler(recordEnding);
    (void)getKey();
    ADD_FAILURE() << "getKey returned without input";
}

TEST(GetKey, EndsTheDoorWhenTheTimeIsUsedUp) {
    EXPECT_EQ(runUntilEnd(waitOutTheLimit, "Sorry, your time has expired!"), 0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_GE(ending.seconds, 120 + 1);
    EXPECT_LE(ending.seconds, 120 + 2);
}

void keysBeatTheLimits() {
    harness::startDoorAt({10, 0, 0, 0});
    doorState.timeLimit = 0;  // already over: a waiting key still comes back
    harness::pushKeys("x");
    EXPECT_EQ(getKey(), 'x');
    EXPECT_FALSE(pc::keyPressed());

    // Extended keys are the sysop's: F6 acts, then the next ordinary key is returned.
    doorState.timeLimit = 60;
    harness::pushExtendedKey(64);
    harness::pushExtendedKey(72);  // an arrow: swallowed
    harness::pushKeys("y");
    EXPECT_EQ(getKey(), 'y');
    EXPECT_EQ(doorState.timeLimit, 55);
}

TEST(GetKey, ReturnsWaitingKeysAndHandsExtendedOnesToTheSysop) {
    EXPECT_EQ(harness::runDoor(keysBeatTheLimits), 0);
}

void takeAllTheTime() {
    harness::startDoorAt({10, 0, 0, 0});
    pc::setEndHandler(recordEnding);
    for (int i = 0; i < 12; ++i) harness::pushExtendedKey(64);
    (void)getKey();
    ADD_FAILURE() << "getKey returned without input";
}

TEST(GetKey, TwelveF6PressesEndTheDoorAtTheNextIdlePass) {
    EXPECT_EQ(runUntilEnd(takeAllTheTime, "Sorry, your time has expired!"), 0);
    ASSERT_TRUE(ending.ran);
    EXPECT_EQ(ending.timeLimit, 0);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_LE(ending.seconds, 2);
}

// The time keys pressed 10,000 times stop at the 16-bit bounds. Five minutes later,
// the status line and the time-left check see the bound, not a wrapped value.
struct TimeKeyCase {
    uint8_t scanCode;
    int16_t limit;
    const char* timeLeftShown;  // columns 77-80 of row 25: as much as fits
    const char* message;
};
const TimeKeyCase* timeKeyCase = nullptr;
std::string timeLeftShown;

void recordTimeLeftAndEnding() {
    timeLeftShown = std::string(reinterpret_cast<const char*>(harness::screenText(77, 25, 4).bytes), 4);
    recordEnding();
}

void pressATimeKey10000Times() {
    harness::startDoorAt({10, 0, 0, 0});
    for (int i = 0; i < 10000; ++i) {
        harness::pushExtendedKey(timeKeyCase->scanCode);
        harness::pushKeys("k");
        ASSERT_EQ(getKey(), 'k');
    }
    pc::useVirtualClock({10, 5, 0, 0});
    harness::restartStopwatch();
    pc::setEndHandler(recordTimeLeftAndEnding);
    (void)getKey();
    ADD_FAILURE() << "getKey returned without input";
}

TEST(GetKey, TimeKeysStopAtTheBoundsOfTheLimit) {
    const TimeKeyCase cases[] = {
        {65, 32767, "3275", "Keyboard input time has expired!"},  // F7: 32759 left when the idle limit ends it
        {64, -32768, "-327", "Sorry, your time has expired!"},    // F6: the lowest limit, not 32763 left
    };
    for (const TimeKeyCase& c : cases) {
        SCOPED_TRACE(c.message);
        timeKeyCase = &c;
        EXPECT_EQ(runUntilEnd(pressATimeKey10000Times, c.message), 0);
        ASSERT_TRUE(ending.ran);
        EXPECT_EQ(ending.timeLimit, c.limit);
        EXPECT_NE(ending.messageRow, 0);
        EXPECT_EQ(timeLeftShown, c.timeLeftShown);
    }
}

// A remote caller: bytes come from the line, the carrier is checked at each wait.
void remoteInput() {
    harness::startDoorAt({10, 0, 0, 0});
    harness::connectCaller(2400);
    pc::setEndHandler(recordEnding);

    harness::sendFromCaller("q");
    EXPECT_EQ(getKey(), 'q');
    // A local key wins over a waiting byte.
    harness::sendFromCaller("r");
    harness::pushKeys("L");
    EXPECT_EQ(getKey(), 'L');
    EXPECT_EQ(getKey(), 'r');

    pc::setCarrier(1, false);
    harness::restartStopwatch();
    (void)getKey();
    ADD_FAILURE() << "getKey returned after the carrier dropped";
}

TEST(GetKey, RemoteBytesAndCarrierLoss) {
    EXPECT_EQ(runUntilEnd(remoteInput, "Loss of Carrier Detected!  Returning to BBS!"), 0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_EQ(ending.seconds, 0);  // no pause on carrier loss
}

void hangUpWhileIdle() {
    harness::startDoorAt({0, 0, 0, 0});
    pc::useHostClock();
    pc::TimeOfDay now = pc::getTime();
    // Online with two seconds of the time limit left: a drop that went unseen until the
    // wait ended would end the door with the time-up message instead.
    doorState.timeLimit = 1;
    int32_t logon = now.hour * 3600 + now.minute * 60 + now.second - 58;
    if (logon < 0) logon += 86400;
    doorState.logonTime = LogonTime{static_cast<uint16_t>(logon / 3600), static_cast<uint16_t>(logon / 60 % 60),
                                    static_cast<uint16_t>(logon % 60)};
    harness::connectCaller(2400);
    pc::setEndHandler(recordEnding);
    harness::hangUpAfter(100);
    (void)getKey();
    ADD_FAILURE() << "getKey returned after the hang-up";
}

TEST(GetKey, NoticesAHangUpWhileIdle) {
    int code = runUntilEnd(hangUpWhileIdle, "Loss of Carrier Detected!  Returning to BBS!");
    harness::joinHangUp();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
}

struct LineCase {
    const char* keys;
    const char* stored;
    const char* echoed;
};
const LineCase* lineCase = nullptr;

void typeLine() {
    harness::startDoorAt({10, 0, 0, 0});
    doorState.ansiEnabled = false;  // the echo alone, without colour sequences
    harness::connectCaller(2400);
    harness::pushKeys(lineCase->keys);
    Text line = makeText("old");
    getLine(line);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.bytes), line.length), lineCase->stored);
    uint8_t sent[512];
    uint32_t count = harness::takeCallerBytes(sent, sizeof sent, static_cast<uint32_t>(std::strlen(lineCase->echoed)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent), count), lineCase->echoed);
    harness::disconnectCaller();
}

TEST(GetLine, EditsWithBackspaceAndEchoesEveryKey) {
    const LineCase cases[] = {
        {"ab\bc\r", "ac", "ab\bc\r\n"},
        {"\b\bz\r", "z", "z\r\n"},   // backspace on an empty line sends nothing
        {"\r", "", "\r\n"},
        {"\x01\x1B\r", "\x01\x1B", "\x01\x1B\r\n"},  // control characters are kept
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.keys);
        lineCase = &c;
        EXPECT_EQ(harness::runDoor(typeLine), 0);
    }
}

void typeLongLine() {
    harness::startDoorAt({10, 0, 0, 0});
    harness::connectCaller(2400);
    doorState.ansiEnabled = false;
    std::string keys;
    for (int i = 0; i < 300; ++i) keys += static_cast<char>('a' + i % 26);
    keys += '\r';
    harness::pushKeys(keys.c_str());
    Text line;
    getLine(line);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.bytes), line.length), keys.substr(0, 255));
    uint8_t sent[512];
    uint32_t count = harness::takeCallerBytes(sent, sizeof sent, 302);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent), count), keys.substr(0, 300) + "\r\n");
    harness::disconnectCaller();
}

TEST(GetLine, StoresAtMost255CharactersButEchoesAll) { EXPECT_EQ(harness::runDoor(typeLongLine), 0); }

}  // namespace
