/*
 * Checks how the text drop-file readers and their failure report behave when files are missing,
 * unreadable, malformed, huge or written with other line ends. The table readerFailures drives
 * seven readers through the same steps: point doorState at a Scratch directory, write the file,
 * run the reader with runReader, and compare the Outcome or the fields. The last two tests call
 * reportDropFileFailure without a reader and pass its arguments through globals set just before
 * the run. doorState is global as well, so it is reset before each reader starts.
 */
#include "dropfiles/drop_file.h"
#include "dropfiles/drop_file_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/door_state.h"
#include "dropfiles/reader_outcome.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace door;

using namespace readers;
using support::stringFrom;
using support::textFrom;

namespace {

// The blank after \xFE also ends the escape: a hex escape takes in all hex digits that follow, and
// the E of ERROR is one.
const char* const notFoundPrefix = "\xFE ERROR: ";
const char* const openingPrefix = "\xFE ERROR opening file:  ";
const char* const readingPrefix = "\xFE ERROR reading from file: ";

// The door never writes a drop file: one it may only read exists all the same.
TEST(FileExists, OnlyAFileThatOpensForReadingExists) {
    support::Scratch d;
    d.write("present", "x");
    d.write("readonly", "x");
    d.makeReadOnly("readonly");
    std::filesystem::create_directory(d.path("folder"));
    ASSERT_EQ(mkfifo(d.path("fifo").c_str(), 0666), 0);
    bool existence[7] = {};
    // The answers are gathered inside the run and judged after it, so readCompletely can also show
    // that no probe printed or ended the program. The FIFO has no writer, so opening it for
    // reading in the usual way would block here. /dev/zero can be opened and read, yet must not
    // count as a file.
    ASSERT_TRUE(readCompletely(runReader([&] {
        existence[0] = fileExists(Text{});
        existence[1] = fileExists(textFrom(d.path("present")));
        existence[2] = fileExists(textFrom(d.path("absent")));
        existence[3] = fileExists(textFrom(d.path("folder")));
        existence[4] = fileExists(textFrom(d.path("readonly")));
        existence[5] = fileExists(textFrom(d.path("fifo")));
        existence[6] = fileExists(textFrom("/dev/zero"));
    })));
    EXPECT_FALSE(existence[0]) << "empty name";
    EXPECT_TRUE(existence[1]) << "plain file";
    EXPECT_FALSE(existence[2]) << "missing file";
    EXPECT_FALSE(existence[3]) << "directory";
    EXPECT_TRUE(existence[4]) << "read-only file";
    EXPECT_FALSE(existence[5]) << "FIFO";
    EXPECT_FALSE(existence[6]) << "device";
}

struct ReaderFailure {
    const char* label;
    const char* firstLine;
    void (*reader)();
    const char* fileName;
    int lineCount;
    int badNumberLine;
    const char* notFoundSuffix;
    const char* readingPrefix;
    const char* readingSuffix;
};

const ReaderFailure readerFailures[] = {
    {"DOOR.SYS", "COM1:", readDoorSys, "door.sys", 52, 15, "DOOR.SYS not found!",
     "\xFE ERROR: Could not read from file: ", "DOOR.SYS"},
    {"DORINFO1.DEF", "COM1:", readDorinfoDef, "dorinfo1.def", 13, 11, "DORINFO1.DEF not found!", readingPrefix,
     "DORINFO1.DEF"},
    {"CALLINFO.BBS", "COM1:", readCallinfoBbs, "callinfo.bbs", 35, 4, "CALLINFO.BBS not found!", readingPrefix,
     "CALLINFO.BBS!"},
    {"SFDOORS.DAT", "COM1:", readSfdoorsDat, "sfdoors.dat", 24, 5, "SFDOORS.DAT not found!", readingPrefix,
     "SFDOORS.DAT!"},
    {"CHAIN.TXT", "COM1:", readChainTxt, "CHAIN.TXT", 21, 11, "CHAIN.TXT not found!", readingPrefix, "CHAIN.TXT!"},
    {"TRIBBS.SYS", "COM1:", readTribbsSys, "tribbs.sys", 19, 4, "TRIBBS.SYS not found!", readingPrefix, "TRIBBS.SYS!"},
    {"DOOR32.SYS", "0", readDoor32Sys, "door32.sys", 11, 8, "DOOR32.SYS not found!", readingPrefix, "DOOR32.SYS!"},
};

// The new directory is empty, so the first run meets a missing file; the second finds the file
// with one bad line. A directory per row keeps one row's file from the next.
TEST(TextReaderFailures, MissingFileAndWordInANumberLineEndTheProgramWithTheirMessages) {
    for (const ReaderFailure& r : readerFailures) {
        SCOPED_TRACE(r.label);
        support::Scratch d;
        resetDoorState(d);
        EXPECT_TRUE(endedWithMessage(runReader(r.reader), failureLine(notFoundPrefix, d.dosPath(), r.notFoundSuffix)));

        d.write(r.fileName, dropLines(r.lineCount, {{1, r.firstLine}, {r.badNumberLine, "N/A"}}));
        resetDoorState(d);
        EXPECT_TRUE(endedWithMessage(runReader(r.reader), failureLine(r.readingPrefix, d.dosPath(), r.readingSuffix)));
    }
}

// The caller fields a reader fills, as one text to compare.
std::string callerFields() {
    // The bars keep neighbouring values apart, so 1 and 23 cannot look like 12 and 3. The two
    // flags need none, as each prints as a single 0 or 1.
    return stringFrom(doorState.userName) + "|" + stringFrom(doorState.userAlias) + "|" +
           stringFrom(doorState.location) + "|" + stringFrom(doorState.phoneNumber) + "|" +
           std::to_string(doorState.ansiEnabled) + std::to_string(doorState.errorCorrecting) + "|" +
           std::to_string(doorState.securityLevel) + "|" + std::to_string(doorState.baudRate) + "|" +
           std::to_string(doorState.timeLimit) + "|" + std::to_string(doorState.nodeNumber) + "|" +
           std::to_string(doorState.commPort);
}

// Each CR LF of a file replaced by the next of the given line ends in turn.
std::string withLineEnds(const std::string& crLf, const std::vector<std::string>& ends) {
    // With the ends LF, CR LF, CR, a file of four lines gets LF, CR LF, CR and LF again. ends must
    // not be empty, as its size is the divisor. An empty line after a lone CR would join with its
    // own LF into one CR LF, so this suits files without empty lines.
    std::string out;
    size_t next = 0;
    for (size_t at = 0; at < crLf.size(); ++at) {
        // At the last character compare sees a single byte, which cannot equal the pair, so
        // nothing is read past the end.
        if (crLf.compare(at, 2, "\r\n") == 0) {
            out += ends[next++ % ends.size()];
            ++at;
        } else {
            out += crLf[at];
        }
    }
    return out;
}

TEST(TextReaders, LfOnlyAndMixedLineEndsReadAsTheCrLfFile) {
    for (const ReaderFailure& r : readerFailures) {
        SCOPED_TRACE(r.label);
        const std::string crLf = dropLines(r.lineCount, {{1, r.firstLine}});
        support::Scratch d;
        d.write(r.fileName, crLf);
        resetDoorState(d);
        ASSERT_TRUE(readCompletely(runReader(r.reader)));
        // The CR LF reading sets the standard, so the test needs no table of field values for each
        // format.
        const std::string expected = callerFields();
        for (const std::vector<std::string>& ends :
             {std::vector<std::string>{"\n"}, std::vector<std::string>{"\n", "\r\n", "\r"}}) {
            d.write(r.fileName, withLineEnds(crLf, ends));
            resetDoorState(d);
            ASSERT_TRUE(readCompletely(runReader(r.reader)));
            EXPECT_EQ(callerFields(), expected) << ends.size() << " kinds of line end";
        }
    }
}

// A drop file of 10 MB: its map is read and the rest never looked at; a name line of
// megabytes gives its first 255 characters.
TEST(TextReaderFailures, ATenMegabyteDropFileIsReadAsAnyOther) {
    support::Scratch d;
    const std::string longName(5u << 20, 'N');
    d.write("door.sys", dropLines(38, {{1, "COM2:"}, {2, "9600"}, {10, longName}}) + std::string(5u << 20, 'x'));
    resetDoorState(d);
    EXPECT_TRUE(readCompletely(runReader(readDoorSys)));
    EXPECT_EQ(stringFrom(doorState.userName), std::string(255, 'N'));
    EXPECT_EQ(stringFrom(doorState.location), "911");
    EXPECT_EQ(doorState.baudRate, 9600);
}

TEST(TextReaderFailures, AReadOnlyDropFileIsRead) {
    support::Scratch d;
    d.write("door.sys", dropLines(52, {{1, "COM1:"}, {2, "2400"}, {10, "RO READER"}}));
    d.makeReadOnly("door.sys");
    resetDoorState(d);
    EXPECT_TRUE(readCompletely(runReader(readDoorSys)));
    EXPECT_EQ(stringFrom(doorState.userName), "RO READER");
    EXPECT_EQ(doorState.baudRate, 2400);
}

// Something that stands where the drop file should but will not open for reading: said
// so, with the host's reason, not "not found". A FIFO is never opened, so no writer is
// waited for.
TEST(TextReaderFailures, ADropFileThatCannotBeReadSaysWhy) {
    support::Scratch d;
    ASSERT_EQ(mkfifo(d.path("door.sys").c_str(), 0666), 0);
    ASSERT_TRUE(std::filesystem::create_directory(d.path("chain.txt")));
    // The contents are valid, so the mode alone can make this reader fail.
    d.write("dorinfo1.def", dropLines(13, {}));
    ASSERT_EQ(chmod(d.path("dorinfo1.def").c_str(), 0), 0);
    struct Case {
        void (*reader)();
        const char* tail;
    };
    std::vector<Case> cases = {
        {readDoorSys, "DOOR.SYS cannot be read: Is a FIFO!"},
        {readChainTxt, "CHAIN.TXT cannot be read: Is a directory!"},
    };
    // Root reads a file of mode 000 all the same.
    if (geteuid() != 0) cases.push_back({readDorinfoDef, "DORINFO1.DEF cannot be read: Permission denied!"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        resetDoorState(d);
        EXPECT_TRUE(endedWithMessage(runReader(c.reader), failureLine(notFoundPrefix, d.dosPath(), c.tail)));
    }
}

TEST(TextReaderFailures, TheMessageShowsTheDropPathInCapitals) {
    // No file is written: the message needs only the path, raised to capitals.
    doorState = DoorState{};
    assignText(doorState.dropPath, "c:\\bbs\\node1\\");
    EXPECT_TRUE(endedWithMessage(runReader(readDoorSys), "\xFE ERROR: C:\\BBS\\NODE1\\DOOR.SYS not found!"));
}

// reportNotOpened takes no arguments, so this has to be set before runReader starts it.
DropFile fileToReport;
void reportNotOpened() { reportDropFileFailure(fileToReport, dropFileNotOpened); }

// Here DOOR.SYS and DORINFO1.DEF end in "!" too, unlike in their reading messages. The path is
// raised to capitals, but the prefix keeps its small letters and both blanks.
TEST(TextReaderFailures, OpeningMessagesOfEveryFile) {
    const struct {
        DropFile file;
        const char* suffix;
    } rows[] = {
        {doorSysFile, "DOOR.SYS!"},         {dorinfoDefFile, "DORINFO1.DEF!"},
        {callinfoBbsFile, "CALLINFO.BBS!"}, {sfdoorsDatFile, "SFDOORS.DAT!"},
        {chainTxtFile, "CHAIN.TXT!"},       {tribbsSysFile, "TRIBBS.SYS!"},
        {pcboardSysFile, "PCBOARD.SYS!"},   {usersFile, "USERS!"},
        {door32SysFile, "DOOR32.SYS!"},     {usersSysFile, "USERS.SYS!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suffix);
        doorState = DoorState{};
        doorState.namedDropFile = Text{};
        assignText(doorState.dropPath, "d:\\Nodes\\2\\");
        fileToReport = row.file;
        EXPECT_TRUE(
            endedWithMessage(runReader(reportNotOpened), std::string(openingPrefix) + "D:\\NODES\\2\\" + row.suffix));
    }
}

DropFailure failureToReport;
void reportFailure() { reportDropFileFailure(fileToReport, failureToReport); }

// The named file's path replaces the drop path and the usual file name, even for chainTxtFile,
// which then shows DORINFO2.DEF. The closing mark still goes by the DropFile: a reading failure
// has none for dorinfoDefFile and "!" for chainTxtFile.
TEST(TextReaderFailures, ADropFileNamedDirectlyIsShownByItsOwnName) {
    const struct {
        DropFile file;
        DropFailure failure;
        const char* message;
    } rows[] = {
        {dorinfoDefFile, dropFileNotFound, "\xFE ERROR: /SBBS/NODE2/DORINFO2.DEF not found!"},
        {dorinfoDefFile, dropFileNotOpened, "\xFE ERROR opening file:  /SBBS/NODE2/DORINFO2.DEF!"},
        {dorinfoDefFile, dropFileNotRead, "\xFE ERROR reading from file: /SBBS/NODE2/DORINFO2.DEF"},
        {chainTxtFile, dropFileNotRead, "\xFE ERROR reading from file: /SBBS/NODE2/DORINFO2.DEF!"},
        // The user file beside it keeps the drop directory and its own name.
        {usersFile, dropFileNotFound, "\xFE ERROR: /SBBS/NODE2/USERS not found!"},
        {usersSysFile, dropFileNotRead, "\xFE ERROR reading from file: /SBBS/NODE2/USERS.SYS!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        doorState = DoorState{};
        assignText(doorState.dropPath, "/sbbs/node2/");
        assignText(doorState.namedDropFile, "/sbbs/node2/dorinfo2.def");
        fileToReport = row.file;
        failureToReport = row.failure;
        EXPECT_TRUE(endedWithMessage(runReader(reportFailure), row.message));
    }
    // The last row's named file would otherwise stay in the global state after this test.
    doorState.namedDropFile = Text{};
}

}  // namespace
