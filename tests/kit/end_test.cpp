// The calls outside the door's run, the end callback on every kind of end (one that
// ends the door itself among them), and the status line's title.
#include <gtest/gtest.h>

#include <string>

#include <langdoor/langdoor.h>
#include <langdoor/testing/scratch.h>

#include "kit_node.h"
#include "support/screen.h"

namespace {

using kittest::Line;

// Every kind of call, outside any run: refused, with its empty answer.
// existingFile: a file there to open, so that only the refusal keeps it shut.
void callEverything(const std::string& existingFile) {
    langdoor::write("x");
    langdoor::writeLine("x");
    langdoor::writeCp437("x");
    langdoor::bell();
    langdoor::sendFile("nowhere");
    langdoor::setColour(1, 2);
    langdoor::moveCursor(1, 1);
    langdoor::clearScreen();
    langdoor::clearToEndOfLine();
    langdoor::log("x");
    langdoor::logEnd("x");
    langdoor::onEnd([] {});
    langdoor::setTitle("x");
    langdoor::setTimeLimitMessage("x");
    langdoor::setInactivityMessage("x");
    langdoor::work();
    langdoor::sleep(60000);
    langdoor::setIoChecking(false);
    langdoor::describeUnnamedFile("x");
    langdoor::replaceFile("a", "b");
    langdoor::deleteFile("a");
    EXPECT_EQ(langdoor::getKey(), -1);
    EXPECT_EQ(langdoor::getKey(5000), -1);
    EXPECT_FALSE(langdoor::keyWaiting());
    EXPECT_EQ(langdoor::getLine(10), "");
    EXPECT_EQ(langdoor::userName(), "");
    EXPECT_EQ(langdoor::bbsName(), "");
    EXPECT_EQ(langdoor::node(), 0);
    EXPECT_EQ(langdoor::minutesLeft(), 0);
    EXPECT_FALSE(langdoor::rip());
    EXPECT_FALSE(langdoor::isLocal());
    EXPECT_EQ(langdoor::screenColumns(), 0);
    EXPECT_EQ(langdoor::cursorColumn(), 0);
    EXPECT_EQ(langdoor::configLine(1), "");
    EXPECT_FALSE(langdoor::configLineThere(1));
    EXPECT_EQ(langdoor::configPath(), "");
    EXPECT_EQ(langdoor::nodeFile("a"), "");
    // The root directory exists, so false here comes from the refusal.
    EXPECT_FALSE(langdoor::fileExists("/"));
    // The refused file calls above, deleteFile among them, must leave no error behind to be picked
    // up here.
    EXPECT_EQ(langdoor::ioResult(), 0);
    langdoor::TextFile text = langdoor::openTextFile(existingFile);
    EXPECT_EQ(text.slot, -1);
    EXPECT_EQ(langdoor::readLine(text), "");
    // Ended at once, so a loop that reads until the end stops on a handle that was refused.
    EXPECT_TRUE(langdoor::textFileEnded(text));
    langdoor::close(text);
    langdoor::RecordFile records = langdoor::openRecordFile(existingFile, 1, langdoor::Access::read);
    EXPECT_EQ(records.slot, -1);
    EXPECT_FALSE(langdoor::lockRecords(records, 0, 1, 60000));
    EXPECT_EQ(langdoor::recordCount(records), 0);
    langdoor::close(records);
}

// The second pass, after an empty run, shows that the end of a run shuts the calls off again
// instead of leaving a state in which they would work.
TEST(KitOutsideTheRun, EveryCallIsRefusedBeforeAndAfterARun) {
    const langdoor::testing::Scratch scratch;
    const std::string existingFile = scratch.write("there.txt", "a line\r\n");
    callEverything(existingFile);
    kittest::Node node(Line::local);
    EXPECT_EQ(kittest::runKitDoor(node, [] {}).exitCode, 0);
    callEverything(existingFile);
}

TEST(KitOutsideTheRunDeathTest, TheEndsExitAtOnce) {
    // A POSIX exit status keeps eight bits, so 300 arrives as 300 - 256 = 44. EXPECT_EXIT runs the
    // call in a child process, which lets the test outlive it.
    EXPECT_EXIT(langdoor::end(300), ::testing::ExitedWithCode(300 & 0xFF), "");
    EXPECT_EXIT(langdoor::end(3, "why"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(langdoor::runtimeError(2), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(langdoor::endStartFailed("no"), ::testing::ExitedWithCode(1), "");
}

// The lambdas below capture nothing, so the case and the count pass through these two variables.
// Both are set anew before each run.
int callbackRuns = 0;
int endKind = 0;

TEST(KitEnd, TheCallbackRunsOnceOnEveryEndThenTheShutdown) {
    struct Case {
        const char* what;
        // Picks the branch taken in the body or in the callback: 1, 2 and 5 end the door from the
        // body, 3 and 4 from within the callback, 6 registers two callbacks and 0 just returns.
        int kind;
        int exitCode;
        const char* logged;
    };
    const Case cases[] = {
        {"the body returns", 0, 0, ""},
        {"end with a reason", 1, 4, "End: done here"},
        {"a run-time error", 2, 2, "Run-time error 2"},
        {"the callback ends the door", 3, 7, "End: saved and gone"},
        {"the callback has a run-time error", 4, 5, "Run-time error 5"},
        {"the sysop's F9 while a key is awaited", 5, 0, "End: sysop quit (F9)"},
        {"a callback set twice runs once, the later one", 6, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::ansi);
        callbackRuns = 0;
        endKind = c.kind;
        // The length is given because the first byte is 0, where a plain C string would end. The
        // pair is an extended key, zero and then the scan code of F9.
        const std::string keys = c.kind == 5 ? std::string("\0\x43", 2) : "";
        const kittest::Outcome outcome = kittest::runKitDoor(
            node,
            [] {
                // The weights tell the callbacks apart: this one adds 100, the one set from inside
                // the callback 1000, the right one 1. A sum of 1 therefore proves that just the
                // right one ran, and once.
                if (endKind == 6) langdoor::onEnd([] { callbackRuns += 100; });
                langdoor::onEnd([] {
                    ++callbackRuns;
                    langdoor::onEnd([] { callbackRuns += 1000; });  // changes nothing now
                    langdoor::writeLine("saving");
                    // The body has returned normally by now, so exit code 7 shows that an end
                    // inside the callback decides the result. It must not start the callback
                    // again.
                    if (endKind == 3) langdoor::end(7, "saved and gone");
                    if (endKind == 4) langdoor::runtimeError(5);
                });
                if (endKind == 1) langdoor::end(4, "done here");
                if (endKind == 2) langdoor::runtimeError(2);
                if (endKind == 5) (void)langdoor::getKey();
            },
            "", keys);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(callbackRuns, 1);
        EXPECT_NE(outcome.heard.find("saving"), std::string::npos);
        EXPECT_NE(outcome.log.find(c.logged), std::string::npos) << outcome.log;
        // The shutdown ran after the callback: the caller's colour back to grey last.
        EXPECT_EQ(outcome.heard.substr(outcome.heard.size() - 10), "\x1B[0;37;40m");
        EXPECT_EQ(support::screenRow(25), "") << "the status rows blanked by the shutdown";
    }
}

TEST(KitEnd, TheTitleStandsCentredOnTheStatusLine) {
    struct Case {
        const char* title;
        const char* shown;
    };
    const Case cases[] = {
        {"Oneliners", "Oneliners"},
        {"Grüße", "Grüße"},
        {"A title far longer than thirty characters", "A title far longer than thirty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kittest::Node node(Line::ansi);
        static std::string title;
        static std::string row;
        title = c.title;
        (void)kittest::runKitDoor(node, [] {
            langdoor::setTitle(title);
            // Read while the door runs, since the shutdown blanks the status rows.
            row = support::screenRow(24);
        });
        const std::string shown = langdoor::toCp437(c.shown);
        // CP437 has one byte per character, so size counts columns. Nine characters start at 40 -
        // 4 = 36, and the cut title of thirty at 40 - 15 = 25.
        const size_t column = 40 - shown.size() / 2;
        ASSERT_GE(row.size(), column - 1 + shown.size()) << row;
        EXPECT_EQ(row.substr(column - 1, shown.size()), shown) << row;
        EXPECT_EQ(row.substr(1, 7), "Ann Kit");
    }
}

}  // namespace
