// The language selection door run whole, as main() runs it: the menu's layout, the
// prompt's parse, the selection record, and the failures that end it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "language/language_door.h"
#include "language/language_door_internal.h"
#include "base/door_state.h"
#include "startup/startup.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/enter_forms.h"
#include "support/scratch.h"
#include "support/screen.h"

using namespace door;

namespace {

namespace fs = std::filesystem;
using support::screenRow;

uint32_t bellsAtStart = 0;

void languageDoor() {
    bellsAtStart = pc::bellCount();
    startDoor();
    runLanguageDoor();
}

std::string names(int count) {
    std::string list;
    // Appended piece by piece: GCC 12's -Wrestrict misfires on "literal" + string at -O3.
    for (int i = 1; i <= count; ++i) {
        list += 'N';
        list += std::to_string(1000 + i).substr(1);
        list += "\r\n";
    }
    return list;
}

// 512 bytes, byte n = n mod 256.
std::string patternFile() {
    std::string bytes(512, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

int16_t languageNumberIn(const std::string& record) {
    return static_cast<int16_t>(static_cast<uint8_t>(record[38]) | static_cast<uint8_t>(record[39]) << 8);
}

// A door directory: configuration, language list and selection file.
struct DoorFiles {
    support::Scratch scratch;
    std::string config;

    explicit DoorFiles(const std::string& list, const std::string& bbsName = "Harbour Light BBS",
                       const std::string& dropLines = "GAP\r\nC:\\\r\n") {
        scratch.write("languages.txt", list);
        scratch.write("selection.dat", patternFile());
        config =
            scratch.write("door.cfg", dropLines + bbsName + "\r\nAda Marsh\r\n0\r\n" + scratch.path("selection.dat") +
                                          "\r\n" + scratch.path("languages.txt") + "\r\n");
    }
    int runLocal(const std::string& keysAfterName) {
        return support::runDoor(languageDoor,
                                support::Run().withArgs({config, "/L"}).withKeys("Sysop\r" + keysAfterName));
    }
    std::string selection() const { return scratch.read("selection.dat"); }
};

// Column (from 1) where text starts on the screen, 0 when it is not there.
int columnOf(const std::string& text) {
    int row = support::rowHolding(text);
    return row == 0 ? 0 : static_cast<int>(screenRow(row).find(text)) + 1;
}

TEST(LanguageMenu, NumbersStandInTwoColumnsThatShiftAtTen) {
    struct Placed {
        int entry;
        int column;
    };
    struct Case {
        int count;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        {1, {{1, 2}}},
        {9, {{1, 2}, {2, 42}, {8, 42}, {9, 2}}},
        {10, {{9, 2}, {10, 41}}},
        {11, {{10, 41}, {11, 1}}},
        {100, {{97, 1}, {98, 41}, {99, 1}, {100, 41}}},  // scrolled: the last rows are shown
    };
    for (const Case& c : cases) {
        DoorFiles files(names(c.count));
        ASSERT_EQ(files.runLocal("1\r"), 0);
        for (const Placed& p : c.placed) {
            const std::string entry = std::to_string(p.entry) + ". N" + std::to_string(1000 + p.entry).substr(1);
            EXPECT_EQ(columnOf(entry), p.column) << entry << " of " << c.count;
        }
    }
}

TEST(LanguageMenu, AListOfOneEndsItsRowAndLeavesABlankLineBeforeThePrompt) {
    for (int count : {1, 2}) {
        DoorFiles files(names(count));
        ASSERT_EQ(files.runLocal("1\r"), 0);
        EXPECT_EQ(support::rowHolding("1. N001"), 4);
        EXPECT_EQ(screenRow(5), "");
        EXPECT_EQ(screenRow(6), "Enter number for Language selection : 1") << count << " entries";
    }
}

TEST(LanguageMenu, TheTitleIsCentredWithoutItsBlank) {
    struct Case {
        std::string bbsName;
        std::string title;
        int column;
    };
    const Case cases[] = {
        {"ab cde", "AB CDE LANGUAGES", 33},
        {"", " LANGUAGES", 36},
        {"Harbour Light BBS", "HARBOUR LIGHT BBS LANGUAGES", 27},
        {"caf\x82 \xA4z", "CAF\x82 \xA4Z LANGUAGES", 32},  // PC letters keep their case
    };
    for (const Case& c : cases) {
        DoorFiles files(names(3), c.bbsName);
        ASSERT_EQ(files.runLocal("1\r"), 0);
        std::string row1 = screenRow(1);
        EXPECT_EQ(row1, std::string(static_cast<size_t>(c.column - 1), ' ') + c.title) << c.bbsName;
        EXPECT_EQ(support::cellAttribute(c.column + 1, 1), 0x0A) << "light green";
        // The credit line, centred the same way, then one blank line.
        std::string row2 = screenRow(2);
        size_t start = row2.find_first_not_of(' ');
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(static_cast<int>(start) + 1, 40 - static_cast<int>(row2.size() - start) / 2);
        EXPECT_EQ(screenRow(3), "");
        EXPECT_EQ(support::cellAttribute(2, 4), 0x0C) << "light red entries";
    }
}

TEST(LanguagePrompt, TakesThreeCharactersAndRefusesWhatIsNoNumberInRange) {
    struct Case {
        int count;
        const char* entry;
        int16_t chosen;  // the count itself, typed second, when the entry is refused
        bool refused;
    };
    const Case cases[] = {
        {200, "7", 7, false},   {200, " 12", 12, false},   {200, "+3", 3, false},   {200, "$A", 10, false},
        {200, "$1", 1, false},  {200, "1234", 123, false}, {200, "0010", 1, false}, {200, "5x", 200, true},
        {200, "5 ", 200, true}, {200, "1 ", 200, true},    {200, "-2", 200, true},  {200, "", 200, true},
        {200, "0", 200, true},  {9, "10", 9, true},        {9, "9", 9, false},      {10, "10", 10, false},
    };
    for (const Case& c : cases) {
        DoorFiles files(names(c.count));
        std::string keys = std::string(c.entry) + "\r" + std::to_string(c.count) + "\r";
        ASSERT_EQ(files.runLocal(keys), 0) << '"' << c.entry << '"';
        EXPECT_EQ(languageNumberIn(files.selection()), c.chosen) << '"' << c.entry << '"';
        EXPECT_EQ(pc::bellCount() - bellsAtStart, c.refused ? 1u : 0u) << '"' << c.entry << '"';
    }
}

// The cut keeps as many characters as the largest number offered has digits. Past 999
// an entry longer than that, or one naming no number on the list, is refused; it is
// never cut or wrapped into another number.
TEST(LanguagePrompt, TakesAsManyDigitsAsTheLargestNumberHas) {
    struct Case {
        int count;
        const char* entry;
        int16_t chosen;  // the count itself, typed second, when the entry is refused
        bool refused;
    };
    const Case cases[] = {
        {999, "1000", 100, false},      {1000, "1000", 1000, false},    {1000, "0999", 999, false},
        {1000, "1001", 1000, true},     {1000, "10001", 1000, true},    {1000, "100", 100, false},
        {32767, "32766", 32766, false}, {32767, "32768", 32767, true},  {32767, "65537", 32767, true},
        {32767, "327661", 32767, true}, {32767, "$7FFF", 32767, false}, {32767, "$10001", 32767, true},
    };
    for (const Case& c : cases) {
        DoorFiles files(names(c.count));
        std::string keys = std::string(c.entry) + "\r" + std::to_string(c.count) + "\r";
        ASSERT_EQ(files.runLocal(keys), 0) << '"' << c.entry << '"';
        EXPECT_EQ(languageNumberIn(files.selection()), c.chosen) << '"' << c.entry << "\" of " << c.count;
        EXPECT_EQ(pc::bellCount() - bellsAtStart, c.refused ? 1u : 0u) << '"' << c.entry << "\" of " << c.count;
    }
}

TEST(LanguageMenu, AListOfMoreThan32767LinesShowsTheFirst32767) {
    std::string list;
    for (int i = 1; i <= 100000; ++i) list += "L\r\n";
    DoorFiles files(list);
    ASSERT_EQ(files.runLocal("999\r"), 0);
    EXPECT_EQ(languageNumberIn(files.selection()), 999);
    // The last entry shown stands alone on its row, and none comes after it.
    const int last = support::rowHolding("32767. L");
    ASSERT_NE(last, 0);
    EXPECT_EQ(screenRow(last), "32767. L");
    EXPECT_EQ(screenRow(last - 1), "32765. L" + std::string(32, ' ') + "32766. L");
    EXPECT_EQ(screenRow(last + 2), "Enter number for Language selection : 999");
}

TEST(LanguagePrompt, ARefusedEntryIsBlankedAndAskedForAgainInPlace) {
    DoorFiles files(names(12));
    ASSERT_EQ(files.runLocal("99\r4\r"), 0);
    const int promptRow = support::rowHolding("Enter number for Language selection : ");
    EXPECT_EQ(promptRow, 11);  // six rows of entries from row 4, then one blank row
    EXPECT_EQ(screenRow(promptRow), "Enter number for Language selection : 4");
    EXPECT_EQ(screenRow(promptRow + 1), "");
    EXPECT_EQ(support::cellAttribute(1, promptRow), 0x09) << "light blue";
}

TEST(SelectionRecord, KeepsEveryOtherByteOfTheFirstRecordAndDropsTheRest) {
    DoorFiles files(names(12));
    ASSERT_EQ(files.runLocal("7\r"), 0);
    const std::string before = patternFile();
    const std::string after = files.selection();
    ASSERT_EQ(after.size(), 256u);
    EXPECT_EQ(after.substr(0, 38), before.substr(0, 38));
    EXPECT_EQ(after[38], 7);
    EXPECT_EQ(after[39], 0);
    EXPECT_EQ(after.substr(40, 2), before.substr(40, 2)) << "no RIP answer: the flag as read";
    EXPECT_EQ(after.substr(42), before.substr(42, 214));
}

TEST(SelectionRecord, FailuresEndTheDoorAndLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        int exitCode;
        void (*spoil)(DoorFiles&);
    };
    const Case cases[] = {
        {"selection file missing", 2, [](DoorFiles& f) { std::filesystem::remove(f.scratch.path("selection.dat")); }},
        {"selection file short", 100, [](DoorFiles& f) { f.scratch.write("selection.dat", std::string(200, 'x')); }},
        {"selection file empty", 100, [](DoorFiles& f) { f.scratch.write("selection.dat", ""); }},
        {"selection file read-only", 5, [](DoorFiles& f) { f.scratch.makeReadOnly("selection.dat"); }},
        {"selection file a directory", 5,
         [](DoorFiles& f) {
             fs::remove(f.scratch.path("selection.dat"));
             fs::create_directory(f.scratch.path("selection.dat"));
             f.scratch.write("selection.dat/kept", "inside");
         }},
        {"selection file a link loop", 3,
         [](DoorFiles& f) {
             fs::remove(f.scratch.path("selection.dat"));
             fs::create_symlink("selection.dat", f.scratch.path("selection.dat"));
         }},
        {"language list missing", 2, [](DoorFiles& f) { fs::remove(f.scratch.path("languages.txt")); }},
    };
    for (const Case& c : cases) {
        DoorFiles files(names(3));
        c.spoil(files);
        const std::string path = files.scratch.path("selection.dat");
        const fs::file_type type = fs::symlink_status(path).type();
        const std::string before = type == fs::file_type::regular ? files.selection() : "";
        const auto entries = files.scratch.entries();
        EXPECT_EQ(files.runLocal("1\r"), c.exitCode) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), type) << c.name;
        if (type == fs::file_type::regular) {
            EXPECT_EQ(files.selection(), before) << c.name;
        }
        EXPECT_EQ(files.scratch.entries(), entries) << c.name;
        if (type == fs::file_type::directory) {
            EXPECT_EQ(files.scratch.read("selection.dat/kept"), "inside");
        }
        // The shutdown blanked the status rows; the report stands at their start.
        EXPECT_EQ(screenRow(24).rfind("Run-time error " + std::to_string(c.exitCode), 0), 0u) << screenRow(24);
        EXPECT_EQ(screenRow(25), "") << c.name;
    }
}

