// The UART driver at register level through the port log, and the receive ring and
// flow control with a caller on the line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/door_state.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "serial/uart_driver_internal.h"
#include "support/caller.h"
#include "support/machine.h"

using namespace door;

namespace {

using support::Caller;

constexpr uint16_t com1Base = 0x3F8;

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

// The port writes an operation makes, to compare against a table.
template <class Operation>
PortWrites writesDuring(Operation operation) {
    pc::startPortLog();
    operation();
    PortWrites writes;
    for (uint32_t i = 0; i < pc::portLogCount(); ++i)
        writes.emplace_back(pc::portLogEntry(i).port, pc::portLogEntry(i).value);
    pc::stopPortLog();
    return writes;
}

// Every byte waiting in the door's receive ring.
std::string takeRing() {
    std::string s;
    while (portByteWaiting()) s += static_cast<char>(readPortByte());
    return s;
}

// The door's port open on a scripted caller's line at a speed, as start-up leaves it.
void openOnCaller(int32_t baudRate) {
    doorState = DoorState{};
    support::openCallerPort(baudRate);
}

// Printable bytes only, so no XON or XOFF among them.
std::string pattern(size_t count, size_t offset) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += static_cast<char>(0x21 + (i + offset) % 90);
    return s;
}

struct IrqCase {
    int16_t port;
    int16_t irqNumber;
    uint16_t base;
    uint8_t vector;
    uint16_t maskPort;
    uint8_t maskBit;
    bool secondPic;
};

constexpr IrqCase irqCases[] = {
    {3, 0, 0x3E8, 0x0C, 0x21, 0x10, false},  // standard line of the port
    {4, 0, 0x2E8, 0x0B, 0x21, 0x08, false}, {2, 5, 0x2F8, 0x0D, 0x21, 0x20, false},
    {1, 7, 0x3F8, 0x0F, 0x21, 0x80, false}, {1, 10, 0x3F8, 0x72, 0xA1, 0x04, true},
    {2, 15, 0x2F8, 0x77, 0xA1, 0x80, true},
};

void openAndCloseEveryIrqCase() {
    if (portIsOpen()) closePort();
    for (const IrqCase& c : irqCases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " irq " << c.irqNumber);
        pc::resetSerialHardware();
        doorState = DoorState{};
        doorState.irqNumber = c.irqNumber;
        pc::InterruptHandler before = pc::getInterruptVector(c.vector);
        uint8_t maskBefore = pc::inPort(c.maskPort);
        uint8_t modemControlBefore = pc::inPort(static_cast<uint16_t>(c.base + 4));
        uint8_t openMask = static_cast<uint8_t>(maskBefore & ~c.maskBit);
        uint8_t openModemControl = static_cast<uint8_t>(modemControlBefore | 0x0B);

        PortWrites opening = writesDuring([&] { openPort(c.port); });
        EXPECT_EQ(opening, (PortWrites{{static_cast<uint16_t>(c.base + 4), openModemControl},
                                       {static_cast<uint16_t>(c.base + 1), 0x01},
                                       {c.maskPort, openMask},
                                       {static_cast<uint16_t>(c.base + 2), 0xC1}}));
        EXPECT_TRUE(portIsOpen());
        EXPECT_EQ(pc::getInterruptVector(c.vector), &receiveInterrupt);

        PortWrites pass = writesDuring([] {
            pc::disableInterrupts();
            receiveInterrupt();
            pc::enableInterrupts();
        });
        if (c.secondPic) {
            EXPECT_EQ(pass, (PortWrites{{0xA0, 0x20}, {0x20, 0x20}}));
        } else {
            EXPECT_EQ(pass, (PortWrites{{0x20, 0x20}}));
        }

        // DTR stays on when the line is given back; RTS goes off last.
        PortWrites closing = writesDuring([] { closePort(); });
        EXPECT_EQ(closing,
                  (PortWrites{{static_cast<uint16_t>(c.base + 2), 0x00},
                              {c.maskPort, static_cast<uint8_t>(openMask | c.maskBit)},
                              {static_cast<uint16_t>(c.base + 1), 0x00},
                              {static_cast<uint16_t>(c.base + 4), static_cast<uint8_t>(openModemControl & 0xF7)},
                              {static_cast<uint16_t>(c.base + 4), static_cast<uint8_t>(openModemControl & 0xF5)}}));
        EXPECT_FALSE(portIsOpen());
        EXPECT_EQ(pc::getInterruptVector(c.vector), before);
    }
}

