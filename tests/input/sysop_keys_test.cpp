// The sysop's function keys, the screen repaint and the shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/door_state.h"
#include "host/key_codes.h"
#include "terminal/status_line.h"
#include "input/sysop_keys.h"
#include "pc/console.h"
#include "dos/program.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/machine.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "terminal/output.h"

using namespace door;

using support::screenText;

namespace {

using namespace pc::keys;

// The zero byte goes in first because it marks the next byte as a scan code; one handleLocalKey
// call is expected to take the pair.
void pushExtendedKey(uint8_t scanCode) {
    const uint8_t keys[2] = {0, scanCode};
    pc::pushKeys(keys, 2);
}

// One keystroke, the chat state it arrives in and the state it must leave behind. For an ordinary
// byte second is not queued, so its 0 is just a filler.
struct KeyCase {
    uint8_t first, second;  // 0 then a scan code for an extended key
    bool inChat;
    uint8_t result;
    int16_t timeLimit;
    bool helpShown;
    const char* timeLeftShown;  // columns 77-79 of row 25, or nullptr when not redrawn
};
void pressKey(const KeyCase& c) {
    support::logOnAt({10, 0, 0, 0});
    doorState.inChat = c.inChat;
    const uint8_t keys[2] = {c.first, c.second};
    // An ordinary key is pushed as one byte. Pushing its second byte too would leave a 0 in the
    // queue, which reads as the start of an extended key.
    pc::pushKeys(keys, c.first == 0 ? 2 : 1);
    EXPECT_EQ(handleLocalKey(), c.result);
    // Both bytes of an extended key must be gone. If the scan code of F8, 66, were left behind,
    // the next read would take it for the letter B.
    EXPECT_FALSE(pc::keyPressed());
    EXPECT_EQ(doorState.timeLimit, c.timeLimit);
    EXPECT_EQ(doorState.statusHelpShown, c.helpShown);
    if (c.timeLeftShown != nullptr) {
        EXPECT_EQ(screenText(77, 25, 3), c.timeLeftShown);
    }
    // F6, F7 and Home are left out because they draw on the status rows. The status line is not
    // drawn beforehand here, so text found in row 24 or row 1 would come from the key.
    if (c.first == 0 && c.second != scanF6 && c.second != scanF7 && c.second != scanHome) {
        // Swallowed: not a cell of the screen changed.
        EXPECT_EQ(screenText(1, 24, 80), std::string(80, ' '));
        EXPECT_EQ(screenText(1, 1, 80), std::string(80, ' '));
    }
}

TEST(HandleLocalKey, ActsOnTheSysopKeysAndSwallowsOtherExtendedKeys) {
    const KeyCase cases[] = {
        {'a', 0, false, 'a', 60, false, nullptr},   {0x1B, 0, false, 0x1B, 60, false, nullptr},
        {0, scanF6, false, 0, 55, false, " 55"},    {0, scanF7, false, 0, 65, false, " 65"},
        {0, scanHome, false, 0, 60, true, nullptr}, {0, scanF10, true, 0, 60, false, nullptr},  // while a chat runs
        {0, scanF1, false, 0, 60, false, nullptr},  {0, 66, false, 0, 60, false, nullptr},      // F8
        {0, scanUp, false, 0, 60, false, nullptr},  {0, 0x2D, false, 0, 60, false, nullptr},    // Alt+X
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << "/" << int(c.second));
        EXPECT_EQ(support::runProgram([&c] { pressKey(c); }), 0);
    }
}

// handleLocalKey must not come back here. A body that simply returns also gives exit code 0, so
// the failure after the call is what tells F9 from a key that did nothing.
void pressF9() {
    support::logOnAt({10, 0, 0, 0});
    pushExtendedKey(scanF9);
    (void)handleLocalKey();
    ADD_FAILURE() << "F9 did not end the program";
}

TEST(HandleLocalKey, F9EndsTheProgramWithExitCodeZero) { EXPECT_EQ(support::runProgram(pressF9), 0); }