TEST(SelectionRecord, IsRewrittenInPlace) {
    DoorFiles files(names(3));
    const std::string path = files.scratch.path("selection.dat");
    chmod(path.c_str(), 0640);
    fs::create_hard_link(path, files.scratch.path("bbs-view.dat"));
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const auto entries = files.scratch.entries();

    ASSERT_EQ(files.runLocal("2\r"), 0);
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_size, 256);
    // The BBS reading the other name sees the new choice.
    EXPECT_EQ(languageNumberIn(files.scratch.read("bbs-view.dat")), 2);
    EXPECT_EQ(files.scratch.entries(), entries);
}

TEST(SelectionRecord, AFailedWriteLeavesTheOldFileWhole) {
    DoorFiles files(names(3));
    // No file may hold a byte: every write of the record fails. The door ignores the
    // SIGXFSZ this raises, so the limit is the write error and not the end of the process.
    auto runWithNoRoom = [&files] {
        rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(files.runLocal("2\r"));
    };
    EXPECT_EXIT(runWithNoRoom(), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(files.selection(), patternFile());
    // Nothing is left beside it.
    EXPECT_EQ(files.scratch.entries(), (std::set<std::string>{"door.cfg", "languages.txt", "selection.dat"}));
}

// Configuration line 6 as a long name of ".." steps: 255 characters are read whole and
// lead to the selection file; a 300-character line is cut to 255 and names something
// else, which ends the door with a file error and changes nothing.
TEST(SelectionRecord, ALongNameWithClimbsIsReadWhole) {
    for (size_t length : {size_t{255}, size_t{300}}) {
        SCOPED_TRACE(length);
        DoorFiles files(names(3));
        fs::create_directory(files.scratch.path("sub"));
        std::string name = files.scratch.path("");
        while (name.size() + 7 + 13 <= length) name += "sub/../";
        name += std::string(length - name.size() - 13, '/') + "selection.dat";
        ASSERT_EQ(name.size(), length);
        files.scratch.write("door.cfg", "GAP\r\nC:\\\r\nBBS\r\nAda Marsh\r\n0\r\n" + name + "\r\n" +
                                            files.scratch.path("languages.txt") + "\r\n");
        int code = files.runLocal("2\r");
        if (length == 255) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(languageNumberIn(files.selection()), 2);
        } else {
            EXPECT_TRUE(code == 2 || code == 3 || code == 5) << code;
            EXPECT_EQ(files.selection(), patternFile());
        }
    }
}