TEST(OpenAndClose, HookTheChosenLineAndGiveItBack) { EXPECT_EQ(support::runProgram(openAndCloseEveryIrqCase), 0); }

void closedPortTouchesNothing() {
    if (portIsOpen()) closePort();
    pc::resetSerialHardware();
    doorState = DoorState{};
    doorState.baudRate = 2400;  // a drop file's speed with a port the driver cannot open
    PortWrites writes = writesDuring([] {
        openPort(0);
        openPort(5);
        configurePort(2400, 8, 0, 1);
        writePortByte('A');
        closePort();
    });
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(portIsOpen());
    // A closed port answers as for a local caller.
    EXPECT_FALSE(portByteWaiting());
    EXPECT_EQ(readPortByte(), 255);
    EXPECT_TRUE(carrierPresent());

    // A second open leaves the first port in use.
    openPort(2);
    EXPECT_TRUE(writesDuring([] { openPort(1); }).empty());
    PortWrites closing = writesDuring([] { closePort(); });
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.front(), (std::pair<uint16_t, uint8_t>{0x2FA, 0x00}));
}

TEST(OpenAndClose, AClosedPortTouchesNoHardware) { EXPECT_EQ(support::runProgram(closedPortTouchesNothing), 0); }

struct LineCase {
    int16_t dataBits, parity, stopBits;
    int lineControl;  // -1: nothing written
};

constexpr LineCase lineCases[] = {
    {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 1, 0x0A}, {8, 0, 2, 0x07}, {5, 0, 1, 0x00}, {6, 1, 2, 0x1D},
    {9, 0, 1, -1},   {4, 0, 1, -1},   {8, 3, 1, -1},   {8, -1, 1, -1},  {8, 0, 3, -1},   {8, 0, 0, -1},
};

struct SpeedCase {
    int32_t speed;
    int dll, dlm;  // -1: nothing written
};

constexpr SpeedCase speedCases[] = {
    {2400, 0x30, 0x00}, {9600, 0x0C, 0x00}, {38400, 0x03, 0x00}, {115200, 0x01, 0x00}, {300, 0x80, 0x01}, {0, -1, -1},
};

struct FifoCase {
    int16_t level;
    uint8_t control;
};

constexpr FifoCase fifoCases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {2, 0x00}, {0, 0x00}};

void programEveryLineSetting() {
    if (portIsOpen()) closePort();
    Caller caller;
    doorState = DoorState{};
    openPort(1);
    constexpr uint16_t lcr = 0x3FB;

    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(testing::Message() << c.dataBits << "," << c.parity << "," << c.stopBits);
        PortWrites writes = writesDuring([&] { setPortLine(c.dataBits, c.parity, c.stopBits); });
        if (c.lineControl < 0) {
            EXPECT_TRUE(writes.empty());
        } else {
            EXPECT_EQ(writes, (PortWrites{{lcr, static_cast<uint8_t>(c.lineControl)}}));
        }
    }

    for (const SpeedCase& c : speedCases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed);
        setPortLine(7, 1, 1);
        PortWrites writes = writesDuring([&] { setPortSpeed(c.speed); });
        if (c.dll < 0) {
            EXPECT_TRUE(writes.empty());
        } else {
            // DLAB on over the line format in force, the divisor, the format back.
            EXPECT_EQ(writes, (PortWrites{{lcr, 0x9A},
                                          {0x3F8, static_cast<uint8_t>(c.dll)},
                                          {0x3F9, static_cast<uint8_t>(c.dlm)},
                                          {lcr, 0x1A}}));
        }
    }

    for (const FifoCase& c : fifoCases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.level);
        EXPECT_EQ(writesDuring([&] { setFifo(c.level); }), (PortWrites{{0x3FA, c.control}}));
    }

    setPortLine(7, 1, 1);
    EXPECT_EQ(writesDuring([] { configurePort(19200, 8, 0, 1); }),
              (PortWrites{{lcr, 0x9A}, {0x3F8, 0x06}, {0x3F9, 0x00}, {lcr, 0x1A}, {lcr, 0x03}}));
    closePort();
}

TEST(PortSettings, LineFormatSpeedAndFifoRegisters) { EXPECT_EQ(support::runProgram(programEveryLineSetting), 0); }

