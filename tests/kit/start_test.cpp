// The start against each drop-file type, the door's own configuration lines before the
// setting lines, the door's name in the log, and what refuses a start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <langdoor/langdoor.h>

#include "kit_node.h"
#include "support/scratch.h"

namespace {

// Builds a text file from the lines that matter, keyed by their number counted from 1, and leaves
// the others blank: lines(3, {{2, "x"}}) gives "\r\nx\r\n\r\n". A number must lie between 1 and
// count, since nothing checks it before it is used as an index.
std::string lines(int count, const std::vector<std::pair<int, std::string>>& values) {
    std::vector<std::string> out(static_cast<size_t>(count));
    for (const auto& [number, value] : values) out[static_cast<size_t>(number - 1)] = value;
    std::string text;
    for (const std::string& l : out) text += l + "\r\n";
    return text;
}

// A copy of what the library tells the door about its caller, taken while the door runs so that
// the checks can follow after the run. The defaults differ from what the cases expect, so a body
// that did not run is noticed.
struct Seen {
    std::string user;
    int security = 0;
    int node = 0;
    bool local = false;
    bool ansi = false;
    int columns = 0, rows = 0;
    std::string bbs, sysop;
};
Seen seen;

// Serves as the door's body. It takes no arguments and returns nothing, so the answers go to the
// global seen.
void lookAtTheCaller() {
    seen.user = langdoor::userName();
    seen.security = langdoor::securityLevel();
    seen.node = langdoor::node();
    seen.local = langdoor::isLocal();
    seen.ansi = langdoor::ansi();
    seen.columns = langdoor::screenColumns();
    seen.rows = langdoor::screenRows();
    seen.bbs = langdoor::bbsName();
    seen.sysop = langdoor::sysopName();
}

// The same caller is described in eight drop-file formats, and the door must see the same kind of
// answers from each. Name and security level differ from case to case (levels 20 to 27), so a
// value left over from another case cannot pass.
TEST(KitStart, EveryDropFileType) {
    struct Case {
        const char* type;
        const char* fileName;
        std::string drop;
        const char* user;
        int security;
        bool ansi;
    };
    // PCBOARD.SYS is a fixed record of 128 bytes and not lines of text, so its fields are set by
    // offset, counted from 0. The spaces fill the fields left unset.
    std::string pcboard(128, ' ');
    pcboard.replace(10, 2, "0Y");
    pcboard.replace(18, 5, "Local");
    pcboard[23] = 1;
    pcboard[24] = 0;
    // The name is padded to its full 25 bytes (7 + 18). A shorter replacement would shrink the
    // string and move the fields set after it.
    pcboard.replace(84, 25, std::string("ANN PCB") + std::string(18, ' '));
    pcboard[109] = 30;
    pcboard[110] = 0;
    pcboard[111] = 1;
    pcboard[125] = '0';
    const Case cases[] = {
        {"GAP", "DOOR.SYS",
         lines(38, {{1, "COM0:"}, {2, "0"}, {4, "1"}, {10, "ANN GAP"}, {15, "20"}, {19, "30"}, {20, "GR"}}), "ANN GAP",
         20, true},
        {"RBBS", "DORINFO1.DEF",
         lines(12, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {7, "ANN"}, {8, "RBBS"}, {10, "1"}, {11, "21"}, {12, "30"}}),
         "ANN RBBS", 21, true},
        {"WC", "CALLINFO.BBS",
         lines(35, {{1, "ANN WC"},
                    {2, "5"},
                    {4, "22"},
                    {5, "30"},
                    {6, "COLOR"},
                    {29, "COM0"},
                    {33, "Normal Connection"},
                    {35, "1"}}),
         "ANN WC", 22, true},
        {"SF", "SFDOORS.DAT",
         lines(24, {{2, "ANN SF"}, {5, "0"}, {6, "0"}, {7, "30"}, {10, "TRUE"}, {11, "23"}, {21, "FALSE"}, {24, "1"}}),
         "ANN SF", 23, true},
        {"WWIV", "CHAIN.TXT",
         lines(21, {{2, "annw"}, {3, "ANN WWIV"}, {11, "24"}, {14, "1"}, {16, "1800"}, {20, "0"}, {21, "0"}}),
         "ANN WWIV", 24, true},
        {"TRIBBS", "TRIBBS.SYS",
         lines(19, {{2, "ANN TRIBBS"},
                    {4, "25"},
                    {6, "Y"},
                    {7, "30"},
                    {11, "1"},
                    {12, "0"},
                    {13, "0"},
                    {16, "N"},
                    {19, "annt"}}),
         "ANN TRIBBS", 25, true},
        {"DOOR32", "DOOR32.SYS",
         lines(11, {{1, "0"},
                    {2, "0"},
                    {3, "0"},
                    {4, "Kit BBS"},
                    {5, "1"},
                    {6, "ANN D32"},
                    {7, "annd"},
                    {8, "27"},
                    {9, "30"},
                    {10, "0"},
                    {11, "1"}}),
         "ANN D32", 27, false},
        {"PCB", "PCBOARD.SYS", pcboard, "ANN PCB", 26, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A new directory for each case, so that no drop file of an earlier type is there to be
        // found.
        support::Scratch scratch;
        scratch.write(c.fileName, c.drop);
        // The PCB drop above does not carry the expected level 26; it comes from the USERS record,
        // where it is byte 107. The town is padded to 24 bytes (11 + 13) so that this offset
        // holds.
        if (std::string(c.type) == "PCB") {
            std::string users(400, ' ');
            users.replace(25, 24, std::string("Springfield") + std::string(13, ' '));
            users[107] = 26;
            scratch.write("USERS", users);
        }
        const std::string config = scratch.write(
            "door.cfg", std::string(c.type) + "\r\n" + scratch.directory() + "\r\nKit BBS\r\nSid\r\n0\r\n");
        kittest::Node node(kittest::Line::local);
        // Points the node at this case's configuration. The DOOR.SYS that the Node wrote lies in
        // its own scratch directory and plays no part here.
        node.config = config;
        // Cleared before the run, or a start that fails would leave the previous caller's answers
        // to be compared.
        seen = Seen{};
        const kittest::Outcome outcome = kittest::runKitDoor(node, lookAtTheCaller);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        EXPECT_EQ(seen.user, c.user);
        EXPECT_EQ(seen.security, c.security);
        EXPECT_EQ(seen.node, 1);
        EXPECT_TRUE(seen.local);
        EXPECT_EQ(seen.ansi, c.ansi);
        EXPECT_EQ(seen.columns, 80);
        EXPECT_EQ(seen.rows, 25);
        EXPECT_EQ(seen.bbs, "Kit BBS");
        EXPECT_EQ(seen.sysop, "Sid");
    }
}

// Filled by the body of the next test, one entry for each line number asked; both stay empty when
// the start is refused.
std::vector<std::string> ownLinesSeen;
std::vector<bool> ownThere;

// The door says through DoorInfo how many lines are its own. The configuration has five fixed
// lines, then that many of the door's, and what follows must be settings. The cases cover files
// that end early, a blank line on either side of the border, and the largest count.
TEST(KitStart, TheDoorsOwnLinesComeBeforeTheSettingLines) {
    struct Case {
        const char* what;
        int ownLines;
        std::string after;  // the configuration's lines after line 5
        int exitCode;
        // Asks for one line more than the door has, to show that the line behind its own is not
        // handed out, even when a setting stands there. Left empty, it means no comparison.
        std::vector<std::string> lines;  // configLine(1..ownLines + 1)
        std::vector<bool> there;
        const char* logged;  // in the log, when the start fails
    };
    const Case cases[] = {
        {"none, settings at once", 0, "LANGDOOR_CONSOLE=none\r\n", 0, {""}, {false}, ""},
        {"none, and a line that is no setting",
         0,
         "scores.dat\r\n",
         1,
         {},
         {},
         "line 6: text that is no NAME=VALUE setting"},
        {"three, then a setting",
         3,
         "a.dat\r\n\r\nc \x82\r\nLANGDOOR_CONSOLE=none\r\n",
         0,
         {"a.dat", "", "c é", ""},
         {true, true, true, false},
         ""},
        {"three, the file ends after one", 3, "a.dat\r\n", 0, {"a.dat", "", "", ""}, {true, false, false, false}, ""},
        {"two, a blank line among the settings",
         2,
         "x\r\ny\r\n\r\n",
         1,
         {},
         {},
         "a blank line, where only NAME=VALUE settings may follow line 7"},
        {"sixteen, the most", 16, lines(16, {{16, "last"}}), 0, {}, {}, ""},
        {"seventeen is refused", 17, "", 1, {}, {}, "Invalid Count Of Door Configuration Lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(kittest::Line::local, c.after);
        // Static, so that the body, which captures nothing, can read the count of the current
        // case.
        static int count;
        count = c.ownLines;
        ownLinesSeen.clear();
        ownThere.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(node,
                                                             [] {
                                                                 for (int n = 1; n <= count + 1; ++n) {
                                                                     ownLinesSeen.push_back(langdoor::configLine(n));
                                                                     ownThere.push_back(langdoor::configLineThere(n));
                                                                 }
                                                             },
                                                             "", "", {"kittest", c.ownLines});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.log;
        if (!c.lines.empty()) {
            EXPECT_EQ(ownLinesSeen, c.lines);
            EXPECT_EQ(ownThere, c.there);
        }
        if (c.ownLines == 16 && c.exitCode == 0) {
            ASSERT_EQ(ownLinesSeen.size(), 17u);
            EXPECT_EQ(ownLinesSeen[15], "last");
        }
        EXPECT_NE(outcome.log.find(c.logged), std::string::npos) << outcome.log;
    }
}

TEST(KitStart, TheDoorsNameInTheLogAndABadNameRefused) {
    struct Case {
        const char* name;
        int exitCode;
        const char* logged;
    };
    // The names that start have letters, digits, a hyphen, an underscore and a dot. A space, an
    // empty name, a null pointer and 33 characters are refused with exit code 1.
    const Case cases[] = {
        {"oneliners", 0, " oneliners["},
        {"a-door_2.0", 0, " a-door_2.0["},
        {"two words", 1, "Invalid Door Name"},
        {"", 1, "Invalid Door Name"},
        {nullptr, 1, "Invalid Door Name"},
        {"abcdefghijklmnopqrstuvwxyz0123456", 1, "Invalid Door Name"},  // 33 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
        kittest::Node node(kittest::Line::local);
        const kittest::Outcome outcome =
            kittest::runKitDoor(node, [] { langdoor::log("hello from the door"); }, "", "", {c.name, 0});
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_NE(outcome.log.find(c.logged), std::string::npos) << outcome.log;
        // The null name is among the refused ones, so building a string from c.name is valid
        // inside this branch.
        if (c.exitCode == 0) {
            EXPECT_NE(outcome.log.find(std::string(c.name) + "["), std::string::npos);
            EXPECT_NE(outcome.log.find("node 3: hello from the door"), std::string::npos) << outcome.log;
            // The door's name must take the place of the library's own in the log, not stand
            // beside it.
            EXPECT_EQ(outcome.log.find(" langdoor["), std::string::npos) << outcome.log;
        }
    }
}

}  // namespace

namespace {

TEST(KitCaller, WhoAndHowForEachKindOfLine) {
    struct Case {
        kittest::Line line;
        bool local, ansi, utf8;
        long speed;
    };
    const Case cases[] = {
        {kittest::Line::local, true, true, false, 0},
        {kittest::Line::plain, false, false, false, 38400},
        {kittest::Line::ansi, false, true, false, 38400},
        {kittest::Line::utf8, false, true, true, 38400},
    };
    // Static for the captureless body. The Case type doubles as the record of what the door
    // answered; its line member is not compared.
    static Case got;
    static std::string alias, location;
    static bool ripAsked[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.line));
        kittest::Node node(c.line);
        got = Case{};
        const kittest::Outcome outcome = kittest::runKitDoor(node, [] {
            got.local = langdoor::isLocal();
            got.ansi = langdoor::ansi();
            got.utf8 = langdoor::utf8();
            got.speed = langdoor::lineSpeed();
            location = langdoor::location();
            alias = langdoor::userAlias();
            ripAsked[0] = langdoor::rip();
            ripAsked[1] = langdoor::rip();  // asked once: the same answer
        });
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(got.local, c.local);
        EXPECT_EQ(got.ansi, c.ansi);
        EXPECT_EQ(got.utf8, c.utf8);
        EXPECT_EQ(got.speed, c.speed);
        EXPECT_EQ(location, "Springfield");
        EXPECT_EQ(alias, "");
        // The caller types nothing in this test, so the query goes unanswered and both calls must
        // say no.
        EXPECT_FALSE(ripAsked[0] || ripAsked[1]);
        // A remote caller is asked once: the RIP query goes out a single time.
        const std::string query = "\x1B[!";
        const size_t first = outcome.heard.find(query);
        // The query is expected on the plain line as well: being remote decides it here, not
        // having ANSI.
        EXPECT_EQ(first == std::string::npos, c.local);
        if (first != std::string::npos) {
            EXPECT_EQ(outcome.heard.find(query, first + 1), std::string::npos);
        }
    }
}

}  // namespace
