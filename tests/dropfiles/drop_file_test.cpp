#include "dropfiles/drop_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "door/door_state.h"
#include "dropfiles/reader_outcome.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace readers;
using support::textFrom;
using support::textOf;

namespace {

const char* const notFoundPrefix = "\xFE ERROR: ";
const char* const openingPrefix = "\xFE ERROR opening file:  ";
const char* const readingPrefix = "\xFE ERROR reading from file: ";

TEST(FileExists, OnlyAFileThatOpensForReadingAndWritingExists) {
    support::Scratch d;
    d.write("present", "x");
    d.write("readonly", "x");
    d.makeReadOnly("readonly");
    std::filesystem::create_directory(d.path("folder"));
    bool existence[5] = {};
    ASSERT_TRUE(readCompletely(runReader([&] {
        existence[0] = fileExists(Text{});
        existence[1] = fileExists(textFrom(d.path("present")));
        existence[2] = fileExists(textFrom(d.path("absent")));
        existence[3] = fileExists(textFrom(d.path("folder")));
        existence[4] = fileExists(textFrom(d.path("readonly")));
    })));
    EXPECT_FALSE(existence[0]) << "empty name";
    EXPECT_TRUE(existence[1]) << "plain file";
    EXPECT_FALSE(existence[2]) << "missing file";
    EXPECT_FALSE(existence[3]) << "directory";
    EXPECT_FALSE(existence[4]) << "read-only file";
}

struct ReaderFailure {
    const char* label;
    void (*reader)();
    const char* fileName;
    int lineCount;
    int badNumberLine;
    const char* notFoundSuffix;
    const char* readingPrefix;
    const char* readingSuffix;
};

const ReaderFailure readerFailures[] = {
    {"DOOR.SYS", readDoorSys, "door.sys", 52, 15, "DOOR.SYS not found!", "\xFE ERROR: Could not read from file: ",
     "DOOR.SYS"},
    {"DORINFO1.DEF", readDorinfoDef, "dorinfo1.def", 13, 11, "DORINFO1.DEF not found!", readingPrefix,
     "DORINFO1.DEF"},
    {"CALLINFO.BBS", readCallinfoBbs, "callinfo.bbs", 35, 4, "CALLINFO.BBS not found!", readingPrefix,
     "CALLINFO.BBS!"},
    {"SFDOORS.DAT", readSfdoorsDat, "sfdoors.dat", 24, 5, "SFDOORS.DAT not found!", readingPrefix, "SFDOORS.DAT!"},
    {"CHAIN.TXT", readChainTxt, "CHAIN.TXT", 21, 11, "CHAIN.TXT not found!", readingPrefix, "CHAIN.TXT!"},
    {"TRIBBS.SYS", readTribbsSys, "tribbs.sys", 19, 4, "TRIBBS.SYS not found!", readingPrefix, "TRIBBS.SYS!"},
};

TEST(TextReaderFailures, MissingFileAndWordInANumberLineEndTheProgramWithTheirMessages) {
    for (const ReaderFailure& r : readerFailures) {
        SCOPED_TRACE(r.label);
        support::Scratch d;
        resetDoorState(d);
        EXPECT_TRUE(endedWithMessage(runReader(r.reader), failureLine(notFoundPrefix, d.dosPath(), r.notFoundSuffix)));

        d.write(r.fileName, dropLines(r.lineCount, {{1, "COM1:"}, {r.badNumberLine, "N/A"}}));
        resetDoorState(d);
        EXPECT_TRUE(endedWithMessage(runReader(r.reader), failureLine(r.readingPrefix, d.dosPath(), r.readingSuffix)));
    }
}

TEST(TextReaderFailures, AReadOnlyDropFileCountsAsMissing) {
    support::Scratch d;
    d.write("door.sys", dropLines(52, {{1, "COM1:"}}));
    d.makeReadOnly("door.sys");
    resetDoorState(d);
    EXPECT_TRUE(endedWithMessage(runReader(readDoorSys), failureLine(notFoundPrefix, d.dosPath(), "DOOR.SYS not found!")));
}

TEST(TextReaderFailures, TheMessageShowsTheDropPathInCapitals) {
    doorState = DoorState{};
    assignText(doorState.dropPath, "c:\\bbs\\node1\\");
    EXPECT_TRUE(endedWithMessage(runReader(readDoorSys), "\xFE ERROR: C:\\BBS\\NODE1\\DOOR.SYS not found!"));
}

DropFile fileToReport;
void reportNotOpened() { reportDropFileFailure(fileToReport, dropFileNotOpened); }

TEST(TextReaderFailures, OpeningMessagesOfEveryFile) {
    const struct {
        DropFile file;
        const char* suffix;
    } rows[] = {
        {doorSysFile, "DOOR.SYS!"},       {dorinfoDefFile, "DORINFO1.DEF!"}, {callinfoBbsFile, "CALLINFO.BBS!"},
        {sfdoorsDatFile, "SFDOORS.DAT!"}, {chainTxtFile, "CHAIN.TXT!"},      {tribbsSysFile, "TRIBBS.SYS!"},
        {pcboardSysFile, "PCBOARD.SYS!"}, {usersFile, "USERS!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suffix);
        doorState = DoorState{};
        assignText(doorState.dropPath, "d:\\Nodes\\2\\");
        fileToReport = row.file;
        EXPECT_TRUE(endedWithMessage(runReader(reportNotOpened), std::string(openingPrefix) + "D:\\NODES\\2\\" + row.suffix));
    }
}

}  // namespace
