// DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT and TRIBBS.SYS.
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

// The fields a reader leaves alone start at values no drop file gives.
void markUntouchedFields() {
    // Later tests compare against these exact values to prove that a reader did not write a field,
    // so changing one means changing those expectations too.
    assignText(doorState.location, "OLD CITY");
    assignText(doorState.phoneNumber, "OLD PHONE");
    doorState.nodeNumber = 77;
    doorState.baudRate = 1234;
}

// Runs one reader over one file and returns how it ended; the values it read stay in the global
// doorState, where the tests look after the scratch directory is gone. The reset comes first, so
// that the marks and the starting errorCorrecting value are what the reader finds.
Outcome readFile(const char* name, const std::string& bytes, void (*reader)(), bool errorCorrectingBefore = false) {
    support::Scratch d;
    resetDoorState(d);
    markUntouchedFields();
    doorState.errorCorrecting = errorCorrectingBefore;
    d.write(name, bytes);
    return runReader(reader);
}

// DORINFO1.DEF

std::map<int, std::string> dorinfoSample() {
    // Keys are line numbers counted from 1. Tests that need a variation change entries in their
    // own copy.
    return {
        {4, "COM2"}, {5, "19200 BAUD,N,8,1"}, {7, "JOHN"}, {8, "DOE"}, {9, "SPRINGFIELD, IL"}, {10, "1"}, {11, "110"},
        {12, "45"}};
}

TEST(DorinfoDef, LineMap) {
    ASSERT_TRUE(readCompletely(readFile("dorinfo1.def", dropLines(13, dorinfoSample()), readDorinfoDef)));
    EXPECT_EQ(doorState.commPort, 2);
    // Taken from the digits that begin "19200 BAUD,N,8,1"; the rest of the line does not disturb
    // the number.
    EXPECT_EQ(doorState.baudRate, 19200);
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.userAlias), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD, IL");
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "OLD PHONE");
    EXPECT_EQ(doorState.nodeNumber, 77);
    EXPECT_FALSE(doorState.errorCorrecting);
}

TEST(DorinfoDef, LocalPortStillReadsTheSpeedAndAnEmptyLastNameKeepsTheBlank) {
    auto lines = dorinfoSample();
    lines[4] = "COM0";
    lines[5] = "2400 BAUD,N,8,1";
    lines[8] = "";
    ASSERT_TRUE(readCompletely(readFile("dorinfo1.def", dropLines(13, lines), readDorinfoDef)));
    EXPECT_EQ(doorState.commPort, 0);
    EXPECT_EQ(doorState.baudRate, 2400);
    // The joining blank is added without looking at the last name: "JOHN" + " " + "" gives "JOHN
    // ".
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN ");
    EXPECT_EQ(stringFrom(doorState.userAlias), "JOHN ");
}

TEST(DorinfoDef, GraphicsForOneAndTwo) {
    // The whole line has to match, so "1 " with a trailing blank does not turn graphics on.
    const struct {
        const char* line10;
        bool ansi;
    } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"3", false}, {"1 ", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line10);
        auto lines = dorinfoSample();
        lines[10] = c.line10;
        ASSERT_TRUE(readCompletely(readFile("dorinfo1.def", dropLines(13, lines), readDorinfoDef)));
        EXPECT_EQ(doorState.ansiEnabled, c.ansi);
    }
}

// CALLINFO.BBS

std::map<int, std::string> callinfoSample() {
    return {{1, "JOHN DOE"},      {2, "3"},     {3, "SPRINGFIELD, IL"},    {4, "110"}, {5, "45"}, {6, "COLOR"},
            {17, "217-555-0100"}, {29, "COM2"}, {33, "Normal Connection"}, {35, "4"}};
}

TEST(CallinfoBbs, LineMap) {
    ASSERT_TRUE(readCompletely(readFile("callinfo.bbs", dropLines(40, callinfoSample()), readCallinfoBbs)));
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.userAlias), "JOHN DOE");
    EXPECT_EQ(doorState.baudRate, 9600);
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD, IL");
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "217-555-0100");
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_FALSE(doorState.errorCorrecting);
    EXPECT_EQ(doorState.nodeNumber, 4);
}