TEST(ReceiveRing, AFullRingKeepsTheFirst1023BytesAndWrapsInOrder) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  EXPECT_FALSE(portByteWaiting());
                  EXPECT_EQ(readPortByte(), 255);

                  // More than the ring holds: the first 1023 stay readable, the rest is lost.
                  std::string flood = pattern(1100, 0);
                  caller.sends(flood);
                  ASSERT_TRUE(caller.settle());
                  EXPECT_EQ(takeRing(), flood.substr(0, 1023));
                  EXPECT_EQ(readPortByte(), 255);

                  // The write index now stands on the last slot: these bytes wrap to slot 0.
                  for (size_t round = 0; round < 3; ++round) {
                      std::string more = pattern(700, round);
                      caller.sends(more);
                      ASSERT_TRUE(caller.settle());
                      EXPECT_EQ(takeRing(), more) << "round " << round;
                  }
                  closePort();
              }),
              0);
}

TEST(FlowControl, XonAndXoffNeverReachTheRing) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  // Runs of data behind each flow-control byte fill the FIFO past its trigger
                  // level, so a handler that stopped at a flow-control byte would leave the line stuck.
                  std::string run1 = pattern(20, 0), run2 = pattern(20, 40);
                  caller.sends("A\x13" + run1 + "\x11" + run2 +
                               "\x13\x13\x11\x11"
                               "D");
                  ASSERT_TRUE(caller.settle());
                  EXPECT_EQ(takeRing(), "A" + run1 + run2 + "D");
                  closePort();
              }),
              0);
}

// The caller stops the door with XOFF; 100 ms later its next move releases the door's
// writePortByte, which waits meanwhile.
TEST(FlowControl, XoffHoldsOutputUntilReleased) {
    struct Case {
        const char* name;
        const char* release;  // sent by the caller; empty: the caller hangs up instead
        const char* ringAfter;
    };
    const Case cases[] = {
        {"XON", "\x11", ""},
        {"any other byte", "x", "x"},
        {"carrier loss", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(support::runProgram([&c] {
                      Caller caller;
                      openOnCaller(9600);
                      caller.sends("\x13");
                      ASSERT_TRUE(caller.settle());
                      const pc::TimeOfDay held = pc::getTime();
                      caller.script({{"", c.release, 100, c.release[0] == '\0'}});
                      PortWrites writes = writesDuring([] { writePortByte('Q'); });
                      const pc::TimeOfDay sent = pc::getTime();
                      EXPECT_GE((sent.second - held.second) * 100 + sent.hundredths - held.hundredths, 10)
                          << "Q went out before the release";
                      ASSERT_FALSE(writes.empty());
                      EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint8_t>{0x3F8, 'Q'}));
                      ASSERT_TRUE(caller.settle());
                      EXPECT_EQ(caller.heard(), c.release[0] == '\0' ? "" : "Q");
                      EXPECT_EQ(takeRing(), c.ringAfter);
                      closePort();
                  }),
                  0);
    }
}

// While XOFF holds, the service runs on every pass, told where each wait begins; a
// write of its own is dropped at once instead of waiting (and serving) again.
int servicePasses = 0;
int waitsBegun = 0;
void countingService(bool waitBegins) {
    ++servicePasses;
    if (!waitBegins) return;
    ++waitsBegun;
    writePortByte('n');  // its own output while XOFF holds: must neither recurse nor wait
}

TEST(FlowControl, AHeldWriteServesTheDoorAndDropsTheServicesOwnBytes) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  servicePasses = waitsBegun = 0;
                  serveWhileOutputHeld(countingService);
                  caller.sends("\x13");
                  ASSERT_TRUE(caller.settle());
                  caller.script({{"", "\x11", 1000}});
                  writePortByte('A');
                  caller.sends("\x13");
                  ASSERT_TRUE(caller.settle());
                  caller.script({{"", "x", 1000}});
                  writePortByte('B');
                  ASSERT_TRUE(caller.settle());
                  EXPECT_EQ(caller.heard(), "AB");
                  EXPECT_EQ(waitsBegun, 2);
                  EXPECT_GT(servicePasses, 2);
                  EXPECT_EQ(takeRing(), "x");
                  closePort();
                  // A closed port forgets the service: the next door's start-up sets its own.
                  openOnCaller(9600);
                  servicePasses = 0;
                  caller.sends("\x13");
                  ASSERT_TRUE(caller.settle());
                  caller.script({{"", "\x11", 100}});
                  writePortByte('C');
                  EXPECT_EQ(servicePasses, 0);
                  closePort();
              }),
              0);
}

