// The test kit's drop files are laid out as the BBSes' own files of examples/ are: as
// many lines, each with the same line end, under the same name.
#include <gtest/gtest.h>

#include <langdoor/testing/drop_file.h>
#include <langdoor/testing/scratch.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using langdoor::testing::Bbs;
using langdoor::testing::DropFile;
using langdoor::testing::DropType;

// Opened as binary so that a "\r" stays in the text to be compared. A file that can't be opened
// gives an empty string, which the caller has to check for.
std::string example(const std::string& name) {
    std::ifstream in(std::string(LANGDOOR_EXAMPLES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each line's end, in order: "\n" or "\r\n".
std::vector<std::string> lineEnds(const std::string& file) {
    std::vector<std::string> ends;
    // "a\r\nb\n" gives {"\r\n", "\n"}. Text after the last "\n" adds no entry, and the at > 0 test
    // keeps a "\n" at the very start from reading before the string.
    for (size_t at = 0; (at = file.find('\n', at)) != std::string::npos; ++at)
        ends.emplace_back(at > 0 && file[at - 1] == '\r' ? "\r\n" : "\n");
    return ends;
}

TEST(KitDropFiles, EachIsLaidOutAsTheBbsWritesIt) {
    struct Case {
        Bbs bbs;
        DropType type;
        const char* example;  // under examples/
    };
    const Case cases[] = {
        {Bbs::synchronet, DropType::doorSys, "synchronet/DOOR.SYS"},
        {Bbs::synchronet, DropType::door32Sys, "synchronet/DOOR32.SYS"},
        {Bbs::enigma, DropType::doorSys, "enigma/DOOR.SYS"},
        {Bbs::enigma, DropType::dorinfoDef, "enigma/DORINFO1.DEF"},
        {Bbs::wwiv, DropType::chainTxt, "wwiv/chain.txt"},
        {Bbs::wwiv, DropType::door32Sys, "wwiv/door32.sys"},
        {Bbs::wwiv, DropType::doorSys, "wwiv/door.sys"},
        {Bbs::wwiv, DropType::dorinfoDef, "wwiv/dorinfo1.def"},
        {Bbs::dosStyle, DropType::doorSys, "dos-style/DOOR.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        // No caller is filled in: the checks below compare line ends and names, so the fields'
        // values don't matter here.
        const DropFile drop{c.bbs, c.type, {}};
        const std::string real = example(c.example);
        // An unread example would otherwise count as a file of no lines.
        ASSERT_FALSE(real.empty());
        EXPECT_EQ(lineEnds(drop.bytes()), lineEnds(real));
        // The directory is cut off and the case of the letters counts: "wwiv/door.sys" leaves
        // "door.sys".
        EXPECT_EQ(drop.fileName(), std::string(c.example).substr(std::string(c.example).find('/') + 1));
    }
}

// The fields a door reads stand where each BBS writes them, in its own way.
TEST(KitDropFiles, TheCallersFieldsStandWhereEachBbsPutsThem) {
    langdoor::testing::CallerFields caller;
    caller.name = "Jo Caller";
    caller.alias = "jo";
    caller.node = 4;
    caller.minutesLeft = 58;
    struct Case {
        Bbs bbs;
        DropType type;
        std::vector<std::pair<size_t, std::string>> lines;  // line number from 1, its text
    };
    // The 58 minutes stand as "58" in some files and as seconds in WWIV's, 58 * 60 = 3480. A "\r"
    // closing a text means that file ends its lines with "\r\n", since the split below takes off
    // the "\n" alone.
    const Case cases[] = {
        {Bbs::synchronet, DropType::doorSys, {{1, "COM1:"}, {4, "4"}, {10, "jo"}, {19, "58"}, {20, "GR"}}},
        {Bbs::dosStyle, DropType::doorSys, {{10, "JO CALLER\r"}, {36, "jo\r"}}},
        {Bbs::synchronet, DropType::door32Sys, {{1, "2"}, {2, "14"}, {6, "Jo Caller"}, {9, "58"}, {11, "4"}}},
        {Bbs::wwiv, DropType::door32Sys, {{1, "0"}, {2, "4"}, {4, "WWIV 5.9.0"}, {9, "3480"}}},
        {Bbs::wwiv, DropType::chainTxt, {{2, "JO"}, {3, "Jo Caller"}, {16, "    3480.00"}, {20, "38400\r"}}},
        {Bbs::enigma, DropType::dorinfoDef, {{7, "Jo\r"}, {8, "Caller\r"}, {10, "2\r"}, {13, "-1\r"}}},
    };
    for (const Case& c : cases) {
        const DropFile drop{c.bbs, c.type, caller};
        SCOPED_TRACE(drop.fileName());
        std::vector<std::string> lines;
        const std::string bytes = drop.bytes();
        for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(bytes.substr(start, end - start));
        for (const auto& [number, text] : c.lines) {
            // Stops before the index below could run past the last line; numbers start at 1, hence
            // the - 1.
            ASSERT_LE(number, lines.size());
            EXPECT_EQ(lines[number - 1], text) << "line " << number;
        }
    }
    // Node 4 gives the digit in the name. The extra parentheses keep the macro from splitting its
    // arguments at the commas within the braces.
    EXPECT_EQ((DropFile{Bbs::enigma, DropType::dorinfoDef, caller}.fileName()), "DORINFO4.DEF");
}

}  // namespace
