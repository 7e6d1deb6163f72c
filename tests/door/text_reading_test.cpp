// Text-file reading: line ends, the Ctrl-Z end, number runs and the integer parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_reading.h"
#include "dos/files.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace door;

namespace {

using support::stringFrom;
using support::textFrom;

// One scratch file, opened as a text file with I/O errors collected.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { pc::setIoChecking(false); }
    void TearDown() override {
        pc::closeTextFile(file);
        (void)pc::ioResult();
        pc::setIoChecking(true);
    }
    void open(const std::string& content) {
        pc::openTextFile(file, makeText(scratch.write("f.txt", content).c_str()));
        ASSERT_EQ(pc::ioResult(), 0);
    }
    std::string line() {
        Text t;
        readText(file, t);
        skipLine(file);
        return stringFrom(t);
    }

    support::Scratch scratch;
    pc::TextFile file;
};

TEST(ParseInteger, AcceptsOnlyASignedNumberRunningToTheEnd) {
    struct Case {
        const char* text;
        bool accepted;
        int32_t value;
    };
    const Case cases[] = {
        {"7", true, 7},
        {"   12", true, 12},
        {"+3", true, 3},
        {"-2", true, -2},
        {"0010", true, 10},
        {"$A", true, 10},
        {"$a", true, 10},
        {"$4B00", true, 19200},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$7FFFFFFF", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$80000000", false, 0},
        {"99999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"-$", false, 0},
        {"+-1", false, 0},
        {"$G", false, 0},
        {"\t5", false, 0},
        {"1e3", false, 0},
        {"12$", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 99;
        EXPECT_EQ(parseInteger(makeText(c.text), value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(stringFrom(upperCase(textFrom("abz `{AZ 09 \x84\x82\xE1"))), "ABZ `{AZ 09 \x84\x82\xE1");
}

TEST_F(TextFileTest, LinesEndAtCarriageReturnOrLineFeedAndCtrlZEndsTheFile) {
    // CR LF, a lone LF, a bare CR, CR CR LF (an empty line), Ctrl-Z.
    open(
        "one\r\ntwo\n2\rthree\r\r\nfour\x1A"
        "five\r\n");
    EXPECT_EQ(line(), "one");
    EXPECT_EQ(line(), "two");
    EXPECT_EQ(line(), "2");
    EXPECT_EQ(line(), "three");
    EXPECT_EQ(line(), "");
    EXPECT_FALSE(textFileEnded(file));
    EXPECT_EQ(line(), "four");
    EXPECT_TRUE(textFileEnded(file));
    // Past the end: empty lines and no failure.
    EXPECT_EQ(line(), "");
    EXPECT_EQ(readNumber(file), 0);
    EXPECT_EQ(pc::ioResult(), 0);
}

TEST_F(TextFileTest, EachLineEndStyleGivesTheSameLines) {
    // CR LF is one line end; an LF after it, or a CR after a lone LF, starts an empty line.
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
        {"LF", "a\nb\n\nc", {"a", "b", "", "c"}},
        {"CR", "a\rb\r\rc", {"a", "b", "", "c"}},
        {"mixed", "a\nb\r\n\rc", {"a", "b", "", "c"}},
        {"LF after CR LF", "a\r\n\nb", {"a", "", "b"}},
        {"CR after LF", "a\n\rb", {"a", "", "b"}},
        {"LF before Ctrl-Z",
         "a\n\x1A"
         "b\n",
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::closeTextFile(file);
        open(c.content);
        std::vector<std::string> got;
        while (!textFileEnded(file)) got.push_back(line());
        EXPECT_EQ(got, c.lines);
    }
}

TEST_F(TextFileTest, ReadTextStaysOnTheCarriageReturn) {
    open("ab\r\nc");
    Text t;
    readText(file, t);
    readText(file, t);  // still at the CR: nothing more
    EXPECT_EQ(stringFrom(t), "");
    skipLine(file);
    EXPECT_EQ(line(), "c");
    EXPECT_TRUE(textFileEnded(file));
}

TEST_F(TextFileTest, ALongLineIsCutAt255AndItsRestSkipped) {
    open(std::string(300, 'a') + "\r\nnext\r\n");
    EXPECT_EQ(line(), std::string(255, 'a'));
    EXPECT_EQ(line(), "next");
}

TEST_F(TextFileTest, ReadNumberTakesTheNextRunAcrossLineEnds) {
    struct Case {
        std::string content;
        int32_t first;
        int32_t second;  // the number after it
        int16_t error;   // collected at the end
    };
    const Case cases[] = {
        {"19200 baud 7", 19200, 0, 106},  // the word is no number
        {"19200\r\n7\r\n", 19200, 7, 0},
        {"\r\n\r\n   42\r\n", 42, 0, 0},  // empty lines are passed over
        {"\n7\t\x01 8", 7, 8, 0},         // lone LF and control bytes too
        {"$4B00\r\n", 19200, 0, 0},
        {"12\x1A"
         "34",
         12, 0, 0},  // Ctrl-Z ends the run and the file
        {"  \r\n\x1A"
         "42",
         0, 0, 0},  // Ctrl-Z before any run
        {"", 0, 0, 0},
        {"19200baud 7", 0, 0, 106},  // rejected, and later reads do nothing
        {"2147483648 7", 0, 0, 106},
        {std::string(32, '0') + "5 8", 0, 8, 0},  // only 32 bytes count; the rest is taken
        {std::string(31, '0') + "5x 8", 5, 8, 0},
    };
    for (const Case& c : cases) {
        pc::closeTextFile(file);
        open(c.content);
        EXPECT_EQ(readNumber(file), c.first) << c.content;
        EXPECT_EQ(readNumber(file), c.second) << c.content;
        EXPECT_EQ(pc::ioResult(), c.error) << c.content;
    }
}

TEST_F(TextFileTest, TheByteAfterANumberStaysUnread) {
    open("19200 baud\r\nnext");
    EXPECT_EQ(readNumber(file), 19200);
    EXPECT_EQ(line(), " baud");
    EXPECT_EQ(line(), "next");
}

TEST_F(TextFileTest, NothingIsReadWhileAFailureWaits) {
    open("x line\r\n");
    EXPECT_EQ(readNumber(file), 0);  // 106 collected
    EXPECT_TRUE(textFileEnded(file));
    EXPECT_EQ(line(), "");
    EXPECT_EQ(pc::ioResult(), 106);
    EXPECT_EQ(line(), " line");  // asked for: reading goes on where it stopped
}

}  // namespace
