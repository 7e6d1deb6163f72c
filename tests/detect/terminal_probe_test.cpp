// The ANSI and RIP probes against a scripted terminal on the caller's line.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "detect/terminal_probe.h"
#include "input/timekeeping.h"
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

// A terminal that answers the ANSI probe and then never stops sending: the drain lets
// it go after 10 s of bytes, or sooner when the caller's time is up. A continuous
// stream leaves a virtual clock no idle moment to move on in, so these run on the host's.
struct FloodCase {
    const char* name;
    int16_t timeLimit;
    int32_t secondsOnline;  // at the probe
    bool endsByTimeUp;
};
constexpr FloodCase floodCases[] = {
    {"ten seconds of bytes", 60, 0, false},
    {"the caller's time runs out", 1, 58, true},
};
const FloodCase* floodCase = nullptr;
std::atomic<bool> floodStops{false};
uint32_t drainTicks = 0;
int16_t leftAfterProbe = 0;

void flood() {
    const int peer = callerline::peerEnd();
    std::string seen;
    char buffer[64];
    while (seen.find("\x1B[6n") == std::string::npos) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) return;
        seen.append(buffer, static_cast<size_t>(n));
    }
    std::string bytes = "\x1B[" + std::string(4094, '7');
    while (!floodStops) {
        pollfd p{peer, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) return;
        if (n > 0) bytes.assign(4096, '7');
    }
}

void probeAFloodingTerminal() {
    const FloodCase& c = *floodCase;
    pc::useHostClock();
    callerline::connectCaller(38400);
    int buffer = 4 << 20;  // a stall of the playing thread must not look like a pause
    setsockopt(callerline::peerEnd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    pc::TimeOfDay now = pc::getTime();
    int32_t logon = now.hour * 3600 + now.minute * 60 + now.second - c.secondsOnline;
    if (logon < 0) logon += 86400;
    doorState.logonTime = LogonTime{static_cast<uint16_t>(logon / 3600), static_cast<uint16_t>(logon / 60 % 60),
                                    static_cast<uint16_t>(logon % 60)};
    doorState.timeLimit = c.timeLimit;

    floodStops = false;
    std::thread terminal(flood);
    uint32_t start = pc::biosTickCount();
    EXPECT_TRUE(detectAnsi());
    drainTicks = pc::biosTickCount() - start;
    leftAfterProbe = minutesLeft();
    floodStops = true;
    terminal.join();
    callerline::hangUp();
}

TEST(Probes, TheDrainLetsACallerWhoKeepsSendingGo) {
    for (const FloodCase& c : floodCases) {
        SCOPED_TRACE(c.name);
        floodCase = &c;
        alarm(60);  // a drain without a limit would never return
        EXPECT_EQ(callerline::runMachine(probeAFloodingTerminal), 0);
        alarm(0);
        if (c.endsByTimeUp) {
            EXPECT_LT(drainTicks, 180u);
            EXPECT_LT(leftAfterProbe, 1);
        } else {
            EXPECT_GE(drainTicks, 180u);
            EXPECT_GE(leftAfterProbe, 1);
        }
    }
}

}  // namespace
