// The door log a BBS gets on standard error: the start line, each end reason, start-up
// failures and the run-time error report, each a line naming the node.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "language/language_door.h"
#include "startup/startup.h"
#include "support/door.h"
#include "support/log.h"
#include "support/scratch.h"
#include "support/screen.h"

using namespace door;

namespace {

using support::logLines;

void languageDoor() {
    startDoor();
    runLanguageDoor();
}

// Changes ASCII letters only. It is needed because the door's "not found" message shows the
// directory in capitals.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A node as a Linux BBS leaves it: an LF-only DOOR.SYS, the door's files beside it.
struct Node {
    support::Scratch scratch;
    std::string config;
    explicit Node(const std::string& port = "COM0:", const std::string& minutes = "30") {
        scratch.write("DOOR.SYS", port + "\n38400\n\n5\n\n\n\n\n\nANN LOG\n\n\n\n\n20\n\n\n\n" + minutes + "\nGR\n");
        scratch.write("languages.txt", "English\r\nDeutsch\r\n");
        // One full record of 256 bytes, the size the door rewrites.
        scratch.write("selection.dat", std::string(256, '\0'));
        config = scratch.write("door.cfg", "GAP\r\n" + scratch.directory() + "\r\nBBS\r\nSysop\r\n0\r\n" +
                                               scratch.path("selection.dat") + "\r\n" + scratch.path("languages.txt") +
                                               "\r\n");
    }
};

std::vector<std::string> runLogged(const Node& node, const std::string& keys, const std::string& com1 = "",
                                   int expectedExitCode = 0) {
    ::testing::internal::CaptureStderr();
    const int exitCode =
        support::runDoor(languageDoor, support::Run().withArgs({node.config}).withKeys(keys).withCom1(com1));
    std::vector<std::string> lines = logLines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(exitCode, expectedExitCode);
    return lines;
}

TEST(DoorLog, TheStartAndEachEndReason) {
    const std::string local = "node 5: Start: user ANN LOG, node 5, local, BBS type GAP";
    {
        Node node;
        EXPECT_EQ(runLogged(node, "2\r"), (std::vector<std::string>{local, "node 5: End: language 2 stored in " +
                                                                               node.scratch.path("selection.dat")}));
    }
    {
        Node node;
        EXPECT_EQ(runLogged(node, std::string("\0\x43", 2)),
                  (std::vector<std::string>{local, "node 5: End: sysop quit (F9)"}));
    }
    {
        Node node("COM0:", "0");
        EXPECT_EQ(runLogged(node, ""), (std::vector<std::string>{local, "node 5: End: Sorry, your time has expired!"}));
    }
    {
        Node node;  // no key for three minutes of the virtual clock
        EXPECT_EQ(runLogged(node, ""),
                  (std::vector<std::string>{local, "node 5: End: Keyboard input time has expired!"}));
    }
    {
        Node node("COM1:");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        close(ends[1]);  // the caller is gone
        EXPECT_EQ(runLogged(node, "", "fd:" + std::to_string(ends[0])),
                  (std::vector<std::string>{"node 5: Start: user ANN LOG, node 5, 38400 bps, BBS type GAP",
                                            "node 5: End: Loss of Carrier Detected!  Returning to BBS!"}));
        close(ends[0]);
    }
}

TEST(DoorLog, AHeadlessFailureNamesTheFile) {
    Node node;
    std::filesystem::remove(node.scratch.path("DOOR.SYS"));
    EXPECT_EQ(runLogged(node, "", "", 1),
              (std::vector<std::string>{"node ?: \xE2\x96\xA0 ERROR: " + upper(node.scratch.directory()) +
                                        "\\DOOR.SYS not found!"}));

    // A fatal file error: the console's report as ever, the log's with the file's name.
    Node listless;
    std::filesystem::remove(listless.scratch.path("languages.txt"));
    const std::vector<std::string> lines = runLogged(listless, "", "", 2);
    EXPECT_EQ(support::screenRow(24), "Run-time error 2: file not found");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "node 5: Run-time error 2: file not found (" + listless.scratch.path("languages.txt") + ")");
}

