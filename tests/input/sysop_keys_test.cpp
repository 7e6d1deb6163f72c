// The sysop's function keys, the screen repaint and the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/door_state.h"
#include "input/door_harness.h"
#include "input/status_line.h"
#include "input/sysop_keys.h"
#include "platform/console.h"
#include "platform/program.h"
#include "terminal/output.h"

using harness::screenText;

namespace {

std::string str(const Text& t) { return std::string(reinterpret_cast<const char*>(t.bytes), t.length); }

struct KeyCase {
    uint8_t first, second;  // 0 then a scan code for an extended key
    bool inChat;
    uint8_t result;
    int16_t timeLimit;
    bool helpShown;
    const char* timeLeftShown;  // columns 77-79 of row 25, or nullptr when not redrawn
};
const KeyCase* keyCase = nullptr;

void pressKey() {
    const KeyCase& c = *keyCase;
    harness::startDoorAt({10, 0, 0, 0});
    doorState.inChat = c.inChat;
    const uint8_t keys[2] = {c.first, c.second};
    pc::pushKeys(keys, c.first == 0 ? 2 : 1);
    EXPECT_EQ(handleLocalKey(), c.result);
    EXPECT_FALSE(pc::keyPressed());
    EXPECT_EQ(doorState.timeLimit, c.timeLimit);
    EXPECT_EQ(doorState.statusHelpShown, c.helpShown);
    if (c.timeLeftShown != nullptr) {
        EXPECT_EQ(str(screenText(77, 25, 3)), c.timeLeftShown);
    }
    if (c.first == 0 && c.second != 64 && c.second != 65 && c.second != 71) {
        // Swallowed: not a cell of the screen changed.
        EXPECT_EQ(str(screenText(1, 24, 80)), std::string(80, ' '));
        EXPECT_EQ(str(screenText(1, 1, 80)), std::string(80, ' '));
    }
}

TEST(HandleLocalKey, ActsOnTheSysopKeysAndSwallowsOtherExtendedKeys) {
    const KeyCase cases[] = {
        {'a', 0, false, 'a', 60, false, nullptr},
        {0x1B, 0, false, 0x1B, 60, false, nullptr},
        {0, 64, false, 0, 55, false, " 55"},  // F6
        {0, 65, false, 0, 65, false, " 65"},  // F7
        {0, 71, false, 0, 60, true, nullptr},  // Home
        {0, 68, true, 0, 60, false, nullptr},  // F10 while a chat runs
        {0, 59, false, 0, 60, false, nullptr},  // F1
        {0, 66, false, 0, 60, false, nullptr},  // F8
        {0, 72, false, 0, 60, false, nullptr},  // up arrow
        {0, 0x2D, false, 0, 60, false, nullptr},  // Alt+X
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << "/" << int(c.second));
        keyCase = &c;
        EXPECT_EQ(harness::runDoor(pressKey), 0);
    }
}

void pressF9() {
    harness::startDoorAt({10, 0, 0, 0});
    harness::pushExtendedKey(67);
    (void)handleLocalKey();
    ADD_FAILURE() << "F9 did not end the program";
}

TEST(HandleLocalKey, F9EndsTheProgramWithExitCodeZero) { EXPECT_EQ(harness::runDoor(pressF9), 0); }

void pressHomeTwice() {
    harness::startDoorAt({10, 0, 0, 0});
    drawStatusLine(true);
    harness::pushExtendedKey(71);
    EXPECT_EQ(handleLocalKey(), 0);
    EXPECT_EQ(str(screenText(2, 24, 19)), "[F6] Take 5 Minutes");
    EXPECT_EQ(str(screenText(66, 25, 15)), std::string(15, ' '));  // the caller layout was cleared

    harness::pushExtendedKey(71);
    EXPECT_EQ(handleLocalKey(), 0);
    EXPECT_FALSE(doorState.statusHelpShown);
    EXPECT_EQ(str(screenText(33, 25, 15)), "[HOME] For Help");
    EXPECT_EQ(str(screenText(30, 24, 21)), std::string(21, ' '));  // the help was cleared
}

TEST(HandleLocalKey, HomeTogglesBetweenTheLayoutsOnClearedRows) {
    EXPECT_EQ(harness::runDoor(pressHomeTwice), 0);
}

void put(uint8_t* copy, uint16_t column, uint16_t row, uint8_t ch, uint8_t attribute) {
    uint16_t offset = static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
    copy[offset] = ch;
    copy[offset + 1] = attribute;
}

// A copy with a few marked cells on a blank screen in attribute 7.
void fillCopy(uint8_t* copy) {
    for (uint16_t cell = 0; cell < 2000; ++cell) {
        copy[cell * 2] = ' ';
        copy[cell * 2 + 1] = 0x07;
    }
    put(copy, 1, 1, 'A', 0x00);  // attribute 0 first: no colour sequence before it
    put(copy, 2, 1, 'B', 0x00);
    put(copy, 3, 1, 0x00, 0x1F);  // a cell holding 0 goes out as a 0 byte
    put(copy, 78, 23, 'E', 0x07);  // the last cell sent
    put(copy, 79, 23, 'Z', 0x4E);
    put(copy, 80, 23, 'Y', 0x4E);
    put(copy, 1, 24, 'S', 0x70);
}

