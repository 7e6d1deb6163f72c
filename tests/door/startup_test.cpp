// Start-up and shutdown: the door state a local logon leaves, the IRQ parameter, the
// first name, and the blank status rows after every end.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "base/door_state.h"
#include "startup/startup.h"
#include "startup/startup_internal.h"
#include "pc/console.h"
#include "dos/program.h"
#include "support/door.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/text.h"

using namespace door;

namespace {

using support::screenRow;
using support::stringFrom;

// Runs parts of the start-up, or all of it, as the body of a door run and then checks doorState,
// the screen and the exit code. Only the first name is tested by a plain call. The shutdown blanks
// the status rows before a test can look at them, so startThenEnd copies the screen and the cursor
// into afterStart while the door is still up. That copy is shared and holds the latest run only,
// so it has to be checked before the next run starts.
TEST(FirstName, IsTheTextBeforeTheFirstBlank) {
    struct Case {
        const char* userName;
        const char* firstName;
    };
    // A leading blank is not skipped: nothing stands before it, so the first name of " Alan
    // Turing" is empty.
    const Case cases[] = {
        {"Ada King Lovelace", "Ada"}, {"Grace", "Grace"}, {" Alan Turing", ""}, {"", ""}, {"Bo  Two", "Bo"},
    };
    for (const Case& c : cases) EXPECT_EQ(stringFrom(firstNameOf(makeText(c.userName))), c.firstName) << c.userName;
}

// Bells are counted on from run to run, so each case compares with the count taken just before its
// parameter is read.
uint32_t bellsAtStart = 0;

void readIrqOnly() {
    bellsAtStart = pc::bellCount();
    readIrqParameter();
}

TEST(IrqParameter, AcceptsZeroToFifteenAndEndsTheDoorOtherwise) {
    struct Case {
        const char* parameter;  // nullptr: no parameter 2
        int16_t irqNumber;
        bool refused;
    };
    // Text that is no number, such as /L or COM2, counts as IRQ 0 and is not refused. 65541 is
    // 65536 + 5, so it is taken as 5 and passes the range check.
    const Case cases[] = {
        {nullptr, 0, false}, {"5", 5, false},  {"15", 15, false}, {"/L", 0, false},
        {"COM2", 0, false},  {"16", 16, true}, {"-1", -1, true},  {"65541", 5, false},  // its low 16 bits
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"door.cfg"};
        if (c.parameter != nullptr) args.push_back(c.parameter);
        const std::string label = c.parameter != nullptr ? c.parameter : "(none)";
        EXPECT_EQ(support::runDoor(readIrqOnly, support::Run().withArgs(args)), c.refused ? 1 : 0) << label;
        // A refused number is stored all the same: 16 and -1 can still be read here after the door
        // has ended.
        EXPECT_EQ(doorState.irqNumber, c.irqNumber) << label;
        EXPECT_EQ(pc::bellCount() - bellsAtStart, c.refused ? 2u : 0u) << label;
        EXPECT_EQ(screenRow(1), c.refused ? "\xFE ERROR: Invalid Nonstandard IRQ!" : "") << label;
    }
}

// What the door looked like once start-up had returned.
struct AfterStart {
    // Stays false when startDoor ends the program instead of returning.
    bool reached = false;
    pc::EndHandler endHandler = nullptr;
    int cursorColumn = 0, cursorRow = 0;
    std::string titleRow, statusRow1, statusRow2;
};
AfterStart afterStart;

void startThenEnd() {
    // Clears what the last run left, so that reached tells about this run even if startDoor does
    // not return.
    afterStart = AfterStart{};
    // A fixed clock makes the logon time known: 13:45:30.
    pc::useVirtualClock({13, 45, 30, 99});
    startDoor();
    afterStart.reached = true;
    afterStart.endHandler = pc::currentEndHandler();
    afterStart.cursorColumn = pc::whereX();
    afterStart.cursorRow = pc::whereY();
    // The rows have to be copied before the text below goes into row 1 and the end blanks rows 24
    // and 25.
    afterStart.titleRow = screenRow(1);
    afterStart.statusRow1 = screenRow(24);
    afterStart.statusRow2 = screenRow(25);
    pc::writeCString("door text");
    // Ending the program runs the end handler, stopDoor, which does the work that the tests check
    // afterwards.
    pc::endProgram(0);
}

