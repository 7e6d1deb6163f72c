// The two 8259s and the CPU's interrupt flag: masking, fixed priorities with the
// slave on the master's IRQ 2, in-service blocking, non-specific EOI, edge-triggered
// requests, and handlers taken at instruction boundaries.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"

namespace {

std::vector<uint8_t> taken;
bool handlersSendEoi = true;
bool flagInsideHandler = true;

template <uint8_t vector>
void recordingHandler() {
    taken.push_back(vector);
    flagInsideHandler = pc::interruptsEnabled();
    if (!handlersSendEoi) return;
    // A slave interrupt is in service on both controllers, as its own line and as the master's IRQ
    // 2. Vector 0x72 therefore needs an EOI at 0xA0 and another at 0x20; vector 0x0C needs the
    // second alone.
    if (vector >= 0x70) pc::outPort(0xA0, 0x20);
    pc::outPort(0x20, 0x20);
}

// The pack expands to one call per IRQ, with the same formula for the table slot and the recorded
// number: IRQ 3 gives 0x08 + 3 = 0x0B, IRQ 10 gives 0x70 + 10 - 8 = 0x72.
template <uint8_t... irqs>
void installRecorders(std::integer_sequence<uint8_t, irqs...>) {
    ((pc::setInterruptVector(irqs < 8 ? static_cast<uint8_t>(0x08 + irqs) : static_cast<uint8_t>(0x70 + irqs - 8),
                             recordingHandler<(irqs < 8 ? 0x08 + irqs : 0x70 + irqs - 8)>)),
     ...);
}

// Command 0x0B selects the in-service register for the next read of the command port; 0x0A in
// readIrr selects the request register. Bit n is the controller's own line n, so IRQ 10 is bit 2
// of the slave.
uint8_t readIsr(uint16_t command) {
    pc::outPort(command, 0x0B);
    return pc::inPort(command);
}

uint8_t readIrr(uint16_t command) {
    pc::outPort(command, 0x0A);
    return pc::inPort(command);
}

void runBoundaries(int count = 8) {
    for (int i = 0; i < count; ++i) pc::machine::boundary();
}

// Power-on controllers with every line unmasked and a recording handler on every vector.
void freshControllers() {
    pc::resetSerialHardware();
    // The recorders go in after the reset: the BIOS handler test below relies on the reset to take
    // them out again.
    installRecorders(std::make_integer_sequence<uint8_t, 16>{});
    taken.clear();
    handlersSendEoi = true;
    pc::outPort(0x21, 0x00);
    pc::outPort(0xA1, 0x00);
}

void dropAllLines() {
    for (uint8_t irq = 0; irq < 16; ++irq) pc::pic::setLine(irq, false);
}

struct PicTest : ::testing::Test {
    void SetUp() override { freshControllers(); }
    void TearDown() override {
        dropAllLines();
        pc::resetSerialHardware();
    }
};

TEST_F(PicTest, PriorityMaskingAndCascade) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lines;
        uint8_t masterMask, slaveMask;
        std::vector<uint8_t> vectors;
    } cases[] = {
        {"IRQ 0 first, then by number", {4, 3, 0}, 0x00, 0x00, {0x08, 0x0B, 0x0C}},
        {"the slave stands at IRQ 2", {3, 10}, 0x00, 0x00, {0x72, 0x0B}},
        {"IRQ 1 before the slave", {10, 1}, 0x00, 0x00, {0x09, 0x72}},
        {"slave lines by number", {15, 8}, 0x00, 0x00, {0x70, 0x77}},
        {"a masked line waits", {4, 3}, 0x08, 0x00, {0x0C}},
        {"a masked cascade holds the whole slave", {10, 5}, 0x04, 0x00, {0x0D}},
        {"a masked slave line", {10, 11}, 0x00, 0x04, {0x73}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshControllers();
        pc::outPort(0x21, c.masterMask);
        pc::outPort(0xA1, c.slaveMask);
        // With the flag off the lines go up unserved, so the requests are pending together and
        // priority alone decides. With it on, {4, 3, 0} could be served in the order of raising.
        pc::disableInterrupts();
        for (uint8_t irq : c.lines) pc::pic::setLine(irq, true);
        pc::enableInterrupts();
        runBoundaries();
        EXPECT_EQ(taken, c.vectors);
        EXPECT_EQ(readIsr(0x20), 0x00);
        EXPECT_EQ(readIsr(0xA0), 0x00);
        dropAllLines();
    }
}

