// The 16550A at register level: the divisor latch, interrupt identification and its
// priorities, FIFO trigger levels and the character time-out, line and modem status,
// and a driver-like handler receiving from a caller on a socketpair.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"
#include "pc/uart_registers.h"
#include "host/timers.h"
#include "support/machine.h"

namespace {

constexpr uint16_t base = 0x3F8;
using namespace pc::uart;
constexpr uint16_t RBR = base + regData, THR = base + regData, DLL = base + regData, IER = base + regInterruptEnable,
                   DLM = base + regInterruptEnable, IIR = base + regInterruptId, FCR = base + regInterruptId,
                   LCR = base + regLineControl, MCR = base + regModemControl, LSR = base + regLineStatus,
                   MSR = base + regModemStatus, SCR = base + regScratch;

// One register access of a script: a write, or a read with the value it must give.
struct Step {
    char op;  // 'w' or 'r'
    uint16_t port;
    uint8_t value;
};

void run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.op == 'w') {
            pc::outPort(s.port, s.value);
        } else {
            EXPECT_EQ(pc::inPort(s.port), s.value) << "step " << i << ": port " << std::hex << s.port;
        }
    }
}

using Clock = std::chrono::steady_clock;

struct UartTest : ::testing::Test {
    int peer = -1;
    int doorEnd = -1;
    void SetUp() override { pc::resetSerialHardware(); }
    void TearDown() override {
        pc::resetSerialHardware();
        if (peer >= 0) close(peer);
        pc::useHostClock();
    }
    void wireCaller() {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        pc::wireComToDescriptor(1, ends[0]);
        doorEnd = ends[0];
        peer = ends[1];
    }
    // The machine has taken everything the caller sent out of the socket.
    bool socketEmpty() const {
        int pending = 0;
        ioctl(doorEnd, FIONREAD, &pending);
        return pending == 0;
    }
};

TEST_F(UartTest, LineControlAndTheDivisorLatch) {
    struct Case {
        uint8_t lcr;
        uint16_t divisor;
    } cases[] = {{0x03, 48}, {0x1A, 12}, {0x0A, 384}, {0x07, 1}, {0x00, 6}, {0x3F, 0xFFFF}};
    run({{'w', MCR, 0x10}, {'w', IER, 0x05}});  // loopback: a byte that reached THR would show in LSR
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LCR " << int(c.lcr));
        uint8_t low = static_cast<uint8_t>(c.divisor & 0xFF), high = static_cast<uint8_t>(c.divisor >> 8);
        run({{'w', LCR, static_cast<uint8_t>(c.lcr | 0x80)},
             {'w', DLL, low},
             {'w', DLM, high},
             {'r', DLL, low},
             {'r', DLM, high},
             {'r', LCR, static_cast<uint8_t>(c.lcr | 0x80)},
             {'w', LCR, c.lcr},
             {'r', LCR, c.lcr},
             {'r', IER, 0x05},  // the latch never touched IER
             {'r', LSR, 0x60},  // nor went out through THR
             {'w', LCR, static_cast<uint8_t>(c.lcr | 0x80)},
             {'r', DLL, low},
             {'w', LCR, c.lcr}});
    }
    run({{'w', IER, 0xFF}, {'r', IER, 0x0F}, {'w', SCR, 0x5A}, {'r', SCR, 0x5A}, {'w', MCR, 0xFF}, {'r', MCR, 0x1F}});
}

