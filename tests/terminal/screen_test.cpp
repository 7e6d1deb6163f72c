/*
 * Tests saving and restoring blocks of text-mode video memory and hiding and showing the hardware
 * cursor. The region tests run once for each of the two adapters, chosen through the video segment
 * in the door state, and compare raw bytes with a known pattern. The cursor tests depend on a
 * shape that the code under test remembers between calls, so they clear that memory before and
 * after.
 */
#include "terminal/screen.h"
#include "terminal/screen_internal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/door_state.h"
#include "pc/console.h"
#include "pc/interrupts.h"

using namespace door;

namespace {

// The step of 7 makes neighbouring bytes differ and shifts the value by 96 from one 160-byte row
// to the next, so data taken from the wrong column or row does not match. Different seeds keep the
// two adapters' contents apart.
void fillWithPattern(uint8_t* video, uint8_t seed) {
    for (uint16_t i = 0; i < pc::videoBytes; ++i) video[i] = static_cast<uint8_t>(i * 7 + seed);
}

class ScreenRegion : public ::testing::TestWithParam<uint16_t> {
protected:
    // The segment is set in the door state first, since the region calls take no segment argument.
    // The pointer check must stop the test before the pattern is written through it.
    void SetUp() override {
        doorState = DoorState{};
        doorState.videoSegment = GetParam();
        video = pc::videoMemory(GetParam());
        ASSERT_NE(video, nullptr);
        fillWithPattern(video, 3);
        std::memset(buffer, 0xEE, sizeof buffer);
    }
    uint8_t* video = nullptr;
    // A full screen is 80 x 25 cells of 2 bytes, 4000 in all; the spare bytes behind it keep their
    // 0xEE unless a save runs too far.
    uint8_t buffer[4002] = {};
};

TEST_P(ScreenRegion, WholeScreenRoundTrip) {
    saveScreenRegion(1, 1, 80, 25, buffer);
    EXPECT_EQ(std::memcmp(buffer, video, 4000), 0);
    EXPECT_EQ(buffer[4000], 0xEE);
    // Wiped so that the match afterwards can only come from the restore.
    std::memset(video, 0, 4000);
    restoreScreenRegion(1, 1, 80, 25, buffer);
    EXPECT_EQ(std::memcmp(buffer, video, 4000), 0);
}

// The offset is (y1 - 1) * 160 + (x1 - 1) * 2: for column 3, row 2 that is 160 + 4 = 164. Saved
// rows lie close together in the buffer, while on screen they start 160 bytes apart.
TEST_P(ScreenRegion, SavesRowsAtTheirOffsets) {
    struct Case {
        int16_t x1, y1, x2, y2;
        uint16_t offset, cells, rows;
    } cases[] = {
        {1, 7, 80, 10, 960, 80, 4},  // rows 7-10: 640 bytes
        {1, 5, 79, 5, 640, 79, 1},   // a row without its last column: 158 bytes
        {3, 2, 5, 4, 164, 3, 3},     // a narrow block: 6 bytes a row, 160 apart on screen
        {80, 25, 80, 25, 3998, 1, 1},
    };
    for (const Case& c : cases) {
        std::memset(buffer, 0xEE, sizeof buffer);
        saveScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer);
        for (uint16_t r = 0; r < c.rows; ++r)
            EXPECT_EQ(std::memcmp(buffer + r * c.cells * 2, video + c.offset + r * 160, c.cells * 2u), 0)
                << c.x1 << "," << c.y1 << " row " << r;
        EXPECT_EQ(buffer[c.rows * c.cells * 2], 0xEE) << c.x1 << "," << c.y1 << ": wrote past the region";
    }
}

TEST_P(ScreenRegion, RestoreWritesOnlyTheRegion) {
    uint8_t before[4000];
    std::memcpy(before, video, 4000);
    uint8_t cells[6 * 3];
    for (uint8_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<uint8_t>(0xA0 + i);
    restoreScreenRegion(3, 2, 5, 4, cells);
    for (uint16_t i = 0; i < 4000; ++i) {
        uint16_t row = static_cast<uint16_t>(i / 160), column = static_cast<uint16_t>(i % 160 / 2);
        bool inside = row >= 1 && row <= 3 && column >= 2 && column <= 4;
        // The region starts 4 bytes into its row and is 6 bytes wide. Offset 328 is row 2, byte 8,
        // so it takes cells[6 + 4], which is 0xAA.
        uint8_t want = inside ? cells[(row - 1) * 6 + (i % 160 - 4)] : before[i];
        ASSERT_EQ(video[i], want) << "offset " << i;
    }
}

TEST_P(ScreenRegion, LeavesTheOtherAdapterAlone) {
    uint16_t other = GetParam() == pc::colorSegment ? pc::monoSegment : pc::colorSegment;
    uint8_t* otherVideo = pc::videoMemory(other);
    // Another seed, so that using the wrong adapter shows up in the comparison.
    fillWithPattern(otherVideo, 91);
    uint8_t otherBefore[4000];
    std::memcpy(otherBefore, otherVideo, 4000);
    saveScreenRegion(1, 1, 80, 25, buffer);
    EXPECT_EQ(std::memcmp(buffer, video, 4000), 0);
    std::memset(buffer, 0x55, 4000);
    restoreScreenRegion(1, 1, 80, 25, buffer);
    EXPECT_EQ(video[0], 0x55);
    EXPECT_EQ(std::memcmp(otherVideo, otherBefore, 4000), 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ScreenRegion, ::testing::Values(pc::colorSegment, pc::monoSegment),
                         [](const auto& caseInfo) { return caseInfo.param == pc::colorSegment ? "Color" : "Mono"; });

// BIOS video service 10h with 01h in AH sets the cursor shape from CX: start line in the high
// byte, end line in the low byte. It changes the shape without the code under test knowing.
void setShape(uint16_t shape) {
    pc::Registers registers;
    registers.ax = 0x0100;
    registers.cx = shape;
    pc::intr(0x10, registers);
}

class CursorShape : public ::testing::Test {
protected:
    void SetUp() override {
        // The remembered shape outlives a test, so it is dropped before a known one is set.
        forgetCursorShape();
        setShape(0x0B0C);
    }
    void TearDown() override { forgetCursorShape(); }
};

TEST_F(CursorShape, ShowRestoresTheShapeReadBeforeTheFirstHide) {
    hideCursor();
    EXPECT_EQ(pc::cursorShape(), 0x2000);
    // A second hide must not remember 0x2000, the hidden shape, as the one to restore, or the
    // cursor would never come back.
    hideCursor();
    EXPECT_EQ(pc::cursorShape(), 0x2000);
    showCursor();
    EXPECT_EQ(pc::cursorShape(), 0x0B0C);
}

TEST_F(CursorShape, ShowFirstKeepsTheCurrentShapeAndReadsItOnce) {
    showCursor();
    EXPECT_EQ(pc::cursorShape(), 0x0B0C);
    setShape(0x0607);  // changed behind our back: the shape read first still counts
    hideCursor();
    showCursor();
    EXPECT_EQ(pc::cursorShape(), 0x0B0C);
}

}  // namespace
