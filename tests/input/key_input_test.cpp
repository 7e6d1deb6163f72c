// Waiting for keys under the idle, time and carrier limits, and line input with echo.
#include <gtest/gtest.h>

#include <string>

#include "base/door_state.h"
#include "host/key_codes.h"
#include "input/key_input.h"
#include "pc/console.h"
#include "dos/program.h"
#include "pc/clock.h"
#include "pc/serial_wiring.h"
#include "host/timers.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/enter_forms.h"
#include "support/machine.h"
#include "support/screen.h"
#include "support/text.h"

using namespace door;

namespace {

using support::Caller;

// What the end handler saw when the door ended.
struct Ending {
    bool ran = false;
    int32_t seconds = -1;
    int messageRow = 0;
    int16_t timeLimit = 0;
};
Ending ending;
pc::TimeOfDay endingClockStart{};
std::string endingMessage;

void recordEnding() {
    ending.ran = true;
    ending.seconds = support::secondsSince(endingClockStart);
    ending.timeLimit = doorState.timeLimit;
    int row = support::rowHolding(endingMessage);
    ending.messageRow = row <= 23 ? row : 0;
}

// The door waits in getKey until an end: the handler records it.
void expectEndFrom(pc::TimeOfDay clockStart, const std::string& message, pc::EndHandler handler = recordEnding) {
    ending = Ending{};
    endingClockStart = clockStart;
    endingMessage = message;
    pc::setEndHandler(handler);
    (void)getKey();
    ADD_FAILURE() << "getKey returned instead of ending the door";
}

TEST(GetKey, EndsTheDoorAfterThreeIdleMinutes) {
    EXPECT_EQ(support::runProgram([] {
                  support::logOnAt({10, 0, 0, 0});
                  expectEndFrom({10, 0, 0, 0}, "Keyboard input time has expired!");
              }),
              0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    // Three redraws 61 s apart, then the one-second pause.
    EXPECT_GE(ending.seconds, 184);
    EXPECT_LE(ending.seconds, 186);
}

TEST(GetKey, EndsTheDoorWhenTheTimeIsUsedUp) {
    EXPECT_EQ(support::runProgram([] {
                  support::logOnAt({10, 0, 0, 0});
                  doorState.timeLimit = 2;
                  pc::useVirtualClock({10, 1, 30, 0});  // logged on at 10:00:00, half a minute to go
                  expectEndFrom({10, 0, 0, 0}, "Sorry, your time has expired!");
              }),
              0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_GE(ending.seconds, 120 + 1);
    EXPECT_LE(ending.seconds, 120 + 2);
}

// On the host's clock (the machine's monotonic clock virtual, the wall clock the test's),
// a step of the wall clock after the logon, either way: the time limit of ten minutes
// is not touched, and the idle limit ends the session after its three minutes.
TEST(GetKey, AWallClockStepDuringTheSessionMovesNoLimit) {
    constexpr int64_t ordinaryDay = 1800000000000;  // 2027-01-15 08:00:00 UTC
    for (int64_t step : {int64_t{3600000}, int64_t{-3600000}, int64_t{-300000}}) {
        SCOPED_TRACE(step);
        static int64_t stepNow;
        stepNow = step;
        EXPECT_EQ(support::runProgram(
                      [] {
                          pc::timers::useVirtualTime();
                          pc::setHostWallClock(ordinaryDay);
                          support::freshDoor();
                          support::logOnNow();
                          doorState.timeLimit = 10;
                          pc::TimeOfDay logon = pc::getTime();
                          pc::setHostWallClock(ordinaryDay + stepNow);
                          expectEndFrom(logon, "Keyboard input time has expired!");
                      },
                      support::Run().onHostClock()),
                  0);
        pc::useRealWallClock();
        ASSERT_TRUE(ending.ran);
        EXPECT_NE(ending.messageRow, 0) << "the idle limit's message, not the time limit's";
        EXPECT_EQ(ending.timeLimit, 10);
        EXPECT_GE(ending.seconds, 184);
        EXPECT_LE(ending.seconds, 186);
    }
}

TEST(GetKey, ReturnsWaitingKeysAndHandsExtendedOnesToTheSysop) {
    EXPECT_EQ(support::runProgram(
                  [] {
                      support::logOnAt({10, 0, 0, 0});
                      doorState.timeLimit = 0;  // already over: a waiting key still comes back
                      EXPECT_EQ(getKey(), 'x');
                      EXPECT_FALSE(pc::keyPressed());
                      // Extended keys are the sysop's: F6 acts, then the next ordinary key is returned.
                      doorState.timeLimit = 60;
                      const uint8_t keys[] = {0, pc::keys::scanF6, 0, pc::keys::scanUp, 'y'};  // an arrow is swallowed
                      pc::pushKeys(keys, sizeof keys);
                      EXPECT_EQ(getKey(), 'y');
                      EXPECT_EQ(doorState.timeLimit, 55);
                  },
                  support::Run().withKeys("x")),
              0);
}

TEST(GetKey, TwelveF6PressesEndTheDoorAtTheNextIdlePass) {
    std::string f6Twelve;
    for (int i = 0; i < 12; ++i) f6Twelve += std::string("\0\x40", 2);
    EXPECT_EQ(support::runProgram(
                  [] {
                      support::logOnAt({10, 0, 0, 0});
                      expectEndFrom({10, 0, 0, 0}, "Sorry, your time has expired!");
                  },
                  support::Run().withKeys(f6Twelve)),
              0);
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
std::string timeLeftShown;

void recordTimeLeftAndEnding() {
    timeLeftShown = support::screenText(77, 25, 4);
    recordEnding();
}

TEST(GetKey, TimeKeysStopAtTheBoundsOfTheLimit) {
    const TimeKeyCase cases[] = {
        {pc::keys::scanF7, 32767, "3275",
         "Keyboard input time has expired!"},                                 // 32759 left when the idle limit ends it
        {pc::keys::scanF6, -32768, "-327", "Sorry, your time has expired!"},  // the lowest limit, not 32763 left
    };
    for (const TimeKeyCase& c : cases) {
        SCOPED_TRACE(c.message);
        timeLeftShown.clear();
        EXPECT_EQ(support::runProgram([&c] {
                      support::logOnAt({10, 0, 0, 0});
                      const uint8_t keys[] = {0, c.scanCode, 'k'};
                      for (int i = 0; i < 10000; ++i) {
                          pc::pushKeys(keys, sizeof keys);
                          ASSERT_EQ(getKey(), 'k');
                      }
                      pc::useVirtualClock({10, 5, 0, 0});
                      expectEndFrom({10, 5, 0, 0}, c.message, recordTimeLeftAndEnding);
                  }),
                  0);
        ASSERT_TRUE(ending.ran);
        EXPECT_EQ(ending.timeLimit, c.limit);
        EXPECT_NE(ending.messageRow, 0);
        EXPECT_EQ(timeLeftShown, c.timeLeftShown);
    }
}

// A remote caller: bytes come from the line, the carrier is checked at each wait.
TEST(GetKey, RemoteBytesAndCarrierLoss) {
    EXPECT_EQ(support::runProgram([] {
                  support::logOnAt({10, 0, 0, 0});
                  Caller caller;
                  support::openCallerPort(2400);
                  caller.sends("q");
                  EXPECT_EQ(getKey(), 'q');
                  // A local key wins over a waiting byte.
                  caller.sends("r");
                  ASSERT_TRUE(caller.settle());
                  pc::pushKeys(reinterpret_cast<const uint8_t*>("L"), 1);
                  EXPECT_EQ(getKey(), 'L');
                  EXPECT_EQ(getKey(), 'r');
                  pc::setCarrier(1, false);
                  expectEndFrom(pc::getTime(), "Loss of Carrier Detected!  Returning to BBS!");
              }),
              0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_EQ(ending.seconds, 0);  // no pause on carrier loss
}

TEST(GetKey, NoticesAHangUpWhileIdle) {
    EXPECT_EQ(support::runProgram([] {
                  support::logOnAt({10, 0, 58, 0});
                  // Online with two seconds of the time limit left: a drop that went unseen
                  // until the wait ended would end the door with the time-up message instead.
                  doorState.logonTime = LogonTime{10, 0, 0};
                  doorState.timeLimit = 1;
                  Caller caller;
                  support::openCallerPort(2400);
                  caller.script({{"", "", 100, true}});
                  expectEndFrom(pc::getTime(), "Loss of Carrier Detected!  Returning to BBS!");
              }),
              0);
    ASSERT_TRUE(ending.ran);
    EXPECT_NE(ending.messageRow, 0);
    EXPECT_EQ(ending.seconds, 0);
}

TEST(GetLine, EditsWithBackspaceAndEchoesEveryKey) {
    struct Case {
        const char* keys;
        const char* stored;
        const char* echoed;
    };
    const Case cases[] = {
        {"ab\bc\r", "ac", "ab\bc\r\n"},
        {"\b\bz\r", "z", "z\r\n"},  // backspace on an empty line sends nothing
        {"\r", "", "\r\n"},
        {"\x01\x1B\r", "\x01\x1B", "\x01\x1B\r\n"},  // control characters are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(support::runProgram(
                      [&c] {
                          support::logOnAt({10, 0, 0, 0});
                          doorState.ansiEnabled = false;  // the echo alone, without colour sequences
                          Caller caller;
                          support::openCallerPort(2400);
                          Text line = makeText("old");
                          getLine(line);
                          EXPECT_EQ(support::stringFrom(line), c.stored);
                          EXPECT_EQ(caller.heard(), c.echoed);
                      },
                      support::Run().withKeys(c.keys)),
                  0);
    }
}

TEST(GetLine, StoresAtMost255CharactersButEchoesAll) {
    std::string keys;
    for (int i = 0; i < 300; ++i) keys += static_cast<char>('a' + i % 26);
    keys += '\r';
    EXPECT_EQ(support::runProgram(
                  [&keys] {
                      support::logOnAt({10, 0, 0, 0});
                      Caller caller;
                      support::openCallerPort(2400);
                      doorState.ansiEnabled = false;
                      Text line;
                      getLine(line);
                      EXPECT_EQ(support::stringFrom(line), keys.substr(0, 255));
                      EXPECT_EQ(caller.heard(), keys.substr(0, 300) + "\r\n");
                  },
                  support::Run().withKeys(keys)),
              0);
}

}  // namespace

// Every line end a client sends ends the entry once, pasted whole or split byte by
// byte across reads; a refused entry leaves nothing behind for the next.
TEST(GetLine, EveryClientsEnterEndsTheEntryOnce) {
    for (const support::EnterForm& form : support::enterForms()) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(form.what) + (split ? " split" : " pasted"));
            EXPECT_EQ(support::runProgram([&form, split] {
                          support::logOnAt({10, 0, 0, 0});
                          doorState.ansiEnabled = false;
                          Caller caller;
                          support::openCallerPort(2400);
                          support::typeAs(caller, "", "x" + form.bytes + "3" + form.bytes + "!\r", split);
                          std::string entries;
                          for (;;) {
                              Text line;
                              getLine(line);
                              // Appended piece by piece: GCC 12 warns falsely (restrict) on
                              // "[" + string + "]" at -O2.
                              entries.append("[").append(support::stringFrom(line)).append("]");
                              if (support::stringFrom(line) == "!") break;
                          }
                          std::string extra;
                          for (int i = 1; i < form.enters; ++i) extra += "[]";
                          EXPECT_EQ(entries, "[x]" + extra + "[3]" + extra + "[!]");
                          EXPECT_FALSE(callerKeyWaiting());
                          std::string extraEcho;
                          for (int i = 1; i < form.enters; ++i) extraEcho += "\r\n";
                          const std::string echo = "x\r\n" + extraEcho + "3\r\n" + extraEcho + "!\r\n";
                          EXPECT_EQ(caller.heard(), echo);
                      }),
                      0);
        }
    }
}
