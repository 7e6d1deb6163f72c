// The language door driven through its own main by the door author's test kit alone:
// each BBS's drop files, ANSI or plain and UTF-8 or CP437 callers, the sysop's keys, a
// caller who hangs up, a local logon, and a script waiting for text that never comes.
#include <gtest/gtest.h>

#include <langdoor/testing/testing.h>

#include <string>
#include <vector>

#include "language_main.h"

namespace {

using langdoor::testing::Bbs;
using langdoor::testing::DropFile;
using langdoor::testing::DropType;
using langdoor::testing::Result;
using langdoor::testing::Scratch;
using langdoor::testing::Script;
using langdoor::testing::Session;

// A door directory: the node with its drop file and selection file, the language list.
struct Door {
    Scratch scratch;
    langdoor::testing::Node node;

    // Writes the two data files and then the node, whose arguments carry their paths with the
    // selection file first. The selection file starts as 256 zero bytes, so chosen() gives 0 until
    // the door stores a choice.
    explicit Door(const DropFile& drop) {
        const std::string languages = scratch.write("languages.txt", "English\r\nDeutsch\r\nFrancais\r\n");
        const std::string selection = scratch.write("node/selection.dat", std::string(256, '\0'));
        node = langdoor::testing::writeNode(scratch.directory(), drop, {selection, languages});
    }
    // Reads the choice as a 16-bit number, low byte first, at offset 38: bytes 02 00 give 2. A
    // file of fewer than 40 bytes gives -1, which no test expects, so a truncated file cannot pass
    // as "nothing chosen".
    int chosen() const {
        const std::string record = scratch.read("node/selection.dat");
        return record.size() < 40 ? -1 : static_cast<uint8_t>(record[38]) | static_cast<uint8_t>(record[39]) << 8;
    }
    // Runs the door with a remote caller who plays the script. It can be const because the door's
    // effects land in the scratch files, which chosen() reads afterwards.
    Result run(const Script& caller, langdoor::testing::Terminal terminal = {}) const {
        Session r;
        r.args = node.args();
        r.caller = caller;
        r.terminal = terminal;
        return langdoor::testing::runDoor(languageDoorMain, r);
    }
};

// Collects the messages of runs that are meant to fail. The handler is a plain function, so it
// needs a global. A test that looks at the messages clears the list first, and each one that
// installs the handler puts the former one back right after the run.
std::vector<std::string> failuresTold;
void keepFailure(const std::string& message) { failuresTold.push_back(message); }

// Types after the prompt has appeared, and ends the line with a carriage return as the Enter key
// does.
Script choosing(const char* choice) { return Script().waitFor("selection : ").type(std::string(choice) + "\r"); }

TEST(LanguageDoorKit, EveryBbsLayoutOfEveryDropFileStartsTheDoorForItsCaller) {
    const Bbs bbses[] = {Bbs::synchronet, Bbs::enigma, Bbs::wwiv, Bbs::dosStyle};
    const DropType types[] = {DropType::doorSys, DropType::door32Sys, DropType::chainTxt, DropType::dorinfoDef};
    int combinations = 0;
    for (Bbs bbs : bbses)
        for (DropType type : types) {
            // Four BBSes with four types make 16 pairs; those the kit does not write for a BBS are
            // passed over. The count checked after the loops, 14, keeps this skip from quietly
            // hiding more of them.
            if (!langdoor::testing::writes(bbs, type)) continue;
            ++combinations;
            DropFile drop{bbs, type, {}};
            // Differs from 1, the node the door logs when the drop file states none, so the log
            // shows whether the number was really read.
            drop.caller.node = 3;
            drop.caller.bbsName = "Harbour Light";
            const Door door(drop);
            SCOPED_TRACE(drop.fileName() + " of BBS " + std::to_string(static_cast<int>(bbs)));
            const Result r = door.run(choosing("2"));
            EXPECT_TRUE(r.passed);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(door.chosen(), 2);
            // The title has the BBS's name in capitals, though the drop file says "Harbour Light".
            EXPECT_EQ(r.callerScreen.row(1).find("HARBOUR LIGHT LANGUAGES") != std::string::npos, true)
                << r.callerScreen.text();
            // DORINFO1.DEF and CHAIN.TXT state no node.
            const bool statesNode = type == DropType::doorSys || type == DropType::door32Sys;
            // The node is expected from DOOR.SYS and DOOR32.SYS alone; for the other two types the
            // door falls back to node 1.
            EXPECT_TRUE(r.logged(statesNode ? "node 3: Start: user " : "node 1: Start: user "))
                << ::testing::PrintToString(r.log);
            EXPECT_TRUE(r.logged("38400 bps, BBS type " + drop.bbsType())) << ::testing::PrintToString(r.log);
            // The sysop's screen: the menu above, the status line with the caller below.
            EXPECT_NE(r.sysopScreen.rowHolding("HARBOUR LIGHT LANGUAGES"), 0) << r.sysopScreen.text();
            // Rows count from 1 and 0 means not found, so asking for 24 or more checks both that
            // the caller's speed is shown and that it stands at the bottom.
            EXPECT_GE(r.sysopScreen.rowHolding("38400"), 24) << r.sysopScreen.text();
        }
    EXPECT_EQ(combinations, 14);
}

TEST(LanguageDoorKit, TheCallersScreenIsRightOnEachKindOfTerminal) {
    struct Case {
        bool ansi, utf8;
        uint8_t titleAttribute;  // light green with ANSI; a plain terminal shows no colour
        const char* logged;
    };
    // All four pairings of ANSI and UTF-8, since the two are independent: a plain terminal may
    // still take UTF-8, and then the door must say so in its log.
    const Case cases[] = {
        {true, false, 0x0A, "Start: user"},
        {true, true, 0x0A, "takes UTF-8"},
        {false, false, 0x07, "Start: user"},
        {false, true, 0x07, "takes UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ansi ? "ANSI" : "plain") + (c.utf8 ? ", UTF-8" : ", CP437"));
        DropFile drop{Bbs::synchronet, DropType::door32Sys, {}};
        // ANSI is set twice, in the drop file that the door reads and in the terminal that shows
        // its output, and the two must agree. UTF-8 is set for the terminal alone.
        drop.caller.ansi = c.ansi;
        const Door door(drop);
        const Result r = door.run(choosing("3"), {c.ansi, c.utf8});
        EXPECT_TRUE(r.passed);
        EXPECT_EQ(door.chosen(), 3);
        const int title = r.callerScreen.rowHolding("TEST BBS LANGUAGES");
        ASSERT_NE(title, 0) << r.callerScreen.text();
        // find counts from 0 and cell() takes columns from 1, hence the + 1.
        const int column = static_cast<int>(r.callerScreen.row(title).find("TEST")) + 1;
        EXPECT_EQ(r.callerScreen.cell(column, title).attribute, c.titleAttribute);
        EXPECT_EQ(r.callerScreen.text().find('\x1B'), std::string::npos) << "no escape shows as text";
        EXPECT_TRUE(r.logged(c.logged)) << ::testing::PrintToString(r.log);
    }
}

TEST(LanguageDoorKit, TheSysopsKeysAndTheCallersHangUpEndTheDoorAsTheyShould) {
    struct Case {
        const char* what;
        Script script;
        const char* logged;
    };
    // None of these scripts completes a choice. In the second the "1" has no Enter after it, so
    // the hang-up must discard it instead of storing language 1.
    const Case cases[] = {
        {"F9 at the prompt", Script().waitFor("selection : ").sysopPresses(0x143), "End: sysop quit (F9)"},
        {"a hang-up mid-line", Script().waitFor("selection : ").type("1").hangUp(), "Loss of Carrier"},
        {"a hang-up after a pause", Script().waitFor("selection : ").pause(90000).hangUp(), "Loss of Carrier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Door door(DropFile{Bbs::wwiv, DropType::chainTxt, {}});
        const Result r = door.run(c.script);
        EXPECT_TRUE(r.passed);
        // Both a sysop's quit and a lost caller are orderly ends, so the exit code stays 0 and the
        // log alone tells them apart.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(door.chosen(), 0) << "nothing chosen";
        EXPECT_TRUE(r.logged(c.logged)) << ::testing::PrintToString(r.log);
    }
}

TEST(LanguageDoorKit, TheSysopCanTypeTheCallersChoice) {
    const Door door(DropFile{Bbs::enigma, DropType::dorinfoDef, {}});
    // No caller types here: the digit and the Enter come from the sysop's keyboard, with a pause
    // between them.
    const Result r = door.run(Script().waitFor("selection : ").sysopTypes("3").pause(500).sysopTypes("\r"));
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(door.chosen(), 3);
    // The sysop's digit must be echoed to the caller too, not just to the local screen.
    EXPECT_TRUE(r.callerScreen.shows("selection : 3")) << r.callerScreen.text();
}

// A wait's limit is the door's clock: the inactivity limit's message comes three minutes
// on, past the wait's 30 seconds unless the script gives it longer.
TEST(LanguageDoorKit, AWaitHasTheLimitTheScriptGivesIt) {
    struct Case {
        int seconds;  // 0: the default
        bool passed;
    };
    // The message is due after 180 seconds. The default of 30 and a limit of 170 give up before
    // it, while 190 outlasts it, so the two close values bracket the moment.
    const Case cases[] = {{0, false}, {170, false}, {190, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Door door(DropFile{Bbs::synchronet, DropType::doorSys, {}});
        Script script;
        script.waitFor("selection : ");
        // Stands between the two waits because the second one, for the message, needs the longer
        // limit; the prompt keeps the default.
        if (c.seconds > 0) script.within(c.seconds);
        script.waitFor("Keyboard input time has expired!");
        const langdoor::testing::FailureHandler before = langdoor::testing::onFailure(keepFailure);
        const Result r = door.run(script);
        langdoor::testing::onFailure(before);
        EXPECT_EQ(r.passed, c.passed) << ::testing::PrintToString(r.failures);
        // When the wait fails the caller is gone before the three minutes are over, so the message
        // must be missing from the log as well.
        EXPECT_EQ(r.logged("Keyboard input time has expired!"), c.passed);
    }
}

// What the kit cannot play fails the run, and the door still runs to an end.
TEST(LanguageDoorKit, AScriptTheKitCannotPlayFailsTheRun) {
    // More rounds than a Script has room for. Adding them does not fail here; the complaint comes
    // with the run, and its first message names the waitFor that did not fit.
    Script tooMany;
    for (int i = 0; i < 33; ++i) tooMany.waitFor("selection : ").type("x");
    struct Case {
        const char* what;
        Script script;
        bool noCaller;
        const char* told;
    };
    const Case cases[] = {
        {"33 steps", tooMany, false, "no room for waitFor(\"selection : \")"},
        {"a wait of 65 bytes", Script().waitFor(std::string(65, 'x')), false, "no room for waitFor("},
        {"a wait with no caller", Script().waitFor("selection : "), true, "with no caller only the sysop's keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Door door(DropFile{Bbs::synchronet, DropType::doorSys, {}});
        Session session;
        session.args = door.node.args();
        session.caller = c.script;
        // The third case has a script that waits for text but no caller whose screen could show
        // it.
        session.noCaller = c.noCaller;
        failuresTold.clear();
        const langdoor::testing::FailureHandler before = langdoor::testing::onFailure(keepFailure);
        const Result r = langdoor::testing::runDoor(languageDoorMain, session);
        langdoor::testing::onFailure(before);
        EXPECT_FALSE(r.passed);
        // An assertion, not an expectation, because the next line reads the first element. Later
        // messages are not compared.
        ASSERT_FALSE(failuresTold.empty());
        EXPECT_NE(failuresTold[0].find(c.told), std::string::npos) << failuresTold[0];
        // passed judges the script and exitCode the door, so a failed run can still have exit code
        // 0.
        EXPECT_EQ(r.exitCode, 0) << "the door ended as it would";
    }
}

TEST(LanguageDoorKit, ALocalLogonTakesTheSysopsKeys) {
    DropFile drop{Bbs::dosStyle, DropType::doorSys, {}};
    // A local logon has to be told to both sides: here to the door through the drop file, and
    // below to the kit by noCaller.
    drop.caller.local = true;
    const Door door(drop);
    Session r;
    r.args = door.node.args();
    r.noCaller = true;
    // Typed with no waitFor ahead of it, since a script without a caller may hold the sysop's keys
    // but no wait.
    r.caller.sysopTypes("2\r");
    const Result result = langdoor::testing::runDoor(languageDoorMain, r);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(door.chosen(), 2);
    EXPECT_TRUE(result.logged("local")) << ::testing::PrintToString(result.log);
}

// The script fails at once on the door's clock: the door's limits are minutes away.
TEST(LanguageDoorKit, AWaitForTextThatNeverComesFailsWithWhatTheScreenShowed) {
    const Door door(DropFile{Bbs::synchronet, DropType::doorSys, {}});
    failuresTold.clear();
    const langdoor::testing::FailureHandler before = langdoor::testing::onFailure(keepFailure);
    // The "9" is sent without Enter, so it still stands at the prompt when the wait fails and must
    // appear in the message's copy of the screen. The final "\r" comes after the failed wait and
    // is not to be played.
    const Result r = door.run(Script().waitFor("selection : ").type("9").waitFor("never sent").type("\r"));
    langdoor::testing::onFailure(before);
    EXPECT_FALSE(r.passed);
    // One failed wait gives exactly one message, and the handler and the result must hold the same
    // one.
    ASSERT_EQ(failuresTold.size(), 1u);
    EXPECT_EQ(r.failures, failuresTold);
    const std::string& told = failuresTold[0];
    EXPECT_NE(told.find("waited 30 s in vain at waitFor(\"never sent\")"), std::string::npos) << told;
    EXPECT_NE(told.find("Enter number for Language selection : 9"), std::string::npos) << told;
    EXPECT_TRUE(r.logged("Loss of Carrier")) << "the caller hung up";
    EXPECT_EQ(door.chosen(), 0);
}

}  // namespace
