// The machine's wake-up list as modules fill it: slots claimed at static
// initialisation, served by order and not by who claimed first.
#include <gtest/gtest.h>

#include <string>

#include "host/timers.h"

namespace {

std::string served;
constexpr uint64_t at = 1000;

void note(char owner, int index) {
    served += owner;
    served += static_cast<char>('0' + index);
}

void pairExpired(int index) { note('A', index); }
void tieExpired(int index) { note('C', index); }
void laterExpired(int index) { note('E', index); }
void earlierExpired(int index) { note('F', index); }

// Claimed out of their order of service on purpose.
const pc::timers::Timer pair = pc::timers::claim(200, 2, pairExpired);  // orders 200 and 201
const pc::timers::Timer tie = pc::timers::claim(200, 1, tieExpired);    // after the pair's first
const pc::timers::Timer later = pc::timers::claim(250, 1, laterExpired);
const pc::timers::Timer earlier = pc::timers::claim(50, 1, earlierExpired);
const pc::timers::Timer silent = pc::timers::claim(150, 1, nullptr);
// Serving it arms one slot after it and one before it, both due already.
void chainExpired(int index) {
    note('B', index);
    pc::timers::arm(later, at);
    pc::timers::arm(earlier, at);
}
const pc::timers::Timer chain = pc::timers::claim(100, 1, chainExpired);

struct Timers : ::testing::Test {
    void SetUp() override {
        pc::timers::disarmAll();
        served.clear();
    }
    void TearDown() override { pc::timers::disarmAll(); }
};

TEST_F(Timers, DueSlotsAreServedByOrderEqualOrdersAsClaimed) {
    for (pc::timers::Timer t : {pair, static_cast<pc::timers::Timer>(pair + 1), tie, silent, chain})
        pc::timers::arm(t, at);
    pc::timers::serveDue(at);
    // The slot armed ahead of the one being served waits for the next pass; the one
    // armed behind it is served in this one.
    EXPECT_EQ(served, "B0A0C0A1E0");
    EXPECT_EQ(pc::timers::deadline(silent), pc::timers::never);
    EXPECT_EQ(pc::timers::earliest, at);
    served.clear();
    pc::timers::serveDue(at);
    EXPECT_EQ(served, "F0");
    EXPECT_EQ(pc::timers::earliest, pc::timers::never);
}

TEST_F(Timers, OnlyPassedDeadlinesAreServed) {
    pc::timers::arm(tie, at + 1);
    pc::timers::arm(static_cast<pc::timers::Timer>(pair + 1), at);
    pc::timers::serveDue(at);
    EXPECT_EQ(served, "A1");
    EXPECT_EQ(pc::timers::deadline(tie), at + 1);
    EXPECT_EQ(pc::timers::earliest, at + 1);
}

}  // namespace