TEST_F(PicTest, InServiceBlocksEqualAndLowerUntilEoi) {
    handlersSendEoi = false;
    pc::pic::setLine(4, true);
    runBoundaries();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C}));

    pc::pic::setLine(5, true);
    // IRQ 4 has to fall and rise to ask again while its first request is in service. Its bit and
    // IRQ 5's then wait in the request register: 0x10 + 0x20 = 0x30.
    pc::pic::setLine(4, false);
    pc::pic::setLine(4, true);
    runBoundaries();
    EXPECT_EQ(taken.size(), 1u) << "IRQ 4 in service holds IRQ 4 and 5";
    EXPECT_EQ(readIrr(0x20), 0x30);

    pc::pic::setLine(3, true);
    runBoundaries();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C, 0x0B})) << "a higher line still comes";
    EXPECT_EQ(readIsr(0x20), 0x18);

    pc::outPort(0x20, 0x20);  // clears the highest in service: IRQ 3
    runBoundaries();
    EXPECT_EQ(readIsr(0x20), 0x10);
    EXPECT_EQ(taken.size(), 2u);

    pc::outPort(0x20, 0x20);  // IRQ 4 done: its second request comes, then 5 after it
    runBoundaries();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C, 0x0B, 0x0C}));
    pc::outPort(0x20, 0x20);
    runBoundaries();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C, 0x0B, 0x0C, 0x0D}));
    // Both in service now; a specific EOI clears the level it names.
    pc::outPort(0x20, 0x64);
    // The low three bits of a specific EOI name the level: 0x64 names 4, 0x65 names 5. IRQ 5 is in
    // service here, so its bit 0x20 outlasts the first command and goes with the second.
    EXPECT_EQ(readIsr(0x20), 0x20);
    pc::outPort(0x20, 0x65);
    EXPECT_EQ(readIsr(0x20), 0x00);
}

TEST_F(PicTest, RequestsAreEdgeTriggered) {
    pc::pic::setLine(3, true);
    runBoundaries();
    runBoundaries();
    EXPECT_EQ(taken.size(), 1u) << "a line held high asks once";

    // The flag is off so that the pulse ends before a boundary can serve it; lowering the line
    // takes the request back.
    pc::disableInterrupts();
    pc::pic::setLine(3, false);
    pc::pic::setLine(3, true);
    pc::pic::setLine(3, false);
    EXPECT_EQ(readIrr(0x20), 0x00) << "a request withdrawn before it was taken";
    pc::enableInterrupts();
    runBoundaries();
    EXPECT_EQ(taken.size(), 1u);

    pc::pic::setLine(3, true);
    runBoundaries();
    EXPECT_EQ(taken.size(), 2u);
}

TEST_F(PicTest, HandlersRunAtBoundariesWithTheFlagOff) {
    pc::disableInterrupts();
    EXPECT_FALSE(pc::interruptsEnabled());
    pc::pic::setLine(4, true);
    runBoundaries();
    EXPECT_TRUE(taken.empty());
    // No runBoundaries follows, so enableInterrupts itself has to reach a boundary. The flag is on
    // again once the handler has returned.
    pc::enableInterrupts();  // the boundary after STI takes it
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C}));
    EXPECT_FALSE(flagInsideHandler);
    EXPECT_TRUE(pc::interruptsEnabled());
}

TEST_F(PicTest, BiosHandlersAcknowledgeUnclaimedLines) {
    pc::resetSerialHardware();
    pc::outPort(0x21, 0x00);
    pc::outPort(0xA1, 0x00);
    ASSERT_NE(pc::getInterruptVector(0x0C), nullptr);
    ASSERT_NE(pc::getInterruptVector(0x72), nullptr);
    pc::pic::setLine(4, true);
    pc::pic::setLine(10, true);
    runBoundaries();
    EXPECT_EQ(readIsr(0x20), 0x00);
    EXPECT_EQ(readIsr(0xA0), 0x00);
    EXPECT_EQ(readIrr(0x20), 0x00);

    // An empty vector is acknowledged the same way.
    pc::setInterruptVector(0x0B, nullptr);
    pc::pic::setLine(3, true);
    runBoundaries();
    EXPECT_EQ(readIsr(0x20), 0x00);
}

