// The ANSI and RIP probes against a scripted terminal on the caller's line.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>
#include <thread>

#include "detect/terminal_probe.h"
#include "base/door_state.h"
#include "base/timekeeping.h"
#include "pc/clock.h"
#include "pc/ports.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/machine.h"

using namespace door;

namespace {

using support::Caller;

// Checks what the ANSI and RIP probes send, how long they wait, how they judge the answer and what
// they leave unread. Most tests open the port on a scripted caller inside runProgram and compare
// BIOS ticks exactly, on a clock that moves only as the door waits. The tests about simultaneous
// hang-up and endless sending use a socketpair, a real thread and the host's clock instead, so
// they can only check bounds or outcomes. The port has to be opened anew for each run, because
// opening it also resets the shared door state. The four rubouts here match the query's four
// bytes, ESC included, and wipe them from a terminal that printed them.
const std::string ansiQuery = "\x1B[6n\b \b\b \b\b \b\b \b";
// Three bytes to ask, so three rubouts.
const std::string ripQuery = "\x1B[!\b \b\b \b\b \b";

// Returns only what has already arrived and does not wait, so a test must let the caller finish
// sending before it relies on the result.
std::string takeRing() {
    std::string s;
    while (portByteWaiting()) s += static_cast<char>(readPortByte());
    return s;
}

// The door's port open on the caller's line, the caller logged on now, as start-up
// leaves it.
void openOnCaller(int32_t baudRate) {
    // A run that ended inside a probe may have left the port open.
    if (portIsOpen()) closePort();
    // The reset has to come before the logon and the port set-up, or it would wipe what they store
    // in the state.
    doorState = DoorState{};
    support::logOnNow();
    support::openCallerPort(baudRate);
}

// With no port open, both answers are fixed: the local screen does ANSI but not RIP. The empty
// port log and the unmoved tick count show that neither probe sent a query or waited.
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
                  // The byte has to be in the ring before the call, or the zero-second wait below
                  // could miss it.
                  ASSERT_TRUE(caller.settle());
                  uint32_t start = pc::biosTickCount();
                  EXPECT_EQ(waitRemoteByte(0), 'k');
                  // A waiting byte is returned before any time passes, even with a wait of 0
                  // seconds.
                  EXPECT_EQ(pc::biosTickCount(), start);

                  // A wait lasts 18 ticks for each second, so 3 s is 54 ticks, but at least one
                  // tick: 0 s still gives the line one tick before it returns -1.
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
    // 6 s is 6 * 18 = 108 ticks and 3 s is 3 * 18 = 54. The pair 2399 and 2400 pins the exact
    // speed at which the wait becomes shorter.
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

                      // The RIP probe has its own full wait, so the count starts again. A silent
                      // terminal thus costs both waits, 216 ticks in all at 300 bps.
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
    // Sent before the probe starts, so these bytes are already in the ring when it asks.
    const char* typedBefore;
    // Counted from the moment the terminal has seen the whole query.
    uint32_t answerAfterMs;
    const char* answer;
    bool expected;
    const char* leftInRing;  // once the terminal is done
};

// Plays each case in a program run of its own, with a new caller and a freshly opened port, so
// bytes left unread by one case cannot reach the next.
void probeEach(const TerminalCase* first, const TerminalCase* last) {
    for (const TerminalCase* c = first; c != last; ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(support::runProgram([c] {
                      Caller caller;
                      openOnCaller(c->baudRate);
                      caller.sends(c->typedBefore);
                      // Without this the typed bytes might arrive after the query and be judged as
                      // the answer.
                      ASSERT_TRUE(caller.settle());
                      const std::string& query = c->rip ? ripQuery : ansiQuery;
                      caller.script({{query, c->answer, c->answerAfterMs}});
                      bool result = c->rip ? detectRip() : detectAnsi();
                      // The terminal hears the query once and nothing else, whatever it answers.
                      EXPECT_EQ(caller.heard(), query);
                      EXPECT_EQ(result, c->expected);
                      // A late answer can arrive after the probe has given up. The script has to
                      // finish first, or the ring would be looked at before those bytes are in it.
                      ASSERT_TRUE(caller.finishScript());
                      EXPECT_EQ(takeRing(), c->leftInRing);
                      closePort();
                  }),
                  0);
    }
}

// ESC first means ANSI and R first means RIP. On a match the rest of the answer is drained, so it
// cannot pass for typed keys later. On a mismatch only the judged byte is gone: RIPSCRIP015400
// leaves IPSCRIP015400. Input typed before the query is thrown away, or the a of abc would be
// judged and the probe would fail.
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
    // An empty answer leaves the probe waiting for its first byte. ESC [ passes the first-byte
    // test, so the line drops while the probe is draining the rest.
    constexpr HangUpCase cases[] = {{"first byte", ""}, {"drain", "\x1B["}};
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool returned = false;
        EXPECT_EQ(support::runProgram([&] {
                      Caller caller;
                      openOnCaller(9600);
                      pc::setEndHandler(closePort);  // as the door's shutdown does
                      // The second step expects and sends nothing; it only hangs up 100 ms after
                      // the first.
                      caller.script({{ansiQuery, c.answer}, {"", "", 100, true}});
                      (void)detectAnsi();
                      // Reached only if the probe comes back to its caller, which a lost carrier
                      // must prevent.
                      returned = true;
                  }),
                  0);
        EXPECT_FALSE(returned);
    }
}