// A door run as an unprivileged user (nobody's numbers), in a child process. The
// result is its exit code, or -1 when the user cannot be taken on here.
int runLocalAsNobody(DoorFiles& files, const std::string& keys) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) std::_Exit(250);
        std::_Exit(files.runLocal(keys));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 250) return -1;
    return WEXITSTATUS(status);
}

TEST(SelectionRecord, AnUnprivilegedDoorStoresIntoAFileItMayWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    struct Case {
        const char* name;
        fs::perms directory;
    };
    // The file is root's, mode 666, in a directory the door may not write to.
    const Case cases[] = {
        {"read-only directory", fs::perms(0555)},
        {"sticky directory", fs::perms(01777)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorFiles files(names(3));
        const std::string path = files.scratch.path("selection.dat");
        chmod(path.c_str(), 0666);
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
        fs::permissions(files.scratch.directory(), c.directory);
        struct stat before = {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        const int exitCode = runLocalAsNobody(files, "3\r");
        if (exitCode < 0) GTEST_SKIP() << "this machine does not let a process become uid 65534";
        EXPECT_EQ(exitCode, 0);
        struct stat after = {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_gid, 0u);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        const std::string record = files.selection();
        ASSERT_EQ(record.size(), 256u);
        EXPECT_EQ(languageNumberIn(record), 3);
        fs::permissions(files.scratch.directory(), fs::perms(0700));
    }
}

TEST(LanguageSettings, AnUnreadableConfigurationSaysSoToTheCaller) {
    support::Scratch scratch;
    const std::string missing = scratch.path("Gone.cfg");
    EXPECT_EQ(support::runDoor(readLanguageSettings, support::Run().withArgs({missing})), 1);
    EXPECT_EQ(screenRow(1), "Failed on reading " + missing);
}

TEST(LanguageSettings, AnEmptyListFileNameIsAFileNotFound) {
    DoorFiles files(names(3));
    files.scratch.write("door.cfg",
                        "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n0\r\n" + files.scratch.path("selection.dat") + "\r\n");
    EXPECT_EQ(files.runLocal("1\r"), 2);
    EXPECT_EQ(files.selection(), patternFile());
}

TEST(LanguagePrompt, AnEmptyListAcceptsNothingUntilTheIdleLimitEndsTheDoor) {
    DoorFiles files("");
    EXPECT_EQ(files.runLocal("1\r0\r"), 0);
    EXPECT_NE(support::rowHolding("Keyboard input time has expired!"), 0);
    EXPECT_EQ(files.selection(), patternFile());
}

std::string withoutColourCodes(const std::string& bytes) {
    std::string plain;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = bytes.find('m', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        plain += bytes[i];
    }
    return plain;
}

// A remote caller on COM1 (CHAIN.TXT says 38400 bps on port 1) types its choice at the
// prompt; its terminal answers the RIP query that follows.
TEST(SelectionRecord, ARipTerminalGetsTheFlagAndTheRipLine) {
    struct Case {
        const char* choice;
        uint8_t ripFlag;
    };
    const Case cases[] = {{"1", 1}, {"3", 0}};
    for (const Case& c : cases) {
        support::Scratch drop;
        drop.write("CHAIN.TXT", std::string("1\r\nADA\r\nAda Marsh\r\n") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
                                    "10\r\n\r\n\r\n1\r\n\r\n3600\r\n\r\n\r\n\r\n38400\r\n1\r\n");  // lines 1-21
        DoorFiles files(names(5), "BBS", "WWIV\r\n" + drop.directory() + "\r\n");
        support::Caller caller;
        caller.script({{"selection : ", std::string(c.choice) + "\r"}, {"\x1B[!", "RIPSCRIP015400\r\n"}});
        const int exitCode = support::runDoor(languageDoor, support::Run().withArgs({files.config}).withCaller(caller));
        EXPECT_EQ(exitCode, 0);
        const std::string record = files.selection();
        ASSERT_EQ(record.size(), 256u) << support::screenDump();
        EXPECT_EQ(languageNumberIn(record), c.choice[0] - '0');
        EXPECT_EQ(static_cast<uint8_t>(record[40]), c.ripFlag);
        EXPECT_EQ(record[41], 0);
        // After the query, with the output layer's colour codes taken out: the two lines.
        const std::string received = caller.heard();
        const size_t query = received.find("\x1B[!");
        ASSERT_NE(query, std::string::npos);
        const std::string after = withoutColourCodes(received.substr(query + 3));
        EXPECT_NE(after.find(" \r\n!|1k|*|#|#|#\r\n"), std::string::npos) << ::testing::PrintToString(after);
    }
}

// A choice made is a choice kept: a caller who hangs up anywhere after a valid number
// (as the RIP query comes, in the answer's drain, after the RIP line)
// still has it stored, the RIP flag clear unless the probe had answered, the record's
// other bytes as read, and the door ends as on any hang-up, with 0.
TEST(SelectionRecord, AHangUpAfterTheNumberStillStoresIt) {
    struct Case {
        const char* name;
        std::vector<support::Row> rows;
        uint8_t ripFlag;
    };
    const Case cases[] = {
        {"at the RIP query", {{"selection : ", "1\r"}, {"\x1B[!", "", 0, true}}, 0},
        {"in the answer's drain", {{"selection : ", "1\r"}, {"\x1B[!", "R", 0, true}}, 0},
        {"after the RIP line", {{"selection : ", "1\r"}, {"\x1B[!", "RIPSCRIP015400\r\n"}, {"#|#|#", "", 0, true}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::Scratch drop;
        drop.write("CHAIN.TXT", std::string("1\r\nADA\r\nAda Marsh\r\n") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
                                    "10\r\n\r\n\r\n1\r\n\r\n3600\r\n\r\n\r\n\r\n38400\r\n1\r\n");
        DoorFiles files(names(5), "BBS", "WWIV\r\n" + drop.directory() + "\r\n");
        support::Caller caller;
        for (const support::Row& row : c.rows) caller.script({row});
        const int exitCode = support::runDoor(languageDoor, support::Run().withArgs({files.config}).withCaller(caller));
        EXPECT_EQ(exitCode, 0);
        const std::string record = files.selection();
        ASSERT_EQ(record.size(), 256u) << support::screenDump();
        EXPECT_EQ(languageNumberIn(record), 1);
        EXPECT_EQ(static_cast<uint8_t>(record[40]), c.ripFlag);
        EXPECT_EQ(record[41], 0);
        std::string others = record;
        others.replace(38, 4, patternFile().substr(38, 4));
        EXPECT_EQ(others, patternFile().substr(0, 256)) << "bytes 0-37 and 42-255 as read";
    }
}

// A remote caller's drop file (CHAIN.TXT, 38400 bps on port 1), with ANSI or without.
std::string chainTxt(bool ansi) {
    return std::string("1\r\nADA\r\nAda Marsh\r\n") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + "10\r\n\r\n\r\n" +
           (ansi ? "1" : "0") + "\r\n\r\n3600\r\n\r\n\r\n\r\n38400\r\n1\r\n";
}

// Without ANSI the second column and the centred title are reached with blanks, so the
// menu and the prompt stand where they stand with ANSI, less the colours.
TEST(LanguageMenu, WithoutAnsiTheMenuLooksAsItDoesWithAnsi) {
    for (int count : {1, 2, 23, 40}) {
        std::string pictures[2];
        std::string heard[2];
        for (bool ansi : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (ansi ? " entries, ANSI" : " entries, plain"));
            support::Scratch drop;
            drop.write("CHAIN.TXT", chainTxt(ansi));
            DoorFiles files(names(count), "Harbour Light BBS", "WWIV\r\n" + drop.directory() + "\r\n");
            support::Caller caller;
            caller.script({{"selection : ", "1\r"}});
            ASSERT_EQ(support::runDoor(languageDoor, support::Run().withArgs({files.config}).withCaller(caller)), 0);
            ASSERT_EQ(languageNumberIn(files.selection()), 1);
            for (int row = 1; row <= 23; ++row) pictures[ansi] += screenRow(row) + "\n";
            heard[ansi] = caller.heard();
        }
        EXPECT_EQ(pictures[false], pictures[true]) << count << " entries";
        if (count < 40) {  // not scrolled away
            EXPECT_NE(pictures[false].find("HARBOUR LIGHT BBS LANGUAGES"), std::string::npos);
        }
        // The plain caller's bytes: no position, only the two probes' queries.
        const std::string& plain = heard[false];
        EXPECT_EQ(std::count(plain.begin(), plain.end(), '\x1B'), 1) << ::testing::PrintToString(plain);
        EXPECT_NE(plain.find("          HARBOUR LIGHT BBS LANGUAGES\r\n"), std::string::npos);
        if (count >= 2) {
            EXPECT_NE(plain.find(" 1. N001" + std::string(33, ' ') + "2. N002\r\n"), std::string::npos);
        }
    }
}

// A remote caller ends a refused entry and then its choice with each client's Enter,
// pasted or split across reads: the choice is stored, and each Enter costs one refusal
// at most (CR CR LF is two Enters, so its empty second entry is refused too).
TEST(LanguagePrompt, ARemoteCallerChoosesWithEveryClientsEnter) {
    for (const support::EnterForm& form : support::enterForms()) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(form.what) + (split ? " split" : " pasted"));
            support::Scratch drop;
            drop.write("CHAIN.TXT", std::string("1\r\nADA\r\nAda Marsh\r\n") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
                                        "10\r\n\r\n\r\n1\r\n\r\n3600\r\n\r\n\r\n\r\n38400\r\n1\r\n");
            DoorFiles files(names(5), "BBS", "WWIV\r\n" + drop.directory() + "\r\n");
            support::Caller caller;
            support::typeAs(caller, "selection : ", "x" + form.bytes + "4" + form.bytes, split);
            const int exitCode =
                support::runDoor(languageDoor, support::Run().withArgs({files.config}).withCaller(caller));
            EXPECT_EQ(exitCode, 0);
            EXPECT_EQ(languageNumberIn(files.selection()), 4) << support::screenDump();
            const std::string received = caller.heard();
            const size_t bells = static_cast<size_t>(std::count(received.begin(), received.end(), '\a'));
            EXPECT_EQ(bells, static_cast<size_t>(form.enters)) << ::testing::PrintToString(received);
        }
    }
}