void pressHomeTwice() {
    support::logOnAt({10, 0, 0, 0});
    // The caller layout has to be on screen first, or the blank check on row 25 would pass without
    // the help having cleared anything.
    drawStatusLine(true);
    pushExtendedKey(scanHome);
    EXPECT_EQ(handleLocalKey(), 0);
    EXPECT_EQ(screenText(2, 24, 19), "[F6] Take 5 Minutes");
    EXPECT_EQ(screenText(66, 25, 15), std::string(15, ' '));  // the caller layout was cleared

    pushExtendedKey(scanHome);
    EXPECT_EQ(handleLocalKey(), 0);
    EXPECT_FALSE(doorState.statusHelpShown);
    EXPECT_EQ(screenText(33, 25, 15), "[HOME] For Help");
    EXPECT_EQ(screenText(30, 24, 21), std::string(21, ' '));  // the help was cleared
}

TEST(HandleLocalKey, HomeTogglesBetweenTheLayoutsOnClearedRows) { EXPECT_EQ(support::runProgram(pressHomeTwice), 0); }

// Column and row count from 1, and a cell is two bytes, character then attribute. Column 78 of row
// 23 lands at (22 * 80 + 77) * 2 = 3674. Nothing checks the range, so callers must stay within 80
// columns and 25 rows.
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
    put(copy, 3, 1, 0x00, 0x1F);   // a cell holding 0 goes out as a 0 byte
    put(copy, 78, 23, 'E', 0x07);  // the last cell sent
    // Z, Y and the S in row 24 lie outside the part that is sent. Their differing attributes would
    // also add a colour sequence if one of them slipped through.
    put(copy, 79, 23, 'Z', 0x4E);
    put(copy, 80, 23, 'Y', 0x4E);
    put(copy, 1, 24, 'S', 0x70);
}

void resendSmallScreen(bool ansi) {
    support::logOnAt({10, 0, 0, 0});
    support::Caller caller;
    support::openCallerPort(2400);
    doorState.ansiEnabled = ansi;
    static uint8_t copy[4000];
    fillCopy(copy);
    std::string expected("AB");
    // Attribute 0x1F splits into background 1 and bright foreground 15, hence 44 for blue and 1;37
    // for bright white.
    if (ansi) expected += "\x1B[0;1;37;44m";
    // Built by count, because a string literal holding just a zero byte would append as empty.
    expected += std::string(1, '\0');
    if (ansi) expected += "\x1B[0;37;40m";
    expected += std::string(77, ' ');
    // With ANSI every row after the first is placed by position, never by the wrap.
    for (int row = 2; row <= 23; ++row) {
        if (ansi) expected += "\x1B[" + std::to_string(row) + ";1H";
        // Row 23 stops at column 78, 77 blanks and the E, so the plain case expects 22 * 80 + 78 =
        // 1838 bytes in one run.
        expected += row == 23 ? std::string(77, ' ') + "E" : std::string(80, ' ');
    }

    resendScreen(copy);
    EXPECT_EQ(caller.heard(), expected);
}

TEST(ResendScreen, SendsRows1To23UpToColumn78WithColourChangesOnly) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "plain");
        EXPECT_EQ(support::runProgram([ansi] { resendSmallScreen(ansi); }), 0);
    }
}