bool ansiForResend = true;

void resendSmallScreen() {
    harness::startDoorAt({10, 0, 0, 0});
    harness::connectCaller(2400);
    doorState.ansiEnabled = ansiForResend;
    static uint8_t copy[4000];
    fillCopy(copy);
    std::string expected("AB");
    if (ansiForResend) expected += "\x1B[0;1;37;44m";
    expected += std::string(1, '\0');
    if (ansiForResend) expected += "\x1B[0;37;40m";
    expected += std::string(1838 - 4, ' ') + "E";

    resendScreen(copy);
    uint8_t sent[4096];
    uint32_t count = harness::takeCallerBytes(sent, sizeof sent, static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent), count), expected);
    harness::disconnectCaller();
}

TEST(ResendScreen, SendsRows1To23UpToColumn78WithColourChangesOnly) {
    ansiForResend = true;
    EXPECT_EQ(harness::runDoor(resendSmallScreen), 0);
    ansiForResend = false;
    EXPECT_EQ(harness::runDoor(resendSmallScreen), 0);
}

// The shell: a COMSPEC script that leaves a mark (and may take the door's directory away).
std::string workDirectory;
std::string markFile;
bool removeDirectoryInShell = false;

void writeShellScript() {
    char pattern[] = "/tmp/langdoor-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    workDirectory = pattern;
    markFile = workDirectory + "/ran";
    std::string script = workDirectory + "/shell.sh";
    std::ofstream out(script);
    out << "#!/bin/sh\necho ran > " << markFile << "\n";
    if (removeDirectoryInShell) out << "mkdir -p " << workDirectory << "/gone\nmv " << workDirectory
                                    << "/gone " << workDirectory << "/moved\n";
    out.close();
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);
}

uint8_t screenBefore[4000];
uint8_t columnBefore, rowBefore, attributeBefore;

void shellOut() {
    harness::startDoorAt({10, 0, 0, 0});
    harness::connectCaller(2400);
    ASSERT_EQ(chdir(workDirectory.c_str()), 0);
    if (removeDirectoryInShell) {
        // The door stands in a directory that the shell renames away.
        ASSERT_EQ(mkdir((workDirectory + "/gone").c_str(), 0755), 0);
        ASSERT_EQ(chdir((workDirectory + "/gone").c_str()), 0);
    }
    drawStatusLine(true);
    setColor(12, 1);
    sendText("Hello from the door");
    moveCursor(30, 7);
    setColor(10, 0);
    sendText("row seven");
    std::memcpy(screenBefore, pc::videoMemory(pc::colorSegment), sizeof screenBefore);
    columnBefore = pc::whereX();
    rowBefore = pc::whereY();
    attributeBefore = pc::currentAttr;
    uint8_t sink[4096];
    (void)harness::takeCallerBytes(sink, sizeof sink, 0);

    harness::pushExtendedKey(32);  // Alt+D
    EXPECT_EQ(handleLocalKey(), 0);

    const uint8_t* screen = pc::videoMemory(pc::colorSegment);
    EXPECT_EQ(std::memcmp(screen, screenBefore, 22 * 160), 0) << "rows 1-22";
    EXPECT_EQ(std::memcmp(screen + 22 * 160, screenBefore + 22 * 160, 78 * 2), 0) << "row 23";
    EXPECT_EQ(std::memcmp(screen + 23 * 160, screenBefore + 23 * 160, 2 * 160), 0) << "status rows";
    EXPECT_EQ(pc::whereX(), columnBefore);
    EXPECT_EQ(pc::whereY(), rowBefore);
    EXPECT_EQ(pc::currentAttr, attributeBefore);

    static uint8_t sent[16384];
    uint32_t count = harness::takeCallerBytes(sent, sizeof sent, 0);
    std::string toCaller(reinterpret_cast<const char*>(sent), count);
    EXPECT_NE(toCaller.find("\x1B[0;1;33;40mYour sysop has dropped to DOS....."), std::string::npos);
    EXPECT_EQ(toCaller.find("Type EXIT"), std::string::npos);  // the sysop's screen only
    size_t clear = toCaller.find("\x1B[2J");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(toCaller.find("Hello from the door", clear), std::string::npos);
    EXPECT_TRUE(toCaller.ends_with(" \b\x1B[7;39H"));  // blank, backspace, back to the cursor
    harness::disconnectCaller();
}

// The door changes into the scratch directory: go back, then take it away.
void leaveScratch(const char* here) {
    EXPECT_EQ(chdir(here), 0);
    std::filesystem::remove_all(workDirectory);
}

TEST(ShellToDos, RunsComspecAndRepaintsBothScreens) {
    removeDirectoryInShell = false;
    writeShellScript();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(harness::runDoor(shellOut), 0);
    std::ifstream mark(markFile);
    std::string word;
    mark >> word;
    EXPECT_EQ(word, "ran");
    leaveScratch(here);
}

TEST(ShellToDos, DirectoryGoneAfterTheShellIsAFatalError) {
    removeDirectoryInShell = true;
    writeShellScript();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(harness::runDoor(shellOut), 3);
    EXPECT_TRUE(std::ifstream(markFile).good());
    leaveScratch(here);
}

}  // namespace