// A caller who never reads what the door sends: the door's output waits in the line,
// and the door still ends by its limits, on the virtual clock. A menu that fits the line
// reaches the prompt, where the idle limit ends the door after three minutes. A menu a
// few hundred bytes larger than the line's 4 KB waits on the full line, and the idle
// limit ends the door during that wait, three minutes after the line stopped taking
// bytes (each byte alone would wait two minutes, and the caller's hour go by).
TEST(StuckCaller, ACallerWhoNeverReadsIsEndedByTheLimits) {
    struct Case {
        const char* name;
        int languages;
        const char* endedWith;
        int32_t leastSeconds, mostSeconds;
    };
    const Case cases[] = {
        {"menu fits the line", 12, "Keyboard input time has expired!", 180, 190},
        {"menu larger than the line", 145, "Keyboard input time has expired!", 180, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::Scratch drop;
        drop.write("CHAIN.TXT", std::string("1\r\nADA\r\nAda Marsh\r\n") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
                                    "10\r\n\r\n\r\n1\r\n\r\n3600\r\n\r\n\r\n\r\n38400\r\n1\r\n");  // 60 minutes
        DoorFiles files(names(c.languages), "BBS", "WWIV\r\n" + drop.directory() + "\r\n");
        support::Caller caller;
        static support::Caller* stuck = nullptr;
        static int32_t seconds = 0;
        stuck = &caller;
        const int exitCode = support::runDoor(
            [] {
                static pc::TimeOfDay started;
                started = pc::getTime();
                stuck->stopReading(true);
                startDoor();
                pc::setEndHandler([] {  // the time it took, then the door's own shutdown
                    seconds = support::secondsSince(started);
                    stopDoor();
                });
                runLanguageDoor();
            },
            support::Run().withArgs({files.config}).withCaller(caller));
        EXPECT_EQ(exitCode, 0);
        EXPECT_NE(support::rowHolding(c.endedWith), 0) << support::screenDump();
        EXPECT_GE(seconds, c.leastSeconds);
        EXPECT_LE(seconds, c.mostSeconds);
        EXPECT_EQ(files.selection(), patternFile());
    }
}

}  // namespace
