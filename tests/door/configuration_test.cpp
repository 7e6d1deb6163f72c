// The configuration reader: its messages, the five lines, the local logon and the
// choice of drop-file reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "startup/configuration.h"
#include "base/door_state.h"
#include "pc/console.h"
#include "support/door.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/text.h"

using namespace door;

namespace {

using support::screenRow;
using support::stringFrom;

// Bell count when the run began. The count carries on from run to run within one test process, so
// runReader subtracts this to get the bells of a single run.
uint32_t bellsAtStart = 0;

// The program body handed to runDoor. It notes the bell count before the reader can ring or end
// the program, so the difference holds even when readConfiguration never returns.
void readConfigurationOnly() {
    bellsAtStart = pc::bellCount();
    readConfiguration();
}

// What one run left behind. rows counts from 0 while the screen counts from 1, so rows[0] is
// screen row 1.
struct Outcome {
    int exitCode;
    uint32_t bells;
    std::vector<std::string> rows;  // the screen's first rows, trailing blanks dropped
};

// Runs the reader as the whole door and collects its result afterwards. Only exit code, bells and
// screen are returned; the tests read doorState directly, as it still holds what the run set.
Outcome runReader(const std::vector<std::string>& args, const std::string& keys = "") {
    Outcome outcome;
    outcome.exitCode = support::runDoor(readConfigurationOnly, support::Run().withArgs(args).withKeys(keys));
    outcome.bells = pc::bellCount() - bellsAtStart;
    for (int row = 1; row <= 5; ++row) outcome.rows.push_back(screenRow(row));
    return outcome;
}

TEST(ReadConfiguration, EndsWithTwoBellsAndItsMessage) {
    support::Scratch scratch;
    // Letters directly after the digits make the number invalid. With a blank between, as in
    // "19200 baud, locked" further down, the line is accepted.
    const std::string badNumber = scratch.write("Bad.CFG", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n19200baud\r\n");
    // An empty line 5 sends the reader on to line 6 for the number.
    const std::string numberOnLine6 = scratch.write("six.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n\r\nselection.dat\r\n");
    const std::string badType = scratch.write("type.cfg", "Pcb \r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n");
    const std::string missing = scratch.path("Missing.CFG");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // File names come back in the message exactly as given, mixed case included. The "5" beside
    // badType is a second parameter that does not ask for a local logon.
    const Case cases[] = {
        {{}, "\xFE ERROR: Config file name not specified on command line!"},
        {{missing}, "\xFE ERROR: Unable to open file '" + missing + "'!"},
        {{badNumber}, "\xFE Error in configuration file '" + badNumber + "'!"},
        {{numberOnLine6}, "\xFE Error in configuration file '" + numberOnLine6 + "'!"},
        {{badType, "5"}, "\xFE Error in configuration--invalid BBS type 'PCB '!"},
    };
    for (const Case& c : cases) {
        Outcome outcome = runReader(c.args);
        EXPECT_EQ(outcome.exitCode, 1) << c.message;  // the door could not start
        EXPECT_EQ(outcome.bells, 2u) << c.message;
        EXPECT_EQ(outcome.rows[0], c.message);
        // Nothing may follow the message on the screen.
        EXPECT_EQ(outcome.rows[1], "");
    }
}

TEST(ReadConfiguration, LocalLogonAsksUntilANameIsGiven) {
    support::Scratch scratch;
    // Four lines only, line 1 no BBS type, a third parameter: none of it matters.
    const std::string config = scratch.write("local.cfg", "nonsense\r\nC:\\DROP\r\nHarbour BBS\r\nAda\r\n");
    // The keys are three entries: Enter, Enter, then two blanks and Enter. The two empty entries
    // each bring the prompt again and the third is taken, because blanks count as a name. That
    // makes three prompts, on rows[1] to rows[3].
    Outcome outcome = runReader({config, "/l", "extra"}, "\r\r  \r");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.bells, 0u);
    EXPECT_EQ(outcome.rows[0], "\xFE Local Logon");
    EXPECT_EQ(outcome.rows[1], "\xFE Please enter your name:");
    EXPECT_EQ(outcome.rows[2], "\xFE Please enter your name:");
    EXPECT_EQ(outcome.rows[3], "\xFE Please enter your name:");  // the blanks were typed
    EXPECT_EQ(stringFrom(doorState.userName), "  ");
    EXPECT_EQ(stringFrom(doorState.dropPath), "C:\\DROP");  // no backslash for a local logon
    EXPECT_EQ(stringFrom(doorState.bbsName), "Harbour BBS");
    EXPECT_EQ(stringFrom(doorState.sysopName), "Ada");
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
    // A number may be decimal with text after a blank, or hexadecimal after a $: 4B00 is 4 * 4096
    // + 11 * 256 = 19200. Any value but 0 is announced as a lock, even -5.
    const Case cases[] = {
        {"19200 baud, locked", 19200, "\xFE Serial port locked at: 19200"},
        {"$4B00", 19200, "\xFE Serial port locked at: 19200"},
        {"-5", -5, "\xFE Serial port locked at: -5"},
        {"0", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string config = scratch.write(
            "wwiv.cfg", "wwiv\r\n" + scratch.path("drop") + "\r\nBBS\r\nSysop\r\n" + c.speedLine + "\r\n");
        Outcome outcome = runReader({config});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(stringFrom(doorState.userName), "Joe Caller") << "the CHAIN.TXT reader ran";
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
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(stringFrom(doorState.dropPath), c.dropPath);
    }
}

TEST(ReadConfiguration, ALocalLogonWithoutAKeyboardEndsAtOnceWithAReadFault) {
    support::Scratch scratch;
    const std::string config = scratch.write("local.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n");
    // Headless: nothing typed ahead, or a name cut off before its Enter.
    for (const std::string keys : {"", "Sys"}) {
        SCOPED_TRACE(keys);
        // If the reader hangs, the alarm signal ends the test process instead of blocking the
        // suite; alarm(0) cancels it once the run is over.
        alarm(20);  // a logon that waits for a key that cannot come
        Outcome outcome = runReader({config, "/L"}, keys);
        alarm(0);
        EXPECT_EQ(outcome.exitCode, 161);
        // The report stands at the cursor: start-up's shutdown, not run here, would
        // first take it to row 24.
        EXPECT_EQ(outcome.rows[1], "\xFE Please enter your name: " + keys + "Run-time error 161: device read fault");
    }
}

// Capitalises ASCII letters only. The "not found" messages show the path in capitals, while
// doorState.dropPath keeps the case it was given.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Results of besideDropFile, filled inside the run because they depend on what readConfiguration
// has just set, and compared after it. They are fresh only if the reader returned, hence the exit
// code is asserted first.
Text nodeFiles[3];
void readConfigurationAndNameNodeFiles() {
    readConfigurationOnly();
    nodeFiles[0] = besideDropFile(makeText("selection.dat"));
    nodeFiles[1] = besideDropFile(makeText("/var/bbs/selection.dat"));
    nodeFiles[2] = besideDropFile(makeText("C:\\SEL.DAT"));
}

TEST(ReadConfiguration, TheThirdParameterOrLine2NamesTheDropFileOrItsDirectory) {
    support::Scratch scratch;
    ASSERT_TRUE(std::filesystem::create_directory(scratch.path("node2")));
    ASSERT_TRUE(std::filesystem::create_directory(scratch.path("node3")));
    const std::string doorSys = "COM0:\n0\n\n2\n\n\n\n\n\nANN NODE\n";
    scratch.write("node2/door.sys", doorSys);
    scratch.write("node2/other.sys", doorSys);
    const std::string node2 = scratch.path("node2"), node3 = scratch.path("node3");
    struct Case {
        std::string line2;
        std::vector<std::string> extra;  // parameters 2 and 3
        std::string message;             // empty: the drop file was read
        std::string dropPath;
    };
    const Case cases[] = {
        {"C:\\UNUSED", {"0", node2 + "/other.sys"}, "", node2 + "/"},  // any name
        {"C:\\UNUSED", {"0", node2}, "", node2 + "/"},                 // its directory
        {"C:\\UNUSED", {"0", node2 + "/"}, "", node2 + "/"},
        {node2 + "/other.sys", {}, "", node2 + "/"},  // line 2 naming the file
        {node2, {"0", ""}, "", node2 + "\\"},         // an empty parameter: line 2
        {"C:\\UNUSED",
         {"0", node3 + "/missing.sys"},
         "\xFE ERROR: " + upper(node3) + "/MISSING.SYS not found!",
         node3 + "/"},
        {"C:\\UNUSED", {"0", node3}, "\xFE ERROR: " + upper(node3) + "/DOOR.SYS not found!", node3 + "/"},
        // Line 2 naming no file keeps its backslash, as before.
        {node3, {}, "\xFE ERROR: " + upper(node3) + "\\DOOR.SYS not found!", node3 + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2 + " " + (c.extra.empty() ? "" : c.extra.back()));
        const std::string config = scratch.write("gap.cfg", "GAP\r\n" + c.line2 + "\r\nBBS\r\nSysop\r\n0\r\n");
        std::vector<std::string> args{config};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome outcome = runReader(args);
        EXPECT_EQ(outcome.exitCode, c.message.empty() ? 0 : 1);
        // On success the row is blank, since a speed of 0 announces no lock.
        EXPECT_EQ(outcome.rows[0], c.message);
        if (c.message.empty()) {
            EXPECT_EQ(stringFrom(doorState.userName), "ANN NODE");
        }
        EXPECT_EQ(stringFrom(doorState.dropPath), c.dropPath);
    }
}

TEST(ReadConfiguration, WithAThirdParameterARelativeNodeFileIsTakenBesideTheDropFile) {
    support::Scratch scratch;
    ASSERT_TRUE(std::filesystem::create_directory(scratch.path("node2")));
    scratch.write("node2/DORINFO2.DEF", "BBS\nSYSOP\n\nCOM0\n0\n0\nANN\nNODE\n\n1\n10\n30\n");
    const std::string config = scratch.write("rbbs.cfg", "RBBS\r\nC:\\UNUSED\r\nBBS\r\nSysop\r\n0\r\n");
    ASSERT_EQ(support::runDoor(readConfigurationAndNameNodeFiles,
                               support::Run().withArgs({config, "0", scratch.path("node2/DORINFO2.DEF")})),
              0);
    EXPECT_EQ(stringFrom(doorState.userName), "ANN NODE");
    // Only the relative name is joined to the drop file's directory. One starting with a slash or
    // a drive letter passes through unchanged.
    EXPECT_EQ(stringFrom(nodeFiles[0]), scratch.path("node2/selection.dat"));
    EXPECT_EQ(stringFrom(nodeFiles[1]), "/var/bbs/selection.dat");
    EXPECT_EQ(stringFrom(nodeFiles[2]), "C:\\SEL.DAT");

    // Without it, every name stays as written.
    scratch.write("node2/DORINFO1.DEF", "BBS\nSYSOP\n\nCOM0\n0\n0\nANN\nONE\n\n1\n10\n30\n");
    scratch.write("rbbs.cfg", "RBBS\r\n" + scratch.path("node2") + "\r\nBBS\r\nSysop\r\n0\r\n");
    ASSERT_EQ(support::runDoor(readConfigurationAndNameNodeFiles, support::Run().withArgs({config})), 0);
    EXPECT_EQ(stringFrom(doorState.userName), "ANN ONE");
    EXPECT_EQ(stringFrom(nodeFiles[0]), "selection.dat");
}

}  // namespace