// A real socket's caller who answers and hangs up at once: the answer's bytes and the
// end of the line come together, and the drain must not take the lost carrier for the
// answer's end.
TEST(Probes, ACallerWhoAnswersAndHangsUpAtOnceEndsTheProgram) {
    // The order in which the bytes and the closed line are noticed depends on thread timing, so
    // one round could pass by luck.
    for (int round = 0; round < 10; ++round) {
        bool returned = false;
        EXPECT_EQ(support::runProgram(
                      [&] {
                          int ends[2];
                          ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
                          // COM1 has to be wired to the socket before openOnCaller opens the port
                          // on it.
                          pc::wireComToDescriptor(1, ends[0]);
                          openOnCaller(38400);
                          pc::setEndHandler(closePort);
                          std::thread terminal([peer = ends[1]] {
                              std::string seen;
                              char buffer[64];
                              while (seen.find("\x1B[!") == std::string::npos) {
                                  // The 5 s limit lets the thread finish, and so be joined, even
                                  // if no query ever comes.
                                  pollfd p{peer, POLLIN, 0};
                                  if (poll(&p, 1, 5000) <= 0) break;
                                  ssize_t n = read(peer, buffer, sizeof buffer);
                                  if (n <= 0) break;
                                  seen.append(buffer, static_cast<size_t>(n));
                              }
                              (void)!write(peer, "RIPSCRIP015400", 14);
                              close(peer);
                          });
                          // Joins the thread however the block is left, also when the probe leaves
                          // it by unwinding. Destroying a std::thread that was not joined would
                          // terminate the test process.
                          struct Joined {
                              std::thread& t;
                              ~Joined() { t.join(); }
                          } joined{terminal};
                          (void)detectRip();
                          returned = true;
                      },
                      support::Run().onHostClock()),
                  0);
        EXPECT_FALSE(returned) << "round " << round;
    }
}

// A terminal that answers the ANSI probe and then never stops sending: the drain lets
// it go after 10 s of bytes, or sooner when the caller's time is up. A continuous
// stream leaves a virtual clock no idle moment to move on in, so these run on the
// host's, the terminal a thread on the far end of a socketpair wired to COM1.
struct FloodCase {
    const char* name;
    // In minutes. With a limit of 1 and 58 seconds online, the caller has 2 seconds left, well
    // short of the 10-second limit on the drain.
    int16_t timeLimit;
    int32_t secondsOnline;  // at the probe
    bool endsByTimeUp;
};
constexpr FloodCase floodCases[] = {
    {"ten seconds of bytes", 60, 0, false},
    {"the caller's time runs out", 1, 58, true},
};

// Waits for the query, answers with one ESC [ and then sends digits until told to stop or the line
// fails.
void flood(int peer, const std::atomic<bool>& stops) {
    std::string seen;
    char buffer[64];
    while (seen.find("\x1B[6n") == std::string::npos) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) return;
        seen.append(buffer, static_cast<size_t>(n));
    }
    // 2 + 4094 makes a first block of 4096 bytes, the size of the later blocks.
    std::string bytes = "\x1B[" + std::string(4094, '7');
    while (!stops) {
        // Wakes at least every 100 ms to look at the stop flag, even when the door has stopped
        // reading and the buffer is full.
        pollfd p{peer, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        // MSG_NOSIGNAL turns a closed line into an error instead of a signal that would kill the
        // tests. MSG_DONTWAIT keeps a full buffer from blocking the thread past the stop flag.
        ssize_t n = send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) return;
        if (n > 0) bytes.assign(4096, '7');
    }
}

TEST(Probes, TheDrainLetsACallerWhoKeepsSendingGo) {
    for (const FloodCase& c : floodCases) {
        SCOPED_TRACE(c.name);
        uint32_t drainTicks = 0;
        int16_t leftAfterProbe = 0;
        alarm(60);  // a drain without a limit would never return
        EXPECT_EQ(support::runProgram(
                      [&] {
                          int ends[2];
                          ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
                          const int peer = ends[1];
                          int buffer = 4 << 20;  // a stall of the playing thread must not look like a pause
                          ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
                          pc::wireComToDescriptor(1, ends[0]);
                          openOnCaller(38400);
                          pc::TimeOfDay now = pc::getTime();
                          int32_t logon = now.hour * 3600 + now.minute * 60 + now.second - c.secondsOnline;
                          if (logon < 0) logon += 86400;
                          doorState.logonTime =
                              LogonTime{static_cast<uint16_t>(logon / 3600), static_cast<uint16_t>(logon / 60 % 60),
                                        static_cast<uint16_t>(logon % 60)};
                          doorState.timeLimit = c.timeLimit;

                          std::atomic<bool> stops{false};
                          std::thread terminal(flood, peer, std::cref(stops));
                          uint32_t start = pc::biosTickCount();
                          EXPECT_TRUE(detectAnsi());
                          drainTicks = pc::biosTickCount() - start;
                          leftAfterProbe = minutesLeft();
                          stops = true;
                          terminal.join();
                          closePort();
                          close(peer);
                      },
                      support::Run().onHostClock()),
                  0);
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