TEST(StartDoor, LocalLogonBringsTheDoorUpAndTheEndBlanksTheStatusRows) {
    support::Scratch scratch;
    const std::string config = scratch.write("door.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n");
    EXPECT_EQ(support::runDoor(startThenEnd, support::Run().withArgs({config, "/L"}).withKeys("Ada King Lovelace\r")),
              0);
    ASSERT_TRUE(afterStart.reached);
    EXPECT_EQ(afterStart.endHandler, &stopDoor);
    EXPECT_EQ(stringFrom(doorState.userName), "Ada King Lovelace");
    EXPECT_EQ(stringFrom(doorState.firstName), "Ada");
    EXPECT_EQ(doorState.irqNumber, 0);
    EXPECT_EQ(doorState.logonTime.hour, 13);
    EXPECT_EQ(doorState.logonTime.minute, 45);
    EXPECT_EQ(doorState.logonTime.second, 30);
    EXPECT_EQ(doorState.videoSegment, pc::colorSegment);
    EXPECT_FALSE(pc::snowCheck);
    // The start-up messages are cleared away, the status line stands below the window.
    EXPECT_EQ(afterStart.cursorColumn, 1);
    EXPECT_EQ(afterStart.cursorRow, 1);
    EXPECT_EQ(afterStart.titleRow, "");
    // The rows are joined because it is enough that one of them shows something.
    EXPECT_NE(afterStart.statusRow1 + afterStart.statusRow2, "");
    // After the end: door text kept, status rows blank in light grey.
    EXPECT_EQ(screenRow(1), "door text");
    EXPECT_EQ(screenRow(24), "");
    EXPECT_EQ(screenRow(25), "");
    // These two are the first cell of row 24 and the last cell of row 25, the outer corners of the
    // blanked area.
    EXPECT_EQ(support::cellAttribute(1, 24), 0x07);
    EXPECT_EQ(support::cellAttribute(80, 25), 0x07);
    EXPECT_EQ(pc::currentAttr, 0x07);
}

void fillStatusRowsThenStart() {
    // The status rows get text first, so that finding them blank after the run means something.
    pc::gotoXY(1, 24);
    pc::writeCString("row 24 before");
    pc::gotoXY(1, 25);
    pc::writeCString("row 25 before");
    // Brings the cursor back to the top, so that the error message lands in row 1, where the test
    // looks for it.
    pc::gotoXY(1, 1);
    startDoor();
}

TEST(StartDoor, AnEndDuringTheConfigurationStillRunsTheShutdown) {
    // The missing file ends the program inside startDoor with exit code 1. The filled rows must
    // still come out blank, so the end handler has to be in place before the configuration is
    // read.
    EXPECT_EQ(support::runDoor(fillStatusRowsThenStart, support::Run().withArgs({"/nonexistent/door.cfg"})), 1);
    EXPECT_EQ(screenRow(1), "\xFE ERROR: Unable to open file '/nonexistent/door.cfg'!");
    EXPECT_EQ(screenRow(24), "");
    EXPECT_EQ(screenRow(25), "");
}

TEST(StartDoor, AMonochromeConsoleMovesTheVideoSegment) {
    support::Scratch scratch;
    const std::string config = scratch.write("door.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n");
    // The variable belongs to the whole test process. It is removed right after the run, or later
    // tests would also come up in monochrome.
    setenv("LANGDOOR_VIDEO", "mono", 1);
    EXPECT_EQ(support::runDoor(startThenEnd, support::Run().withArgs({config, "/L"}).withKeys("Ada\r")), 0);
    unsetenv("LANGDOOR_VIDEO");
    EXPECT_TRUE(afterStart.reached);
    EXPECT_EQ(doorState.videoSegment, pc::monoSegment);
}

