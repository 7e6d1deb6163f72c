// Configuration lines 8 and on: the machine's settings, their checks, {node}, and the
// seven-line files that read as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "startup/configuration.h"
#include "base/door_state.h"
#include "startup/setting_lines.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "support/door.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/text.h"

using namespace door;

namespace {

using support::screenRow;

// Writes configuration files into a scratch directory, has readConfiguration read them inside a
// door run and judges the exit code, the bells and the screen. readConfigurationOnly is the body
// of that run, and run() starts it and gathers the Outcome. Settings from a file are handed over
// for the run alone, so the body copies them into these globals before it ends. Each run
// overwrites the globals, so a test has to check them before it starts the next one.
uint32_t bellsAtStart = 0;
std::string handedCom1, handedCom3, handedCom4, handedCom2, handedConsole;  // as the run ended

// A setting without a value comes back as a null pointer, from which no std::string may be built,
// so it is turned into a text that the tests can compare.
std::string setting(const char* name) {
    const char* value = pc::machine::setting(name);
    return value == nullptr ? "(unset)" : value;
}

void readConfigurationOnly() {
    // When readConfiguration ends the program instead of returning, this marker stays, so values
    // copied by an earlier run cannot pass for those of this one.
    handedCom1 = handedCom2 = handedCom3 = handedCom4 = handedConsole = "(not reached)";
    bellsAtStart = pc::bellCount();
    readConfiguration();
    handedCom1 = setting("LANGDOOR_COM1");
    handedCom2 = setting("LANGDOOR_COM2");
    handedCom3 = setting("LANGDOOR_COM3");
    handedCom4 = setting("LANGDOOR_COM4");
    handedConsole = setting("LANGDOOR_CONSOLE");
}

struct Outcome {
    int exitCode;
    uint32_t bells;
    std::string shown;  // the first rows as one text, a long line's rows joined
};

Outcome run(const std::vector<std::string>& args) {
    Outcome outcome;
    // The keys answer the name question of a local logon.
    outcome.exitCode = support::runDoor(readConfigurationOnly, support::Run().withArgs(args).withKeys("Ada\r"));
    // The count is compared with the one taken inside the run, just before the reading, so bells
    // from earlier runs do not matter.
    outcome.bells = pc::bellCount() - bellsAtStart;
    for (int row = 1; row <= 8; ++row) {
        std::string text = screenRow(row);
        // screenRow gives a row without its trailing blanks. Filling it up to 80 again keeps a
        // blank that fell on the row's end, so a message that wraps reads on unbroken: 100
        // characters are all of row 1 and 20 cells of row 2.
        text.resize(80, ' ');
        outcome.shown += text;
    }
    // On an empty screen find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    outcome.shown.erase(outcome.shown.find_last_not_of(' ') + 1);
    return outcome;
}

// Seven lines of a shared configuration, the drop file in dropDir.
std::string sevenLines(const std::string& dropDir) {
    return "GAP\r\n" + dropDir + "\r\nHarbour BBS\r\nSysop\r\n0\r\nselection.dat\r\nlanguages.txt\r\n";
}

std::string doorSysOfNode(int node) {
    std::string lines[38];
    lines[0] = "COM0:";
    lines[1] = "0";
    lines[3] = std::to_string(node);
    lines[9] = "Joe Caller";
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(SettingLines, EachBadLineEndsTheDoorWithAMessageNamingIt) {
    support::Scratch scratch;
    // The three directories carry no digit. The search for a node number goes three names up at
    // most, so digits in the scratch directory's own name cannot give this case a node.
    scratch.write("drop/x/temp/CHAIN.TXT", "1\r\nJOE\r\nJoe Caller\r\n");
    const std::string seven = sevenLines(scratch.path("node3"));
    struct Case {
        std::string lines;              // after line 7
        std::string message;            // after "configuration file 'NAME', line "
        std::vector<std::string> more;  // parameters after the file's name
        std::string type;
    };
    const Case cases[] = {
        {"LANGDOOR_COMX=stdio\r\n", "8: LANGDOOR_COMX is no setting!", {}, "GAP"},
        {"langdoor_com1=stdio\r\n", "8: langdoor_com1 is no setting!", {}, "GAP"},
        {"LANGDOOR_VIDEO=mono\r\n", "8: LANGDOOR_VIDEO is no setting!", {}, "GAP"},
        {"LANGDOOR_COM1=stdio\r\nLANGDOOR_CONSOLE=none\r\nLANGDOOR_COM1=none\r\n",
         "10: LANGDOOR_COM1 is set on line 8 already!",
         {},
         "GAP"},
        {"LANGDOOR_CONSOLE=\r\n", "8: LANGDOOR_CONSOLE has no value!", {}, "GAP"},
        {"LANGDOOR_COM2=" + std::string(300, 'x') + "\r\nLANGDOOR_COM1=none\r\n",
         "8: longer than 255 characters!",
         {},
         "GAP"},
        {"\r\n", "8: a blank line, where only NAME=VALUE settings may follow line 7!", {}, "GAP"},
        {"LANGDOOR_COM1=none\n\n", "9: a blank line, where only NAME=VALUE settings may follow line 7!", {}, "GAP"},
        {"English\r\n", "8: text that is no NAME=VALUE setting!", {}, "GAP"},
        {"=stdio\r\n", "8: text that is no NAME=VALUE setting!", {}, "GAP"},
        {"LANGDOOR_DRIVE_C=/srv/node{node}\r\n",
         "8: LANGDOOR_DRIVE_C cannot use {node}: drives are needed before the drop file is read!",
         {},
         "GAP"},
        {"LANGDOOR_CONSOLE=socket:/run/langdoor/node{node}.sock\r\n",
         "8: LANGDOOR_CONSOLE uses {node}, and a local logon has no node number!",
         {"/L"},
         "GAP"},
        // CHAIN.TXT names no node, and neither does the drop directory's name.
        {"LANGDOOR_CONSOLE=socket:/run/langdoor/node{node}.sock\r\n",
         "8: LANGDOOR_CONSOLE uses {node}, and neither the drop file nor its name gives a node number!",
         {"0", scratch.path("drop/x/temp") + "/"},
         "WWIV"},
    };
    scratch.write("node3/DOOR.SYS", doorSysOfNode(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string text = seven;
        text.replace(0, 3, c.type);
        const std::string config = scratch.write("shared.cfg", text + c.lines);
        std::vector<std::string> args{config};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.bells, 2u);
        // The comparison covers all eight rows, so it also fails when anything else is shown
        // beside the message.
        EXPECT_EQ(outcome.shown, "\xFE Error in configuration file '" + config + "', line " + c.message);
    }
}

TEST(SettingLines, ValuesReachTheMachineWithTheNodeFilledInAndASetVariableWins) {
    support::Scratch scratch;
    scratch.write("node3/DOOR.SYS", doorSysOfNode(3));
    scratch.write("node7/DORINFO7.DEF",
                  "BBS\r\nSYS\r\nOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJOE\r\nCALLER\r\nTOWN\r\n1\r\n10\r\n60\r\n");
    // {node} stands directly before 23, so the result shows which number was filled in: node 3
    // gives 323 and node 7 gives 723.
    const std::string lines =
        "LANGDOOR_COM3=listen:127.0.0.1:{node}23,telnet\r\n"
        "LANGDOOR_CONSOLE=socket:/run/langdoor/node{node}.sock\r\n"
        "LANGDOOR_COM4=pty\r\n";
    struct Case {
        std::string type;
        std::string dropFile;
        std::string com3;
    };
    const Case cases[] = {
        {"GAP", scratch.path("node3/DOOR.SYS"), "listen:127.0.0.1:323,telnet"},       // the drop file's node
        {"RBBS", scratch.path("node7/DORINFO7.DEF"), "listen:127.0.0.1:723,telnet"},  // DORINFO names none: its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string text = sevenLines("unused") + lines;
        text.replace(0, 3, c.type);
        const std::string config = scratch.write("shared.cfg", text);
        const Outcome outcome = run({config, "0", c.dropFile});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.bells, 0u) << outcome.shown;
        EXPECT_EQ(handedCom3, c.com3);
        EXPECT_EQ(handedCom4, "pty");
        // The run's LANGDOOR_CONSOLE=none is set in the environment: it wins.
        EXPECT_EQ(handedConsole, "none");
        // The file does not name COM2, and a setting that is not named stays unset.
        EXPECT_EQ(handedCom2, "(unset)");
        EXPECT_EQ(setting("LANGDOOR_COM4"), "(unset)") << "handed for the run alone";
    }
}

TEST(SettingLines, TheNodeComesFromTheDropFileElseTheLastNumberOfItsName) {
    // A positive node from the drop file wins, so the first case gives 5 although the name holds a
    // 2 and a 32. Both 0 and -3 count as no node. In /wwiv/e/12/temp/chain.txt neither the file's
    // name nor temp has a digit, so the 12 above them is taken. 999999 does not fit an int16_t and
    // comes out as the largest one, 32767.
    const struct {
        int16_t dropFileNode;
        const char* name;
        int16_t node;
    } cases[] = {
        {5, "/sbbs/node2/DOOR32.SYS", 5},
        {0, "/enigma/drop/DORINFO2.DEF", 2},
        {0, "/wwiv/e/12/temp/chain.txt", 12},
        {0, "C:\\BBS\\NODE4\\", 4},
        {-3, "/bbs/node2/", 2},
        {0, "/wwiv/e/3/temp/", 3},
        {0, "/bbs1/drop/x/temp/chain.txt", 0},  // three names up at most
        {0, "/bbs/node999999/", 32767},
        {0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nodeForSettings(c.dropFileNode, makeText(c.name)), c.node);
    }
}

TEST(SettingLines, FilesOfSevenLinesOrFewerReadAsBefore) {
    // Every configuration of examples/ reads (those with setting lines hand them over),
    // and so do files that end early or at Ctrl-Z.
    const std::filesystem::path examples =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
    std::vector<std::string> configs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(examples)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".cfg" || extension == ".CFG") configs.push_back(entry.path().string());
    }
    // A loop over an empty list would pass without testing anything, so the number of files found
    // is checked before the three made here are added.
    ASSERT_GE(configs.size(), 8u);
    support::Scratch scratch;
    configs.push_back(scratch.write("four.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n"));
    configs.push_back(scratch.write("nolineend.cfg", "GAP\nC:\\\nBBS\nSysop\n0\nselection.dat\nlanguages.txt"));
    // Reading has to stop at the Ctrl-Z: the garbage after it would otherwise be refused as text
    // that is no setting.
    configs.push_back(
        scratch.write("ctrlz.cfg", "GAP\r\nC:\\\r\nBBS\r\nSysop\r\n0\r\nsel.dat\r\nlang.txt\r\n\x1A\r\ngarbage\r\n"));
    for (const std::string& config : configs) {
        SCOPED_TRACE(config);
        // With /L each run is a local logon, so no drop file has to exist for these
        // configurations.
        const Outcome outcome = run({config, "/L"});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.bells, 0u);
        EXPECT_EQ(outcome.shown.substr(0, 13), "\xFE Local Logon");
        std::ifstream file(config, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that has setting lines may well set COM1, so only the files without any can be
        // held to leaving it unset.
        if (text.find("LANGDOOR_") == std::string::npos) {
            EXPECT_EQ(handedCom1, "(unset)");
        }
    }
}

}  // namespace
