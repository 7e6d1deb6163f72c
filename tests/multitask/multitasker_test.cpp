/*
 * Runs multitasker detection against a table of simulated environments and checks the kind it
 * reports and the interrupt call that later releases use. Each case sets the simulated machine
 * first, then detects, then releases, because a release acts on what detection found. The
 * machine's personality, its call counts and the detected kind outlive a single test, so the
 * fixture puts them back after each case.
 */
#include "multitask/multitasker.h"
#include "multitask/multitasker_internal.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/interrupts.h"

using namespace door;

namespace {

using pc::Personality;

constexpr uint16_t windowsRelease = 0x1680;
constexpr uint16_t desqviewPause = 0x1000;
constexpr uint16_t os2Idle = 0xCA35;

struct MultitaskerCase {
    const char* name;
    Personality personality;
    uint8_t windowsAl;
    MultitaskerKind kind;
    uint16_t releaseCall;  // 0: none
};

// With the same Windows personality, answers 3 and 4 give kind 2, while 0x01, 0x02, 0x80 and 0xFF
// give kind 0 and no release call. OS/2 2.0 has a kind of its own but shares the Windows release
// code.
const MultitaskerCase multitaskerCases[] = {
    {"PlainDos", Personality::plainDos, 3, 0, 0},
    {"Desqview", Personality::desqview, 3, 1, desqviewPause},
    {"WindowsEnhanced", Personality::windowsEnhanced, 3, 2, windowsRelease},
    {"WindowsAnswer4", Personality::windowsEnhanced, 4, 2, windowsRelease},
    {"WindowsAnswerFF", Personality::windowsEnhanced, 0xFF, 0, 0},
    {"WindowsAnswer01", Personality::windowsEnhanced, 0x01, 0, 0},
    {"WindowsAnswer02", Personality::windowsEnhanced, 0x02, 0, 0},
    {"WindowsAnswer80", Personality::windowsEnhanced, 0x80, 0, 0},
    {"Os2Version20", Personality::os2Version20, 3, 3, windowsRelease},
    {"Os2Version21", Personality::os2Version21, 3, 4, os2Idle},
    {"Os2Version23", Personality::os2Version23, 3, 4, os2Idle},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MultitaskerCase.
void PrintTo(const MultitaskerCase& c, std::ostream* os) { *os << c.name; }

class Multitasker : public ::testing::TestWithParam<MultitaskerCase> {
protected:
    void SetUp() override { forgetMultitasker(); }
    void TearDown() override {
        pc::answerAs(Personality::plainDos);
        pc::resetReleaseCalls();
        forgetMultitasker();
    }
};

TEST_P(Multitasker, DetectsAndReleasesByKind) {
    const MultitaskerCase& c = GetParam();
    pc::answerAs(c.personality, c.windowsAl);
    pc::resetReleaseCalls();
    EXPECT_EQ(detectMultitasker(), c.kind);
    EXPECT_EQ(pc::releaseCalls(windowsRelease) + pc::releaseCalls(desqviewPause) + pc::releaseCalls(os2Idle), 0u)
        << "detection must not give up time";
    for (int i = 0; i < 3; ++i) releaseTimeSlice();
    // A releaseCall of 0 matches none of the three codes, so every count must then be 0; for
    // Os2Version21 only 0xCA35 may reach 3.
    for (uint16_t call : {windowsRelease, desqviewPause, os2Idle})
        EXPECT_EQ(pc::releaseCalls(call), call == c.releaseCall ? 3u : 0u) << std::hex << call;
}

INSTANTIATE_TEST_SUITE_P(Environments, Multitasker, ::testing::ValuesIn(multitaskerCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MultitaskerRelease, BeforeDetectionDoesNothing) {
    // A plain TEST gets no fixture, so the state is cleared here and the personality put back by
    // hand.
    forgetMultitasker();
    pc::answerAs(Personality::windowsEnhanced, 3);
    pc::resetReleaseCalls();
    releaseTimeSlice();
    EXPECT_EQ(pc::releaseCalls(windowsRelease), 0u);
    pc::answerAs(Personality::plainDos);
}

}  // namespace
