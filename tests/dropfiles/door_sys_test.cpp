/*
 * Runs readDoorSys as a whole program on DOOR.SYS files built from sampleLines and checks what
 * lands in the global doorState. A test makes a Scratch directory, resets doorState to point at
 * it, presets the fields whose old value matters, and then writes and reads the file through
 * readDoorSysFile. That order counts, because resetDoorState replaces the whole state and would
 * wipe an earlier preset. doorState outlives the run, even one that ends the program.
 */
#include <gtest/gtest.h>

#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/reader_outcome.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace door;

using namespace readers;
using support::stringFrom;
using support::textFrom;

namespace {

std::map<int, std::string> sampleLines() {
    return {{1, "COM2:"},
            {2, "38400"},
            {4, "3"},
            {10, "JOHN DOE"},
            {11, "SPRINGFIELD, IL"},
            {12, "217-555-0100"},
            {15, "110"},
            {19, "45"},
            {20, "GR"},
            {36, "JD"},
            {38, "Y"}};
}

Outcome readDoorSysFile(const support::Scratch& d, const std::string& bytes) {
    d.write("DOOR.SYS", bytes);  // found case-blind under its lower-case name
    return runReader(readDoorSys);
}

TEST(DoorSys, LineMap) {
    support::Scratch d;
    resetDoorState(d);
    ASSERT_TRUE(readCompletely(readDoorSysFile(d, dropLines(52, sampleLines()))));
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_EQ(doorState.baudRate, 38400);
    EXPECT_EQ(doorState.nodeNumber, 3);
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD, IL");
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "217-555-0100");
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(stringFrom(doorState.userAlias), "JD");
    EXPECT_TRUE(doorState.errorCorrecting);
}

TEST(DoorSys, PortFromTheFourthCharacterAndSpeedOnlyForAPort) {
    const struct {
        const char* line1;
        const char* line2;
        int16_t port;
        int32_t speed;
    } cases[] = {
        {"COM2:", "38400", 2, 38400}, {"COM0:", "38400", 0, 0},
        {"COM0:", "N/A", 0, 0},  // never looked at, so no failure
        {"COMX:", "38400", 0, 0},     {"CO", "38400", 0, 0},
        {"", "38400", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line1) + " / " + c.line2);
        support::Scratch d;
        resetDoorState(d);
        // A reader that left the speed alone for port 0 would leave 1234 here.
        doorState.baudRate = 1234;
        auto lines = sampleLines();
        lines[1] = c.line1;
        lines[2] = c.line2;
        ASSERT_TRUE(readCompletely(readDoorSysFile(d, dropLines(52, lines))));
        EXPECT_EQ(doorState.commPort, c.port);
        EXPECT_EQ(doorState.baudRate, c.speed);
        EXPECT_EQ(doorState.nodeNumber, 3);
    }
}

TEST(DoorSys, GraphicsAndErrorCorrectionCompareExactly) {
    const struct {
        const char* line20;
        bool ansi;
        const char* line38;  // nullptr: the file ends after line 37
        bool errorCorrectingBefore;
        bool errorCorrecting;
    } cases[] = {
        {"GR", true, "Y", false, true},    {"NG", false, "N", false, false}, {"gr", false, "N", true, true},
        {"GR ", false, "y", false, false}, {"", false, nullptr, true, true}, {"GR", true, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line 20 \"") + c.line20 + "\", line 38 " + (c.line38 ? c.line38 : "missing"));
        support::Scratch d;
        resetDoorState(d);
        doorState.ansiEnabled = !c.ansi;
        doorState.errorCorrecting = c.errorCorrectingBefore;
        auto lines = sampleLines();
        lines[20] = c.line20;
        if (c.line38 != nullptr) lines[38] = c.line38;
        ASSERT_TRUE(readCompletely(readDoorSysFile(d, dropLines(c.line38 ? 52 : 37, lines))));
        EXPECT_EQ(doorState.ansiEnabled, c.ansi);
        EXPECT_EQ(doorState.errorCorrecting, c.errorCorrecting);
    }
}

TEST(DoorSys, TwentyLinesAreACompleteFile) {
    support::Scratch d;
    resetDoorState(d);
    assignText(doorState.userAlias, "OLD");
    doorState.errorCorrecting = true;
    ASSERT_TRUE(readCompletely(readDoorSysFile(d, dropLines(20, sampleLines()))));
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(stringFrom(doorState.userAlias), "");
    EXPECT_TRUE(doorState.errorCorrecting);
}

TEST(DoorSys, AnEmptyNodeLineShiftsTheRestOfTheMapDown) {
    support::Scratch d;
    resetDoorState(d);
    auto lines = sampleLines();
    lines[4] = "";
    lines[20] = "30";
    lines[21] = "GR";
    lines[38] = "N";
    lines[39] = "Y";
    ASSERT_TRUE(readCompletely(readDoorSysFile(d, dropLines(52, lines))));
    EXPECT_EQ(doorState.nodeNumber, 905);
    EXPECT_EQ(stringFrom(doorState.userName), "SPRINGFIELD, IL");
    EXPECT_EQ(stringFrom(doorState.location), "217-555-0100");
    EXPECT_EQ(doorState.securityLevel, 916);
    EXPECT_EQ(doorState.timeLimit, 30);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(stringFrom(doorState.userAlias), "937");
    EXPECT_TRUE(doorState.errorCorrecting);
}

TEST(DoorSys, AWordInTheSecurityLineIsAReadingFailureAfterTheEarlierFieldsWereSet) {
    support::Scratch d;
    resetDoorState(d);
    auto lines = sampleLines();
    lines[15] = "N/A";
    EXPECT_TRUE(endedWithMessage(readDoorSysFile(d, dropLines(52, lines)),
                                 failureLine("\xFE ERROR: Could not read from file: ", d.dosPath(), "DOOR.SYS")));
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(doorState.securityLevel, 0);
    EXPECT_EQ(doorState.timeLimit, 0);
    EXPECT_EQ(stringFrom(doorState.userAlias), "");
}

}  // namespace