// The shell: a COMSPEC script that leaves a mark (and may take the door's directory away).
void writeShellScript(const support::Scratch& work, bool removeDirectoryInShell) {
    std::string script = "#!/bin/sh\necho ran > " + work.path("ran") + "\n";
    // mkdir -p does nothing when the directory is already there. The rename then leaves the door's
    // process in a directory whose old name no longer exists, so it cannot go back by that name.
    if (removeDirectoryInShell)
        script += "mkdir -p " + work.path("gone") + "\nmv " + work.path("gone") + " " + work.path("moved") + "\n";
    std::string path = work.write("shell.sh", script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setenv("COMSPEC", path.c_str(), 1);
}

// With the directory kept, the checks after the key run. With it gone, handleLocalKey ends the
// program with code 3 and they are not reached.
void shellOut(const support::Scratch& work, bool removeDirectoryInShell) {
    support::logOnAt({10, 0, 0, 0});
    support::Caller caller;
    support::openCallerPort(2400);
    ASSERT_EQ(chdir(work.directory().c_str()), 0);
    if (removeDirectoryInShell) {
        // The door stands in a directory that the shell renames away.
        ASSERT_TRUE(std::filesystem::create_directory(work.path("gone")));
        ASSERT_EQ(chdir(work.path("gone").c_str()), 0);
    }
    drawStatusLine(true);
    setColor(12, 1);
    sendText("Hello from the door");
    // Nine characters from column 30 leave the cursor at column 39 of row 7, which is the 7;39 in
    // the last check. A cursor away from the corner shows whether its place is restored.
    moveCursor(30, 7);
    setColor(10, 0);
    sendText("row seven");
    // Taken after the last local output. What the caller heard so far is then discarded, so the
    // text found later must come from the repaint.
    const std::string screenBefore = support::screenBytes();
    uint8_t columnBefore = pc::whereX(), rowBefore = pc::whereY(), attributeBefore = pc::currentAttr;
    (void)caller.take();

    pushExtendedKey(scanAltD);
    EXPECT_EQ(handleLocalKey(), 0);

    const std::string screen = support::screenBytes();
    EXPECT_EQ(screen.substr(0, 22 * 160), screenBefore.substr(0, 22 * 160)) << "rows 1-22";
    // A row is 160 bytes, 80 cells of two bytes; here the comparison stops after column 78,
    // leaving out the last two.
    EXPECT_EQ(screen.substr(22 * 160, 78 * 2), screenBefore.substr(22 * 160, 78 * 2)) << "row 23";
    EXPECT_EQ(screen.substr(23 * 160), screenBefore.substr(23 * 160)) << "status rows";
    EXPECT_EQ(pc::whereX(), columnBefore);
    EXPECT_EQ(pc::whereY(), rowBefore);
    EXPECT_EQ(pc::currentAttr, attributeBefore);

    const std::string toCaller = caller.take();
    EXPECT_NE(toCaller.find("\x1B[0;1;33;40mYour sysop has dropped to DOS....."), std::string::npos);
    EXPECT_EQ(toCaller.find("Type EXIT"), std::string::npos);  // the sysop's screen only
    size_t clear = toCaller.find("\x1B[2J");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(toCaller.find("Hello from the door", clear), std::string::npos);
    EXPECT_TRUE(toCaller.ends_with(" \b\x1B[7;39H"));  // blank, backspace, back to the cursor
}

struct ShellCase {
    const char* name;
    bool removeDirectory;
    int exitCode;
};

TEST(ShellToDos, RunsComspecAndRepaintsBothScreensOrEndsWhenTheDirectoryIsGone) {
    const ShellCase cases[] = {{"directory kept", false, 0}, {"directory gone: a fatal error", true, 3}};
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.name);
        support::Scratch work;
        writeShellScript(work, c.removeDirectory);
        const std::filesystem::path here = std::filesystem::current_path();
        EXPECT_EQ(support::runProgram([&] { shellOut(work, c.removeDirectory); }), c.exitCode);
        std::filesystem::current_path(here);  // the door changed into the scratch directory
        // The mark is there in both cases, so the fatal error comes after the shell has run and
        // not in place of it.
        EXPECT_EQ(work.read("ran"), "ran\n");
        // The environment and the working directory belong to the whole test process, so both are
        // put back before the next case.
        unsetenv("COMSPEC");
    }
}

// The door stands where no drive's DOS name reaches; after the shell it stands there
// again, so relative configuration lines still name its own files.
TEST(ShellToDos, ComesBackToADirectoryNoDriveNameReaches) {
    const struct {
        const char* what;
        bool outsideEveryDrive;
        size_t depth;  // characters of directory names below the scratch directory
    } cases[] = {{"outside every drive", true, 0}, {"deeper than a DOS name", false, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::Scratch work, elsewhere;
        writeShellScript(work, false);
        std::filesystem::path door = work.directory();
        // Depth 300 takes three passes (0, 100, 200), adding 99 letters and a separator in each.
        for (size_t made = 0; made < c.depth; made += 100) door /= std::string(99, 'd');
        std::filesystem::create_directories(door);
        if (c.outsideEveryDrive) setenv("LANGDOOR_DRIVE_C", elsewhere.directory().c_str(), 1);
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::path after;
        EXPECT_EQ(support::runProgram([&] {
                      support::logOnAt({10, 0, 0, 0});
                      std::filesystem::current_path(door);
                      pushExtendedKey(scanAltD);
                      EXPECT_EQ(handleLocalKey(), 0);
                      after = std::filesystem::current_path();
                  }),
                  0);
        std::filesystem::current_path(here);
        unsetenv("LANGDOOR_DRIVE_C");
        unsetenv("COMSPEC");
        EXPECT_EQ(work.read("ran"), "ran\n");
        EXPECT_EQ(after, door);
    }
}

}  // namespace