// Once the door is ending, held output waits about a second in all (18 tick changes):
// XON within it lets the bytes through, else they are dropped, the later ones at once.
TEST(FlowControl, AnEndingDoorWaitsOnXoffASecondInAll) {
    struct Case {
        const char* name;
        uint32_t xonAfterMilliseconds;
        const char* heard;
        uint32_t leastTicks, mostTicks;
    };
    const Case cases[] = {
        {"XON in time", 500, "EF", 9, 10},
        {"XON too late", 5000, "", 18, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(support::runProgram([&c] {
                      Caller caller;
                      openOnCaller(9600);
                      serveWhileOutputHeld(countingService);
                      servicePasses = 0;
                      caller.sends("\x13");
                      ASSERT_TRUE(caller.settle());
                      caller.script({{"", "\x11", c.xonAfterMilliseconds}});
                      endingOutput();
                      const uint32_t start = pc::biosTickCount();
                      writePortByte('E');
                      writePortByte('F');
                      const uint32_t ticks = pc::biosTickCount() - start;
                      EXPECT_GE(ticks, c.leastTicks);
                      EXPECT_LE(ticks, c.mostTicks);
                      ASSERT_TRUE(caller.settle());
                      EXPECT_EQ(caller.heard(), c.heard);
                      EXPECT_EQ(servicePasses, 0) << "an ending door serves nothing more";
                      closePort();
                  }),
                  0);
    }
}

// writePortByte gives up on a byte the line will not take after 2160 changes of the
// tick count (two minutes), and the byte never reaches THR.
void expectByteDroppedAfter2160Ticks() {
    uint32_t start = pc::biosTickCount();
    PortWrites writes = writesDuring([] { writePortByte('Z'); });
    uint32_t ticks = pc::biosTickCount() - start;
    EXPECT_GE(ticks, 2160u);
    EXPECT_LE(ticks, 2161u);
    for (const auto& w : writes) EXPECT_NE(w.first, 0x3F8) << "a byte reached THR";
}

TEST(FlowControl, CtsLowDropsTheByteAfter2160TickChanges) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  pc::setClearToSend(1, false);

                  expectByteDroppedAfter2160Ticks();
                  EXPECT_EQ(caller.heard(), "");

                  pc::setClearToSend(1, true);
                  uint32_t start = pc::biosTickCount();
                  writePortByte('Y');
                  EXPECT_LE(pc::biosTickCount() - start, 1u);
                  EXPECT_EQ(caller.heard(), "Y");
                  closePort();
              }),
              0);
}

TEST(FlowControl, AStalledTransmitterDropsTheByteAfter2160TickChanges) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  // A caller that reads nothing: once the transmit batch is full, THRE stays clear.
                  caller.stopReading(true);
                  for (int sent = 0; (pc::inPort(com1Base + 5) & 0x20) != 0; ++sent) {
                      ASSERT_LT(sent, 1 << 20) << "THRE never cleared";
                      writePortByte('f');
                  }
                  expectByteDroppedAfter2160Ticks();
                  // Reading again, the caller gets everything before the dropped byte.
                  caller.stopReading(false);
                  const std::string heard = caller.heard();
                  EXPECT_EQ(heard.find('Z'), std::string::npos);
                  EXPECT_EQ(heard, std::string(heard.size(), 'f'));
                  closePort();
              }),
              0);
}

TEST(Carrier, FollowsTheModemAndTheLine) {
    EXPECT_EQ(support::runProgram([] {
                  Caller caller;
                  openOnCaller(9600);
                  pc::setCarrier(1, true);
                  EXPECT_TRUE(carrierPresent());
                  pc::setCarrier(1, false);
                  EXPECT_FALSE(carrierPresent());
                  pc::clearModemOverride(1);
                  EXPECT_TRUE(carrierPresent());
                  // The caller hangs up: the door sees it when it next looks at the carrier.
                  caller.hangUp();
                  EXPECT_FALSE(carrierPresent());
                  closePort();
              }),
              0);
}

// The line stops taking output: the modem holds CTS low, or the caller stops reading
// and the UART's transmit side fills (THRE stays clear). Undone by releaseLine.
enum class Stall { ctsLow, callerStoppedReading };

void stallLine(Caller& caller, Stall stall) {
    if (stall == Stall::ctsLow) {
        pc::setClearToSend(1, false);
        return;
    }
    caller.stopReading(true);
    for (int sent = 0; (pc::inPort(com1Base + 5) & 0x20) != 0; ++sent) {
        ASSERT_LT(sent, 1 << 20) << "THRE never cleared";
        pc::outPort(com1Base, ' ');
    }
}