TEST(CallinfoBbs, SpeedCodes) {
    // The expected 1234 is the mark set before the read. 65539 is 65536 + 3, so its low 16 bits
    // select code 3, 9600. A blank before the digit is accepted, but a blank after it, a word or
    // an empty line counts as code 0 and gives 2400.
    const struct {
        const char* line2;
        int32_t speed;
    } cases[] = {
        {"0", 2400},  {"1", 300},      {"2", 1200},  {"3", 9600},
        {"4", 19200}, {"5", 0},        {"6", 38400}, {"7", 1234},  // no code: left as it was
        {"-1", 1234}, {"65539", 9600},                             // the low 16 bits are the code
        {"", 2400},   {" 3", 9600},    {"3 ", 2400}, {"FAST", 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line2 + "\"");
        auto lines = callinfoSample();
        lines[2] = c.line2;
        ASSERT_TRUE(readCompletely(readFile("callinfo.bbs", dropLines(40, lines), readCallinfoBbs)));
        EXPECT_EQ(doorState.baudRate, c.speed);
    }
}

TEST(CallinfoBbs, ExactGraphicsWordLocalPortAndAnyOtherConnectionErrorCorrecting) {
    auto lines = callinfoSample();
    // Differs from the accepted "COLOR" only in letter case, which is enough to leave graphics
    // off.
    lines[6] = "Color";
    lines[29] = "LOCAL";
    lines[33] = "MNP/V42";
    ASSERT_TRUE(readCompletely(readFile("callinfo.bbs", dropLines(40, lines), readCallinfoBbs)));
    EXPECT_FALSE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.commPort, 0);
    EXPECT_TRUE(doorState.errorCorrecting);
}

TEST(CallinfoBbs, AFileEndingBeforeTheConnectionLineMeansErrorCorrecting) {
    ASSERT_TRUE(readCompletely(readFile("callinfo.bbs", dropLines(30, callinfoSample()), readCallinfoBbs)));
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_TRUE(doorState.errorCorrecting);
    EXPECT_EQ(doorState.nodeNumber, 0);
}

// SFDOORS.DAT

std::map<int, std::string> sfdoorsSample() {
    return {{2, "JOHN DOE"}, {5, "14400"}, {6, "2"}, {7, "45"}, {10, "TRUE"}, {11, "110"}, {21, "TRUE"}, {24, "3"}};
}

TEST(SfdoorsDat, LineMap) {
    ASSERT_TRUE(readCompletely(readFile("sfdoors.dat", dropLines(30, sfdoorsSample()), readSfdoorsDat)));
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.userAlias), "JOHN DOE");
    EXPECT_EQ(doorState.baudRate, 14400);
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_TRUE(doorState.errorCorrecting);
    EXPECT_EQ(doorState.nodeNumber, 3);
    // The reader takes no location or phone number from this file, so both marks survive.
    EXPECT_EQ(stringFrom(doorState.location), "OLD CITY");
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "OLD PHONE");
}

TEST(SfdoorsDat, OnlyUpperCaseTrueCounts) {
    for (bool before : {false, true}) {
        for (const char* word : {"true", "FALSE", "TRUE "}) {
            SCOPED_TRACE(word);
            auto lines = sfdoorsSample();
            lines[10] = word;
            lines[21] = word;
            ASSERT_TRUE(readCompletely(readFile("sfdoors.dat", dropLines(30, lines), readSfdoorsDat, before)));
            EXPECT_FALSE(doorState.ansiEnabled);
            EXPECT_EQ(doorState.errorCorrecting, before);
        }
    }
}

// CHAIN.TXT

std::map<int, std::string> chainSample() {
    return {{2, "JD"}, {3, "JOHN DOE"}, {11, "110"}, {14, "1"}, {16, "2700"}, {20, "28800"}, {21, "1"}};
}