TEST_F(UartTest, InterruptIdentificationAndPriorities) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing pending", {{'w', IER, 0x0D}, {'r', IIR, 0x01}}},
        {"FIFO enabled shows in the top bits", {{'w', FCR, 0x01}, {'r', IIR, 0xC1}}},
        {"THRE on enabling, cleared by reading IIR", {{'w', IER, 0x02}, {'r', IIR, 0x02}, {'r', IIR, 0x01}}},
        {"THRE again after a write", {{'w', IER, 0x02}, {'r', IIR, 0x02}, {'w', THR, 'a'}, {'r', IIR, 0x02}}},
        {"received data until RBR is read",
         {{'w', IER, 0x01}, {'w', THR, 'a'}, {'r', IIR, 0x04}, {'r', RBR, 'a'}, {'r', IIR, 0x01}}},
        {"received data before THRE",
         {{'w', IER, 0x03}, {'w', THR, 'a'}, {'r', IIR, 0x04}, {'r', RBR, 'a'}, {'r', IIR, 0x02}}},
        {"line status before received data; the overrun keeps the newer byte",
         {{'w', IER, 0x05},
          {'w', THR, 'a'},
          {'w', THR, 'b'},
          {'r', IIR, 0x06},
          {'r', LSR, 0x63},
          {'r', IIR, 0x04},
          {'r', RBR, 'b'},
          {'r', LSR, 0x60}}},
        {"modem status last, cleared by reading MSR",
         {{'w', IER, 0x0A}, {'r', IIR, 0x02}, {'w', MCR, 0x12}, {'r', IIR, 0x00}, {'r', MSR, 0x11}, {'r', IIR, 0x01}}},
        {"all at once, in order",
         {{'w', IER, 0x0F},
          {'w', MCR, 0x13},
          {'w', THR, 'a'},
          {'w', THR, 'b'},
          {'r', IIR, 0x06},
          {'r', LSR, 0x63},
          {'r', IIR, 0x04},
          {'r', RBR, 'b'},
          {'r', IIR, 0x02},
          {'r', IIR, 0x00},
          {'r', MSR, 0x33},
          {'r', IIR, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetSerialHardware();
        // Loopback: THR comes back as received data, MCR plays the modem (CTS falls).
        run({{'w', MCR, 0x10}, {'r', MSR, 0x01}});
        run(c.steps);
    }
}

TEST_F(UartTest, FifoTriggerLevels) {
    struct Case {
        uint8_t fcr, trigger;
    } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << int(c.trigger));
        pc::resetSerialHardware();
        run({{'w', MCR, 0x10}, {'w', FCR, c.fcr}, {'w', IER, 0x01}});
        for (uint8_t i = 0; i + 1 < c.trigger; ++i) pc::outPort(THR, static_cast<uint8_t>('a' + i));
        // Below the trigger only the time-out may have come, if the host was slow.
        EXPECT_NE(pc::inPort(IIR) & 0x0F, 0x04);
        pc::outPort(THR, static_cast<uint8_t>('a' + c.trigger - 1));
        EXPECT_EQ(pc::inPort(IIR), 0xC4);
        for (uint8_t i = 0; i < c.trigger; ++i) EXPECT_EQ(pc::inPort(RBR), 'a' + i);
        EXPECT_EQ(pc::inPort(LSR) & 0x01, 0);
    }
    // Sixteen fit; the seventeenth is an overrun. The receive reset empties the FIFO.
    pc::resetSerialHardware();
    run({{'w', MCR, 0x10}, {'w', FCR, 0xC1}});
    for (int i = 0; i < 17; ++i) pc::outPort(THR, static_cast<uint8_t>(i));
    run({{'r', LSR, 0x63}, {'w', FCR, 0xC3}, {'r', LSR, 0x60}});
}

TEST_F(UartTest, CharacterTimeOutDeliversTheTail) {
    // 115200 bit/s: four characters are 0.35 ms.
    run({{'w', LCR, 0x83},
         {'w', DLL, 1},
         {'w', DLM, 0},
         {'w', LCR, 0x03},
         {'w', MCR, 0x10},
         {'w', FCR, 0xC1},
         {'w', IER, 0x01},
         {'w', THR, 'x'},
         {'w', THR, 'y'},
         {'w', THR, 'z'}});
    EXPECT_TRUE(support::runLinesUntil([] { return pc::inPort(IIR) == 0xCC; }));
    // Reading restarts the clock; the time-out comes again for what is left.
    EXPECT_EQ(pc::inPort(RBR), 'x');
    EXPECT_TRUE(support::runLinesUntil([] { return pc::inPort(IIR) == 0xCC; }));
    EXPECT_EQ(pc::inPort(RBR), 'y');
    EXPECT_EQ(pc::inPort(RBR), 'z');
    EXPECT_FALSE(support::runLinesUntil([] { return pc::inPort(IIR) != 0xC1; }, 20))
        << "an empty FIFO times out nothing";
}