std::string lines(std::initializer_list<const char*> values) {
    std::string text;
    for (const char* v : values) text += std::string(v) + "\r\n";
    return text;
}

TEST(StartDoor, ACallerOnCom1IsFoundWhenTheDropFileNamesNone) {
    const std::string doorSysCom0 = "COM0:\r\n";
    // none leaves COM1 without a socket, caller keeps both ends of a socket pair open, and hungUp
    // closes the far end before the door starts.
    enum Line : uint8_t { none, caller, hungUp };
    struct Case {
        const char* what;
        const char* type;
        const char* fileName;
        std::string drop;
        Line line;
        bool localLogon;
        int16_t port;
        int32_t speed;
        const char* speedShown;
    };
    // With a carrier, COM0 becomes port 1 and keeps the speed that the drop file states, such as
    // 115200. N/A is no number, so that case gets 38400. Without a carrier, or with /L, port and
    // speed stay 0 and the status line shows (LOCAL).
    const Case cases[] = {
        // A DOS BBS's local logon: no caller wired, local as ever.
        {"COM0: and no modem", "GAP", "DOOR.SYS", lines({"COM0:", "38400", "", "1"}), none, false, 0, 0, "(LOCAL)"},
        {"COM0: with a carrier", "GAP", "DOOR.SYS", lines({"COM0:", "38400", "", "1"}), caller, false, 1, 38400,
         "(38400)"},
        {"COM0: states its speed", "GAP", "DOOR.SYS", lines({"COM0:", "115200", "", "1"}), caller, false, 1, 115200,
         "(115200)"},
        {"COM0: and a word for the speed", "GAP", "DOOR.SYS", lines({"COM0:", "N/A", "", "1"}), caller, false, 1, 38400,
         "(38400)"},
        {"COM1: as before", "GAP", "DOOR.SYS", lines({"COM1:", "19200", "", "1"}), caller, false, 1, 19200, "(19200)"},
        {"a caller who hung up before the look", "GAP", "DOOR.SYS", lines({"COM0:", "38400", "", "1"}), hungUp, false,
         1, 38400, "(38400)"},
        {"CALLINFO.BBS faster than its codes", "WC", "CALLINFO.BBS", lines({"ANN", "7"}), caller, false, 1, 38400,
         "(38400)"},
        {"DORINFO1.DEF COM0 with a speed", "RBBS", "DORINFO1.DEF", lines({"", "", "", "COM0", "2400 BAUD,N,8,1"}),
         caller, false, 1, 2400, "(2400)"},
        {"a local logon with a carrier", "GAP", "DOOR.SYS", "", caller, true, 0, 0, "(LOCAL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a directory of its own, so the drop file of an earlier case cannot be
        // found by a later one.
        support::Scratch scratch;
        scratch.write(c.fileName, c.drop);
        const std::string config =
            scratch.write("door.cfg", std::string(c.type) + "\r\n" + scratch.directory() + "\r\nBBS\r\nSysop\r\n0\r\n");
        int ends[2] = {-1, -1};
        std::string com1;
        if (c.line != none) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            com1 = "fd:" + std::to_string(ends[0]);
            if (c.line == hungUp) {
                close(ends[1]);
                // Marks the end as closed. The loop at the bottom would otherwise close the same
                // number again, and by then it could belong to another descriptor.
                ends[1] = -1;
            }
        }
        std::vector<std::string> args{config};
        if (c.localLogon) args.push_back("/L");
        EXPECT_EQ(support::runDoor(startThenEnd, support::Run().withArgs(args).withKeys("Ada\r").withCom1(com1)), 0);
        EXPECT_TRUE(afterStart.reached);
        EXPECT_EQ(doorState.commPort, c.port);
        EXPECT_EQ(doorState.baudRate, c.speed);
        // The speed is searched for anywhere in row 25, so its column may change without breaking
        // the test.
        EXPECT_NE(afterStart.statusRow2.find(c.speedShown), std::string::npos) << afterStart.statusRow2;
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
}

}  // namespace