TEST_F(PicTest, InitialisationWordsMoveTheVectors) {
    const uint8_t words[] = {0x11, 0x50, 0x04, 0x01};
    // ICW1 at 0x20 announces three more words at 0x21, in this order: the vector base 0x50, the
    // slave's place on IRQ 2 as bit 0x04, and 0x01 for 8086 mode. IRQ 1 then calls 0x50 + 1 =
    // 0x51.
    pc::outPort(0x20, words[0]);
    for (int i = 1; i < 4; ++i) pc::outPort(0x21, words[i]);
    EXPECT_EQ(pc::inPort(0x21), 0x00) << "ICW1 clears the mask";
    pc::setInterruptVector(0x51, recordingHandler<0x51>);
    pc::pic::setLine(1, true);
    runBoundaries();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x51}));
}

// ICW4 bit 1: a handler that sends no EOI still leaves its line (and those below it)
// free for the next request; without it the line stays in service.
TEST_F(PicTest, AutomaticEoiLeavesNothingInService) {
    for (uint8_t icw4 : {uint8_t{0x01}, uint8_t{0x03}}) {
        SCOPED_TRACE(testing::Message() << "ICW4 " << int(icw4));
        freshControllers();
        handlersSendEoi = false;
        for (uint8_t word : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, icw4})
            pc::outPort(word == 0x11 ? 0x20 : 0x21, word);
        pc::outPort(0x21, 0x00);
        pc::pic::setLine(3, true);
        runBoundaries();
        pc::pic::setLine(3, false);
        pc::pic::setLine(3, true);
        pc::pic::setLine(4, true);
        runBoundaries();
        bool automatic = icw4 == 0x03;
        // With automatic EOI, IRQ 3 is served twice and IRQ 4 after it. Without it, the first IRQ
        // 3 keeps bit 0x08 in service and holds back both its own second edge and IRQ 4.
        const std::vector<uint8_t> expected =
            automatic ? std::vector<uint8_t>{0x0B, 0x0B, 0x0C} : std::vector<uint8_t>{0x0B};
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(readIsr(0x20), automatic ? 0x00 : 0x08);
    }
}

TEST(Ports, UnusedPortsAndTheWriteLog) {
    pc::resetSerialHardware();
    EXPECT_EQ(pc::inPort(0x0060), 0xFF);
    EXPECT_EQ(pc::inPort(0x0378), 0xFF);
    EXPECT_EQ(pc::inPort(0x03F0), 0xFF);

    pc::startPortLog();
    pc::outPort(0x0378, 0x12);
    pc::outPort(0x21, 0xFE);
    pc::outPort(0x3FB, 0x03);
    pc::stopPortLog();
    pc::outPort(0x0378, 0x34);
    ASSERT_EQ(pc::portLogCount(), 3u);
    EXPECT_EQ(pc::portLogEntry(0).port, 0x0378);
    EXPECT_EQ(pc::portLogEntry(1).value, 0xFE);
    EXPECT_EQ(pc::portLogEntry(2).port, 0x3FB);

    // Bounded: the oldest entries stay.
    pc::startPortLog();
    // 70000 writes overrun the 65536 entries by 4464. Entry 0 still holds 0, where a log that
    // dropped its oldest entries would show 112, the low byte of 4464; entry 65535 holds 255.
    for (uint32_t i = 0; i < 70000; ++i) pc::outPort(0x0378, static_cast<uint8_t>(i));
    pc::stopPortLog();
    EXPECT_EQ(pc::portLogCount(), 65536u);
    EXPECT_EQ(pc::portLogEntry(0).value, 0);
    EXPECT_EQ(pc::portLogEntry(65535).value, static_cast<uint8_t>(65535));
    pc::resetSerialHardware();
}

}  // namespace