TEST_F(UartTest, ModemStatusFollowsTheLineAndTheTestModem) {
    run({{'r', MSR, 0x10}});  // no modem: clear to send, nothing else
    wireCaller();
    pc::pollSerialLines();
    run({{'r', MSR, 0xBA}, {'r', MSR, 0xB0}});  // carrier and DSR came: their deltas once
    pc::setCarrier(1, false);
    run({{'r', MSR, 0x38}, {'r', MSR, 0x30}});
    pc::setClearToSend(1, false);
    run({{'r', MSR, 0x21}, {'r', MSR, 0x20}});
    pc::clearModemOverride(1);
    run({{'r', MSR, 0xB9}, {'r', MSR, 0xB0}});
    run({{'w', MCR, 0x1F}, {'r', MSR, 0xF0}, {'w', MCR, 0x1B}, {'r', MSR, 0xB4}, {'w', MCR, 0x00}, {'r', MSR, 0xB0}});
    close(peer);
    peer = -1;
    EXPECT_TRUE(support::runLinesUntil([] { return (pc::inPort(MSR) & 0x80) == 0; }));
}

TEST_F(UartTest, StatusReadsWithNothingNewAreIdlePolls) {
    pc::useVirtualClock({12, 0, 0, 0});
    uint32_t before = pc::machine::idleWaitCount();
    for (int i = 0; i < 200; ++i) (void)pc::inPort(MSR);
    EXPECT_GT(pc::machine::idleWaitCount(), before);
    before = pc::machine::idleWaitCount();
    for (int i = 0; i < 200; ++i) (void)pc::inPort(LSR);
    EXPECT_GT(pc::machine::idleWaitCount(), before);
    // A status read that shows something new is not.
    run({{'w', MCR, 0x10}});
    before = pc::machine::idleWaitCount();
    for (int i = 0; i < 200; ++i) {
        pc::outPort(THR, 'a');
        (void)pc::inPort(LSR);
        (void)pc::inPort(RBR);
    }
    EXPECT_EQ(pc::machine::idleWaitCount(), before);
}

// A handler as a door's driver writes it: IIR, drain RBR while data ready, EOI.
std::string received;
uint32_t handlerCalls = 0;
bool handlerDrains = true;

void receiveHandler() {
    ++handlerCalls;
    if ((pc::inPort(IIR) & 0x07) == 0x04 && handlerDrains) {
        do {
            received += static_cast<char>(pc::inPort(RBR));
        } while ((pc::inPort(LSR) & 0x01) != 0);
    }
    pc::outPort(0x20, 0x20);
}

void openLikeADriver() {
    received.clear();
    handlerCalls = 0;
    pc::setInterruptVector(0x0C, receiveHandler);
    run({{'w', LCR, 0x83}, {'w', DLL, 1}, {'w', DLM, 0}, {'w', LCR, 0x03}});
    pc::disableInterrupts();
    run({{'w', MCR, 0x0B}, {'w', IER, 0x01}});
    pc::outPort(0x21, static_cast<uint8_t>(pc::inPort(0x21) & ~0x10));
    pc::enableInterrupts();
    pc::outPort(FCR, 0xC1);
}

std::string pattern(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += static_cast<char>(i * 7 % 251);
    return s;
}

