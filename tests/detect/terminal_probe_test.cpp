// The ANSI and RIP probes against a scripted terminal on the caller's line.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "detect/terminal_probe.h"
#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/machine.h"

namespace {

using support::Caller;

const std::string ansiQuery = "\x1B[6n\b \b\b \b\b \b\b \b";
const std::string ripQuery = "\x1B[!\b \b\b \b\b \b";

std::string takeRing() {
    std::string s;
    while (portByteWaiting()) s += static_cast<char>(readPortByte());
    return s;
}

void openOnCaller(int32_t baudRate) {
    if (portIsOpen()) closePort();
    doorState = DoorState{};
    support::openCallerPort(baudRate);
}

TEST(Probes, ALocalLogonIsAnsiAndNotRipWithoutAsking) {
    EXPECT_EQ(support::runProgram([] {
                  if (portIsOpen()) closePort();
                  doorState = DoorState{};
                  uint32_t start = pc::biosTickCount();
                  pc::startPortLog();
                  EXPECT_TRUE(detectAnsi());
                  EXPECT_FALSE(detectRip());
                  EXPECT_EQ(pc::portLogCount(), 0u);
                  pc::stopPortLog();
                  EXPECT_EQ(pc::biosTickCount(), start);
              }),
              0);
}

TEST(WaitRemoteByte, TakesAWaitingByteAtOnceAndCountsEighteenTicksASecond) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(2400);
                  caller.sends("k");
                  ASSERT_TRUE(caller.settle());
                  uint32_t start = pc::biosTickCount();
                  EXPECT_EQ(waitRemoteByte(0), 'k');
                  EXPECT_EQ(pc::biosTickCount(), start);

                  struct {
                      uint16_t seconds;
                      uint32_t ticks;
                  } const waits[] = {{0, 1}, {1, 18}, {3, 54}, {6, 108}};
                  for (const auto& w : waits) {
                      start = pc::biosTickCount();
                      EXPECT_EQ(waitRemoteByte(w.seconds), -1);
                      EXPECT_EQ(pc::biosTickCount() - start, w.ticks) << w.seconds << " s";
                  }
                  closePort();
              }),
              0);
}

// A silent terminal: the probe asks, waits 6 s below 2400 bps and 3 s from there on.
TEST(Probes, ASilentTerminalIsNeitherAfterSixOrThreeSeconds) {
    struct SilenceCase {
        int32_t baudRate;
        uint32_t ticks;
    };
    constexpr SilenceCase cases[] = {{300, 108}, {1200, 108}, {2399, 108}, {2400, 54}, {19200, 54}};
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baudRate << " bps");
        EXPECT_EQ(support::runProgram([&c] {
                      Caller caller;
                      openOnCaller(c.baudRate);
                      uint32_t start = pc::biosTickCount();
                      EXPECT_FALSE(detectAnsi());
                      EXPECT_EQ(pc::biosTickCount() - start, c.ticks);
                      EXPECT_EQ(caller.take(), ansiQuery);

                      start = pc::biosTickCount();
                      EXPECT_FALSE(detectRip());
                      EXPECT_EQ(pc::biosTickCount() - start, c.ticks);
                      EXPECT_EQ(caller.take(), ripQuery);
                      closePort();
                  }),
                  0);
    }
}

// A terminal that reads the query, waits, answers.
struct TerminalCase {
    const char* name;
    bool rip;
    int32_t baudRate;
    const char* typedBefore;
    uint32_t answerAfterMs;
    const char* answer;
    bool expected;
    const char* leftInRing;  // once the terminal is done
};

void probeEach(const TerminalCase* first, const TerminalCase* last) {
    for (const TerminalCase* c = first; c != last; ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(support::runProgram([c] {
                      Caller caller;
                      openOnCaller(c->baudRate);
                      caller.sends(c->typedBefore);
                      ASSERT_TRUE(caller.settle());
                      const std::string& query = c->rip ? ripQuery : ansiQuery;
                      caller.script({{query, c->answer, c->answerAfterMs}});
                      bool result = c->rip ? detectRip() : detectAnsi();
                      EXPECT_EQ(caller.heard(), query);
                      EXPECT_EQ(result, c->expected);
                      ASSERT_TRUE(caller.finishScript());
                      EXPECT_EQ(takeRing(), c->leftInRing);
                      closePort();
                  }),
                  0);
    }
}

TEST(Probes, JudgeTheTerminalByTheFirstByteOfItsAnswer) {
    constexpr TerminalCase cases[] = {
        {"position report drained", false, 9600, "", 0, "\x1B[12;40R", true, ""},
        {"letter first", false, 9600, "", 0, "RIPSCRIP015400", false, "IPSCRIP015400"},
        {"typed input discarded", false, 9600, "abc", 0, "\x1B[1;1R", true, ""},
        {"RIP answer", true, 9600, "", 0, "RIPSCRIP015400", true, ""},
        {"RIP asked, ANSI answered", true, 9600, "", 0, "\x1B[0c", false, "[0c"},
    };
    probeEach(std::begin(cases), std::end(cases));
}

// An answer that comes after 4 s is in time only for the 6-second wait below 2400 bps.
TEST(Probes, WaitLongerForTheAnswerBelow2400Bps) {
    constexpr TerminalCase cases[] = {
        {"ANSI answer after 4 s at 1200", false, 1200, "", 4000, "\x1B[1;1R", true, ""},
        {"ANSI answer after 4 s at 2400", false, 2400, "", 4000, "\x1B[1;1R", false, "\x1B[1;1R"},
    };
    probeEach(std::begin(cases), std::end(cases));
}

// The caller hangs up while the probe waits: for the first byte, or within the drain.
TEST(Probes, CarrierLossDuringAWaitEndsTheProgram) {
    struct HangUpCase {
        const char* name;
        const char* answer;
    };
    constexpr HangUpCase cases[] = {{"first byte", ""}, {"drain", "\x1B["}};
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool returned = false;
        EXPECT_EQ(support::runProgram([&] {
                      Caller caller;
                      openOnCaller(9600);
                      pc::setEndHandler(closePort);  // as the door's shutdown does
                      caller.script({{ansiQuery, c.answer}, {"", "", 100, true}});
                      (void)detectAnsi();
                      returned = true;
                  }),
                  0);
        EXPECT_FALSE(returned);
    }
}

}  // namespace