void releaseLine(Caller& caller, Stall stall) {
    if (stall == Stall::ctsLow) {
        pc::setClearToSend(1, true);
        return;
    }
    caller.stopReading(false);
    ASSERT_TRUE(caller.settle());
    ASSERT_NE(pc::inPort(com1Base + 5) & 0x20, 0) << "THRE stayed clear";
}

const char* stallName(Stall stall) { return stall == Stall::ctsLow ? "CTS low" : "caller stopped reading"; }

// The tick count at the service's first pass, and the waits it was told began.
uint32_t firstServedAtTick = 0;
void timingService(bool waitBegins) {
    if (servicePasses++ == 0) firstServedAtTick = pc::biosTickCount();
    if (waitBegins) ++waitsBegun;
    writePortByte('n');  // its own output while the line is stuck: dropped, not waited in
}

// A CTS or THRE wait that outlasts two tick changes serves the door on every pass and
// still drops its byte after the shared 2160; two dropped bytes in a row are one wait
// to the service, since the line took nothing between them.
TEST(FlowControl, ALineThatTakesNothingServesTheDoorMeanwhile) {
    for (Stall stall : {Stall::ctsLow, Stall::callerStoppedReading}) {
        SCOPED_TRACE(stallName(stall));
        EXPECT_EQ(support::runProgram([stall] {
                      Caller caller;
                      openOnCaller(9600);
                      serveWhileOutputHeld(timingService);
                      servicePasses = waitsBegun = 0;
                      stallLine(caller, stall);
                      const uint32_t start = pc::biosTickCount();
                      writePortByte('Z');
                      EXPECT_GE(pc::biosTickCount() - start, 2160u);
                      EXPECT_LE(pc::biosTickCount() - start, 2161u);
                      EXPECT_GE(firstServedAtTick - start, 2u);
                      EXPECT_LE(firstServedAtTick - start, 3u);
                      writePortByte('Y');
                      EXPECT_GE(pc::biosTickCount() - start, 4320u);
                      EXPECT_LE(pc::biosTickCount() - start, 4322u);
                      EXPECT_GT(servicePasses, 2);
                      EXPECT_EQ(waitsBegun, 1);
                      releaseLine(caller, stall);
                      writePortByte('X');
                      ASSERT_TRUE(caller.settle());
                      const std::string heard = caller.heard();
                      EXPECT_EQ(heard.find_first_not_of(' '), heard.size() - 1) << ::testing::PrintToString(heard);
                      EXPECT_EQ(heard.back(), 'X');
                      closePort();
                  }),
                  0);
    }
}

// Once the door is ending, a line that takes nothing for about a second (18 tick
// changes) loses the byte, and the bytes after it at once; a byte it takes gives the
// second back, so a line that moves keeps getting the door's last words.
TEST(FlowControl, AnEndingDoorGivesAStuckLineASecond) {
    for (Stall stall : {Stall::ctsLow, Stall::callerStoppedReading}) {
        SCOPED_TRACE(stallName(stall));
        EXPECT_EQ(support::runProgram([stall] {
                      Caller caller;
                      openOnCaller(9600);
                      serveWhileOutputHeld(timingService);
                      servicePasses = 0;
                      stallLine(caller, stall);
                      endingOutput();
                      uint32_t start = pc::biosTickCount();
                      writePortByte('E');
                      EXPECT_GE(pc::biosTickCount() - start, 18u);
                      EXPECT_LE(pc::biosTickCount() - start, 19u);
                      start = pc::biosTickCount();
                      writePortByte('F');
                      EXPECT_LE(pc::biosTickCount() - start, 1u);
                      releaseLine(caller, stall);
                      writePortByte('G');
                      stallLine(caller, stall);
                      start = pc::biosTickCount();
                      writePortByte('H');
                      EXPECT_GE(pc::biosTickCount() - start, 17u);
                      EXPECT_LE(pc::biosTickCount() - start, 19u);
                      releaseLine(caller, stall);
                      ASSERT_TRUE(caller.settle());
                      std::string heard = caller.heard();
                      heard.erase(0, heard.find_first_not_of(' '));
                      heard.erase(heard.find_last_not_of(' ') + 1);
                      EXPECT_EQ(heard, "G");
                      EXPECT_EQ(servicePasses, 0) << "an ending door serves nothing more";
                      closePort();
                  }),
                  0);
    }
}

}  // namespace
