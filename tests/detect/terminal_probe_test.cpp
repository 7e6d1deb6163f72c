// The ANSI and RIP probes against a scripted terminal on the caller's line.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "detect/terminal_probe.h"
#include "serial/caller_line.h"

namespace {

const std::string ansiQuery = "\x1B[6n\b \b\b \b\b \b\b \b";
const std::string ripQuery = "\x1B[!\b \b\b \b\b \b";

bool returned = false;

void probeALocalLogon() {
    pc::useVirtualClock({12, 0, 0, 0});
    pc::resetSerialHardware();
    doorState = DoorState{};
    uint32_t start = pc::biosTickCount();
    pc::startPortLog();
    EXPECT_TRUE(detectAnsi());
    EXPECT_FALSE(detectRip());
    EXPECT_EQ(pc::portLogCount(), 0u);
    pc::stopPortLog();
    EXPECT_EQ(pc::biosTickCount(), start);
}

TEST(Probes, ALocalLogonIsAnsiAndNotRipWithoutAsking) { EXPECT_EQ(callerline::runMachine(probeALocalLogon), 0); }

void waitForBytesOnTheVirtualClock() {
    pc::useVirtualClock({12, 0, 0, 0});
    callerline::connectCaller(2400);

    callerline::callerSends("k");
    callerline::settle();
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
    callerline::hangUp();
}

TEST(WaitRemoteByte, TakesAWaitingByteAtOnceAndCountsEighteenTicksASecond) {
    EXPECT_EQ(callerline::runMachine(waitForBytesOnTheVirtualClock), 0);
}

// A silent terminal: the probe asks, waits 6 s below 2400 bps and 3 s from there on.
struct SilenceCase {
    int32_t baudRate;
    uint32_t ticks;
};
constexpr SilenceCase silenceCases[] = {{300, 108}, {1200, 108}, {2399, 108}, {2400, 54}, {19200, 54}};

void probeASilentTerminal() {
    pc::useVirtualClock({12, 0, 0, 0});
    for (const SilenceCase& c : silenceCases) {
        SCOPED_TRACE(testing::Message() << c.baudRate << " bps");
        callerline::connectCaller(c.baudRate);
        uint32_t start = pc::biosTickCount();
        EXPECT_FALSE(detectAnsi());
        EXPECT_EQ(pc::biosTickCount() - start, c.ticks);
        EXPECT_EQ(callerline::callerReceives(ansiQuery.size()), ansiQuery);

        start = pc::biosTickCount();
        EXPECT_FALSE(detectRip());
        EXPECT_EQ(pc::biosTickCount() - start, c.ticks);
        EXPECT_EQ(callerline::callerReceives(ripQuery.size()), ripQuery);
        callerline::hangUp();
    }
}

TEST(Probes, ASilentTerminalIsNeitherAfterSixOrThreeSeconds) {
    EXPECT_EQ(callerline::runMachine(probeASilentTerminal), 0);
}

// A terminal on the host clock, played by a thread: it reads the query, waits, answers.
struct TerminalCase {
    const char* name;
    bool rip;
    int32_t baudRate;
    const char* typedBefore;
    int answerAfterMs;
    const char* answer;
    bool expected;
    const char* leftInRing;  // once the terminal is done
};

// An answer that comes after 4 s is in time only for the 6-second wait below 2400 bps.
constexpr TerminalCase slowTerminalCases[] = {
    {"ANSI answer after 4 s at 1200", false, 1200, "", 4000, "\x1B[1;1R", true, ""},
    {"ANSI answer after 4 s at 2400", false, 2400, "", 4000, "\x1B[1;1R", false, "\x1B[1;1R"},
};

constexpr TerminalCase terminalCases[] = {
    {"position report drained", false, 9600, "", 0, "\x1B[12;40R", true, ""},
    {"letter first", false, 9600, "", 0, "RIPSCRIP015400", false, "IPSCRIP015400"},
    {"typed input discarded", false, 9600, "abc", 0, "\x1B[1;1R", true, ""},
    {"RIP answer", true, 9600, "", 0, "RIPSCRIP015400", true, ""},
    {"RIP asked, ANSI answered", true, 9600, "", 0, "\x1B[0c", false, "[0c"},
};

const TerminalCase* terminalCase = nullptr;
std::string queryReceived;

void probeAScriptedTerminal() {
    pc::useHostClock();
    callerline::connectCaller(terminalCase->baudRate);
    callerline::callerSends(terminalCase->typedBefore);
    callerline::settle();
    queryReceived.clear();

    size_t queryLength = terminalCase->rip ? ripQuery.size() : ansiQuery.size();
    std::thread terminal([queryLength] {
        char buffer[64];
        while (queryReceived.size() < queryLength) {
            pollfd p{callerline::peerEnd(), POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            ssize_t n = read(callerline::peerEnd(), buffer, sizeof buffer);
            if (n <= 0) return;
            queryReceived.append(buffer, static_cast<size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(terminalCase->answerAfterMs));
        callerline::callerSends(terminalCase->answer);
    });
    bool result = terminalCase->rip ? detectRip() : detectAnsi();
    terminal.join();

    EXPECT_EQ(queryReceived, terminalCase->rip ? ripQuery : ansiQuery);
    EXPECT_EQ(result, terminalCase->expected);
    callerline::settle();
    EXPECT_EQ(callerline::takeRing(), terminalCase->leftInRing);
    callerline::hangUp();
}

void probeEach(const TerminalCase* first, const TerminalCase* last) {
    for (const TerminalCase* c = first; c != last; ++c) {
        SCOPED_TRACE(c->name);
        terminalCase = c;
        EXPECT_EQ(callerline::runMachine(probeAScriptedTerminal), 0);
    }
}

TEST(Probes, JudgeTheTerminalByTheFirstByteOfItsAnswer) {
    probeEach(std::begin(terminalCases), std::end(terminalCases));
}

TEST(Probes, WaitLongerForTheAnswerBelow2400Bps) {
    probeEach(std::begin(slowTerminalCases), std::end(slowTerminalCases));
}

// The caller hangs up while the probe waits: for the first byte, or within the drain.
struct HangUpCase {
    const char* name;
    const char* answer;
};
constexpr HangUpCase hangUpCases[] = {{"first byte", ""}, {"drain", "\x1B["}};
const HangUpCase* hangUpCase = nullptr;

// Joined after the program has ended: the end does not come back through this frame.
std::thread hangingUpTerminal;

void hangUpDuringTheProbe() {
    pc::useHostClock();
    callerline::connectCaller(9600);
    pc::setEndHandler(closePort);  // as the door's shutdown does
    hangingUpTerminal = std::thread([] {
        pollfd p{callerline::peerEnd(), POLLIN, 0};
        (void)poll(&p, 1, 5000);
        callerline::callerSends(hangUpCase->answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shutdown(callerline::peerEnd(), SHUT_RDWR);
    });
    (void)detectAnsi();
    returned = true;
}

TEST(Probes, CarrierLossDuringAWaitEndsTheProgram) {
    for (const HangUpCase& c : hangUpCases) {
        SCOPED_TRACE(c.name);
        hangUpCase = &c;
        returned = false;
        EXPECT_EQ(callerline::runMachine(hangUpDuringTheProbe), 0);
        hangingUpTerminal.join();
        EXPECT_FALSE(returned);
        close(callerline::peerEnd());
        callerline::peerEnd() = -1;
    }
}

}  // namespace