// A configuration that names no file where the door needs one: the report says which
// line is missing or empty, the language list's (line 7) first, since it is opened first.
TEST(DoorLog, AFileTheConfigurationDoesNotNameIsReportedByItsLine) {
    struct Case {
        const char* name;
        int linesKept;    // of the seven
        int emptiedLine;  // 0: none
        const char* named;
    };
    const Case cases[] = {
        {"six lines", 6, 0, "configuration line 7 is missing"},
        {"five lines", 5, 0, "configuration line 7 is missing"},
        {"an empty line 7", 7, 7, "configuration line 7 is empty"},
        {"an empty line 6", 7, 6, "configuration line 6 is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        std::vector<std::string> lines{"GAP",
                                       node.scratch.directory(),
                                       "BBS",
                                       "Sysop",
                                       "0",
                                       node.scratch.path("selection.dat"),
                                       node.scratch.path("languages.txt")};
        lines.resize(static_cast<size_t>(c.linesKept));
        if (c.emptiedLine != 0) lines[static_cast<size_t>(c.emptiedLine - 1)].clear();
        std::string config;
        for (const std::string& line : lines) config += line + "\r\n";
        node.scratch.write("door.cfg", config);
        const std::vector<std::string> logged = runLogged(node, "1\r", "", 2);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), std::string("node 5: Run-time error 2: file not found (") + c.named + ")");
        EXPECT_EQ(support::screenRow(24), "Run-time error 2: file not found");
    }
}

// A drop file plainly too short for its format is named in the log, before the door goes
// on as it always has with what the file gave; one of the format's length is not.
TEST(DoorLog, AShortDropFileIsNamedWithItsLines) {
    struct Case {
        const char* bytes;
        const char* told;  // "" when nothing is
    };
    const std::string twenty = "COM0:\n38400\n\n5\n\n\n\n\n\nANN LOG\n\n\n\n\n20\n\n\n\n30\nGR\n";
    const Case cases[] = {
        {"", "has 0 lines"},
        {"COM0:", "has 1 line"},
        {"COM0:\r\n38400\r\n\r\n5\r\n", "has 4 lines"},
        {twenty.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        Node node;
        node.scratch.write("DOOR.SYS", c.bytes);
        const std::vector<std::string> logged = runLogged(node, "2\r");
        ASSERT_GE(logged.size(), 2u);
        const std::string told = "node ?: Drop file " + upper(node.scratch.directory()) + "\\DOOR.SYS " + c.told +
                                 ", too few for its format (20 or more)";
        if (*c.told != '\0') {
            EXPECT_EQ(logged[0], told);
            EXPECT_EQ(logged[1].rfind("node ", 0), 0u);
            EXPECT_NE(logged[1].find(": Start: user "), std::string::npos) << logged[1];
        } else {
            EXPECT_NE(logged[0].find(": Start: user ANN LOG"), std::string::npos) << logged[0];
        }
    }
}

// A list cut at 32,767 entries says so once, with its real length; a list of exactly
// that many says nothing. The last line counts without a line end, as the menu counts it.
TEST(DoorLog, AListCutAt32767SaysSoWithItsLength) {
    struct Case {
        int lines;
        bool cut;
    };
    for (const Case& c : {Case{40000, true}, Case{32767, false}}) {
        SCOPED_TRACE(c.lines);
        Node node;
        std::string list;
        for (int i = 1; i < c.lines; ++i) list += "L\n";
        node.scratch.write("languages.txt", list + "last");
        const std::vector<std::string> logged = runLogged(node, "2\r");
        std::vector<std::string> expected{"node 5: Start: user ANN LOG, node 5, local, BBS type GAP"};
        if (c.cut)
            expected.push_back("node 5: Language list " + node.scratch.path("languages.txt") +
                               " holds 40000 languages; only the first 32767 are shown");
        expected.push_back("node 5: End: language 2 stored in " + node.scratch.path("selection.dat"));
        EXPECT_EQ(logged, expected);
    }
}

}  // namespace