TEST_F(UartTest, AHandlerThatDrainsReceivesAPasteInOrder) {
    wireCaller();
    openLikeADriver();
    // The line's pace on the virtual clock: each idle wait moves time on to the next
    // character the handler is interrupted for.
    pc::useVirtualClock({12, 0, 0, 0});
    std::string paste = pattern(1 << 20);  // a megabyte
    size_t written = 0;
    for (int wait = 0; wait < 1000000 && received.size() < paste.size(); ++wait) {
        if (written < paste.size()) {
            ssize_t n = send(peer, paste.data() + written, paste.size() - written, MSG_DONTWAIT);
            if (n > 0) written += static_cast<size_t>(n);
        }
        pc::waitIdle();
        pc::machine::boundary();  // where the handler runs
    }
    EXPECT_TRUE(received == paste) << "received " << received.size() << " bytes";
    EXPECT_GE(handlerCalls, paste.size() / 16);
    EXPECT_EQ(pc::inPort(LSR) & 0x02, 0) << "no overrun";
}

// The caller has sent three seconds' worth at once; the driver, interrupted for every
// character (trigger 1), counts what it got as virtual time goes on.
TEST_F(UartTest, TheLineDeliversAtTheProgrammedSpeedAfterABurst) {
    for (uint32_t speed : {2400u, 38400u}) {
        SCOPED_TRACE(speed);
        pc::resetSerialHardware();
        wireCaller();
        openLikeADriver();
        uint16_t divisor = static_cast<uint16_t>(115200 / speed);
        run({{'w', LCR, 0x83},
             {'w', DLL, static_cast<uint8_t>(divisor)},
             {'w', DLM, 0},
             {'w', LCR, 0x03},
             {'w', FCR, 0x01}});
        pc::useVirtualClock({12, 0, 0, 0});
        const size_t perSecond = speed / 10;  // start, 8 data and stop bits
        std::string sent = pattern(3 * perSecond + 16);
        ASSERT_EQ(write(peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        auto receivedBy = [](uint64_t at) {
            while (pc::timers::now() < at) {
                pc::waitIdle();
                pc::machine::boundary();
            }
            return received.size();
        };
        uint64_t start = pc::timers::now();
        pc::pollSerialLines();
        pc::machine::boundary();
        EXPECT_EQ(received.size(), 16u) << "the burst allowance comes at once";
        int inHost = 0;
        ioctl(doorEnd, FIONREAD, &inHost);
        EXPECT_GE(static_cast<size_t>(inHost), sent.size() - 16 - 384) << "the rest waits in the host";
        for (uint64_t second = 1; second <= 2; ++second) {
            size_t got = receivedBy(start + second * 1000 * pc::timers::millisecond);
            EXPECT_GE(got, 16 + second * perSecond - 1) << "after " << second << " s";
            EXPECT_LE(got, 16 + second * perSecond) << "after " << second << " s";
        }
        EXPECT_EQ(received, sent.substr(0, received.size()));
        close(peer);
        peer = -1;
    }
}

// A power-on reset takes the line back to the speed the BIOS leaves a port: what the
// last run programmed must not change how much of the next caller's input the line
// holds at once, or two runs of one program differ.
TEST_F(UartTest, APowerOnResetForgetsTheSpeedOfTheRunBefore) {
    wireCaller();
    openLikeADriver();  // 115200 bit/s
    close(peer);
    peer = -1;
    pc::resetSerialHardware();
    wireCaller();
    const std::string sent = pattern(2000);
    ASSERT_EQ(write(peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    pc::pollSerialLines();
    int inHost = 0;
    ASSERT_EQ(ioctl(doorEnd, FIONREAD, &inHost), 0);
    EXPECT_GE(inHost, 2000 - 96) << "the line holds no more than 0.1 s at 9600 bit/s";
}

TEST_F(UartTest, AHandlerThatLeavesDataGetsNoSecondInterrupt) {
    wireCaller();
    openLikeADriver();
    handlerDrains = false;
    std::string burst = pattern(40);
    ASSERT_EQ(write(peer, burst.data(), burst.size()), 40);
    EXPECT_TRUE(support::runLinesUntil([] { return handlerCalls > 0; }));
    // The FIFO stays full and the output high: no new edge, and what the caller sends
    // meanwhile is lost with an overrun.
    EXPECT_TRUE(support::runLinesUntil([] { return (pc::inPort(LSR) & 0x02) != 0; }));
    EXPECT_TRUE(support::runLinesUntil([&] { return socketEmpty(); }));
    EXPECT_EQ(handlerCalls, 1u);
    std::string left;
    while ((pc::inPort(LSR) & 0x01) != 0) left += static_cast<char>(pc::inPort(RBR));
    EXPECT_EQ(left, burst.substr(0, 16));

    // Drained, the output falls; the next byte is a new edge.
    handlerDrains = true;
    ASSERT_EQ(write(peer, "!", 1), 1);
    EXPECT_TRUE(support::runLinesUntil([] { return received.find('!') != std::string::npos; }));
    EXPECT_EQ(handlerCalls, 2u);
}

TEST_F(UartTest, TransmitHoldsThreWhileTheHostCannotTakeMore) {
    wireCaller();
    int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string sent;
    // Nobody reads: THRE must clear, and stay clear, long before a megabyte.
    while (sent.size() < (1u << 20)) {
        if ((pc::inPort(LSR) & 0x20) == 0 && !support::runLinesUntil([] { return (pc::inPort(LSR) & 0x20) != 0; }, 50))
            break;
        char b = static_cast<char>('A' + sent.size() % 26);
        pc::outPort(THR, static_cast<uint8_t>(b));
        sent += b;
    }
    ASSERT_LT(sent.size(), 1u << 20);
    EXPECT_EQ(pc::inPort(LSR) & 0x60, 0) << "neither THRE nor TEMT";

    // The far end reads; THRE comes back and nothing was lost on the way.
    std::string got;
    char buffer[65536];
    auto readAll = [&] {
        pollfd p{peer, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got.size() >= sent.size();
    };
    EXPECT_TRUE(support::runLinesUntil(readAll));
    EXPECT_TRUE(support::runLinesUntil([] { return (pc::inPort(LSR) & 0x60) == 0x60; }));
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

// Which vector took the interrupt: a driver's handler on each line a jumper may choose.
std::vector<uint8_t> vectorsTaken;
template <uint8_t vector>
void recordingDriver() {
    vectorsTaken.push_back(vector);
    while ((pc::inPort(LSR) & 0x01) != 0) (void)pc::inPort(RBR);
    if (vector >= 0x70) pc::outPort(0xA0, 0x20);
    pc::outPort(0x20, 0x20);
}

TEST_F(UartTest, TheJumperPutsTheInterruptOnItsLine) {
    const struct {
        const char* option;
        uint8_t vector;
    } cases[] = {{"", 0x0C}, {",irq=5", 0x0D}, {",irq=10", 0x72}, {",irq=2", 0x0A}};  // 2 arrives as IRQ 9
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        pc::resetSerialHardware();
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ASSERT_TRUE(pc::wireComToSetting(1, ("fd:" + std::to_string(ends[0]) + c.option).c_str()));
        vectorsTaken.clear();
        pc::setInterruptVector(0x0A, recordingDriver<0x0A>);
        pc::setInterruptVector(0x0C, recordingDriver<0x0C>);
        pc::setInterruptVector(0x0D, recordingDriver<0x0D>);
        pc::setInterruptVector(0x72, recordingDriver<0x72>);
        pc::outPort(0x21, 0x00);
        pc::outPort(0xA1, 0x00);
        run({{'w', MCR, 0x0B}, {'w', IER, 0x01}});
        ASSERT_EQ(write(ends[1], "k", 1), 1);
        EXPECT_TRUE(support::runLinesUntil([] { return !vectorsTaken.empty(); }));
        EXPECT_EQ(vectorsTaken, std::vector<uint8_t>{c.vector});
        pc::resetSerialHardware();
        close(ends[0]);
        close(ends[1]);
    }
}

TEST_F(UartTest, NoModemDiscardsOutput) {
    for (int i = 0; i < 10000; ++i) pc::outPort(THR, 'x');
    run({{'r', LSR, 0x60}});
}

}  // namespace
