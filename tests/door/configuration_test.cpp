// The configuration reader: its messages, the five lines, the local logon and the
// choice of drop-file reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/configuration.h"
#include "door/door_state.h"
#include "platform/console.h"
#include "support/door.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/text.h"

namespace {

using support::screenRow;
using support::textOf;

uint32_t bellsAtStart = 0;

void readConfigurationOnly() {
    bellsAtStart = pc::bellCount();
    readConfiguration();
}

struct Outcome {
    int exitCode;
    uint32_t bells;
    std::vector<std::string> rows;  // the screen's first rows, trailing blanks dropped
};

Outcome runReader(const std::vector<std::string>& args, const std::string& keys = "") {
    Outcome outcome;
    outcome.exitCode = support::runDoor(readConfigurationOnly, support::Run().withArgs(args).withKeys(keys));
    outcome.bells = pc::bellCount() - bellsAtStart;
    for (int row = 1; row <= 5; ++row) outcome.rows.push_back(screenRow(row));
    return outcome;
}

TEST(ReadConfiguration, EndsWithTwoBellsAndItsMessage) {
    support::Scratch scratch;
    const std::string badNumber = scratch.write("Bad.CFG", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n19200baud\r\n");
    // An empty line 5 sends the reader on to line 6 for the number.
    const std::string numberOnLine6 = scratch.write("six.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n\r\nselection.dat\r\n");
    const std::string badType = scratch.write("type.cfg", "Pcb \r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n");
    const std::string missing = scratch.path("Missing.CFG");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "\xFE ERROR: Config file name not specified on command line!"},
        {{missing}, "\xFE ERROR: Unable to open file '" + missing + "'!"},
        {{badNumber}, "\xFE Error in configuration file '" + badNumber + "'!"},
        {{numberOnLine6}, "\xFE Error in configuration file '" + numberOnLine6 + "'!"},
        {{badType, "5"}, "\xFE Error in configuration--invalid BBS type 'PCB '!"},
    };
    for (const Case& c : cases) {
        Outcome outcome = runReader(c.args);
        EXPECT_EQ(outcome.exitCode, 0) << c.message;
        EXPECT_EQ(outcome.bells, 2u) << c.message;
        EXPECT_EQ(outcome.rows[0], c.message);
        EXPECT_EQ(outcome.rows[1], "");
    }
}

TEST(ReadConfiguration, LocalLogonAsksUntilANameIsGiven) {
    support::Scratch scratch;
    // Four lines only, line 1 no BBS type, a third parameter: none of it matters.
    const std::string config = scratch.write("local.cfg", "nonsense\r\nC:\\DROP\r\nHarbour BBS\r\nAda\r\n");
    Outcome outcome = runReader({config, "/l", "extra"}, "\r\r  \r");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.bells, 0u);
    EXPECT_EQ(outcome.rows[0], "\xFE Local Logon");
    EXPECT_EQ(outcome.rows[1], "\xFE Please enter your name:");
    EXPECT_EQ(outcome.rows[2], "\xFE Please enter your name:");
    EXPECT_EQ(outcome.rows[3], "\xFE Please enter your name:");  // the blanks were typed
    EXPECT_EQ(textOf(doorState.userName), "  ");
    EXPECT_EQ(textOf(doorState.dropPath), "C:\\DROP");  // no backslash for a local logon
    EXPECT_EQ(textOf(doorState.bbsName), "Harbour BBS");
    EXPECT_EQ(textOf(doorState.sysopName), "Ada");
    EXPECT_EQ(doorState.lockedBaud, 0);
    // Everything else keeps its power-on value.
    EXPECT_EQ(doorState.baudRate, 0);
    EXPECT_EQ(doorState.commPort, 0);
    EXPECT_EQ(doorState.timeLimit, 60);
}

TEST(ReadConfiguration, PicksTheDropFileReaderAndShowsALockedSpeed) {
    support::Scratch scratch;
    scratch.write("drop/CHAIN.TXT", "1\r\nJOE\r\nJoe Caller\r\n");
    struct Case {
        std::string speedLine;
        int32_t lockedBaud;
        std::string secondRow;
    };
    const Case cases[] = {
        {"19200 baud, locked", 19200, "\xFE Serial port locked at: 19200"},
        {"$4B00", 19200, "\xFE Serial port locked at: 19200"},
        {"-5", -5, "\xFE Serial port locked at: -5"},
        {"0", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string config =
            scratch.write("wwiv.cfg", "wwiv\r\n" + scratch.path("drop") + "\r\nBBS\r\nSysop\r\n" + c.speedLine + "\r\n");
        Outcome outcome = runReader({config});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(textOf(doorState.userName), "Joe Caller") << "the CHAIN.TXT reader ran";
        EXPECT_EQ(doorState.lockedBaud, c.lockedBaud);
        EXPECT_EQ(outcome.rows[0], c.secondRow) << c.speedLine;
    }
}

TEST(ReadConfiguration, EndsTheDropPathInOneBackslash) {
    support::Scratch scratch;
    struct Case {
        std::string line2;
        std::string dropPath;
    };
    // The drop file is missing, so the reader ends the door after the path is set.
    const Case cases[] = {{"C:\\NODE1", "C:\\NODE1\\"}, {"C:\\NODE1\\", "C:\\NODE1\\"}, {"", "\\"}};
    for (const Case& c : cases) {
        const std::string config = scratch.write("gap.cfg", "GAP\r\n" + c.line2 + "\r\nBBS\r\nSysop\r\n0\r\n");
        Outcome outcome = runReader({config});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(textOf(doorState.dropPath), c.dropPath);
    }
}

}  // namespace