TEST(ChainTxt, LineMap) {
    ASSERT_TRUE(readCompletely(readFile("chain.txt", dropLines(30, chainSample()), readChainTxt)));
    EXPECT_EQ(stringFrom(doorState.userAlias), "JD");
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_EQ(doorState.baudRate, 28800);
    EXPECT_EQ(doorState.commPort, 1);
    EXPECT_EQ(stringFrom(doorState.location), "OLD CITY");
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "OLD PHONE");
    EXPECT_EQ(doorState.nodeNumber, 77);
    EXPECT_FALSE(doorState.errorCorrecting);
}

TEST(ChainTxt, SecondsBecomeWholeMinutesBeforeNarrowing) {
    // Division drops the remainder toward zero, so 3599 gives 59 and -90 gives -1. 40000 does not
    // fit in 16 bits, but 40000 / 60 = 666 does, so narrowing before dividing would give a wrong
    // limit. $E10 is hexadecimal for 3600, and a decimal fraction is dropped, as in 3599.99.
    const struct {
        const char* seconds;
        int16_t minutes;
    } cases[] = {{"3600", 60}, {"3599", 59},        {"59", 0},     {"-90", -1},    {"40000", 666},
                 {"$E10", 60}, {"    3540.00", 59}, {"3540.", 59}, {"-90.00", -1}, {"3599.99", 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto lines = chainSample();
        lines[16] = c.seconds;
        ASSERT_TRUE(readCompletely(readFile("CHAIN.TXT", dropLines(30, lines), readChainTxt)));
        EXPECT_EQ(doorState.timeLimit, c.minutes);
    }
}

TEST(ChainTxt, KbIsALocalCallerAndOtherWordsStillFail) {
    auto lines = chainSample();
    lines[20] = "KB";
    ASSERT_TRUE(readCompletely(readFile("chain.txt", dropLines(30, lines), readChainTxt)));
    EXPECT_EQ(doorState.baudRate, 0);
    EXPECT_EQ(doorState.commPort, 1);

    const struct {
        int line;
        const char* text;
    } bad[] = {{16, "3540.5.5"}, {16, ".5"}, {16, "3540.0x"}, {16, "$DD4.00"},
               {16, "3540,00"},  {20, "kb"}, {20, "KBPS"},    {20, "38400.0"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        // Built here rather than through readFile because the expected message contains this
        // directory's DOS path, so the directory must still exist when the message is compared.
        support::Scratch d;
        resetDoorState(d);
        auto badLines = chainSample();
        badLines[b.line] = b.text;
        d.write("chain.txt", dropLines(30, badLines));
        // The message names the file in upper case although it was written as chain.txt.
        EXPECT_TRUE(endedWithMessage(runReader(readChainTxt),
                                     failureLine("\xFE ERROR reading from file: ", d.dosPath(), "CHAIN.TXT!")));
    }
}

// TRIBBS.SYS

std::map<int, std::string> tribbsSample() {
    return {{2, "JOHN DOE"}, {4, "110"},    {6, "Y"},  {7, "45"}, {11, "3"},
            {12, "2"},       {13, "57600"}, {16, "Y"}, {19, "JD"}};
}

TEST(TribbsSys, LineMap) {
    // The file name is upper case here and lower case in the next test, so the reader has to find
    // both.
    ASSERT_TRUE(readCompletely(readFile("TRIBBS.SYS", dropLines(20, tribbsSample()), readTribbsSys)));
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(doorState.securityLevel, 110);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_EQ(doorState.nodeNumber, 3);
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_EQ(doorState.baudRate, 57600);
    EXPECT_TRUE(doorState.errorCorrecting);
    EXPECT_EQ(stringFrom(doorState.userAlias), "JD");
    EXPECT_EQ(stringFrom(doorState.location), "OLD CITY");
}

TEST(TribbsSys, EighteenLinesLeaveTheAliasEmptyAndNKeepsErrorCorrection) {
    auto lines = tribbsSample();
    lines[16] = "N";
    ASSERT_TRUE(readCompletely(readFile("tribbs.sys", dropLines(18, lines), readTribbsSys, true)));
    EXPECT_EQ(stringFrom(doorState.userAlias), "");
    EXPECT_TRUE(doorState.errorCorrecting);
    EXPECT_EQ(doorState.baudRate, 57600);
}

}  // namespace
