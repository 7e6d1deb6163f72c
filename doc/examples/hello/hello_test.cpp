// The guide's door (hello.cpp) tested with the kit's test kit and googletest, without a
// BBS: hello.cpp is compiled once more into this test with -Dmain=helloDoorMain.
#include <gtest/gtest.h>

#include <langdoor/input.h>
#include <langdoor/testing/testing.h>

#include <string>

int helloDoorMain(int argc, char** argv);

namespace {

namespace kit = langdoor::testing;

// The kit's failures (a wait in vain, a file it could not write) fail the test.
void addFailure(const std::string& message) { ADD_FAILURE() << message; }

// A caller as Synchronet would hand them over: DOOR32.SYS, socket and all.
struct Hello : ::testing::Test {
    kit::Scratch scratch;
    kit::Node node;

    void SetUp() override {
        kit::onFailure(addFailure);
        kit::DropFile drop{kit::Bbs::synchronet, kit::DropType::door32Sys, {}};
        drop.caller.name = "Jo Caller";
        drop.caller.minutesLeft = 30;
        node = kit::writeNode(scratch.directory(), drop);
    }
    kit::Result run(const kit::Script& caller, kit::Terminal terminal = {}) const {
        kit::Session session;
        session.args = node.args();
        session.caller = caller;
        session.terminal = terminal;
        return kit::runDoor(helloDoorMain, session);
    }
};

TEST_F(Hello, GreetsTheCallerTakesAKeyAndALineAndEnds) {
    const kit::Result r = run(kit::Script().waitFor("Press a key: ").type("x").waitFor("colour? ").type("Blue\r"));
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.exitCode, 0);
    const kit::Screen& s = r.callerScreen;
    EXPECT_EQ(s.row(1), "Grüß dich, Jo Caller!");
    EXPECT_EQ(s.cell(1, 1).foreground(), 14);  // yellow
    EXPECT_EQ(s.cell(1, 1).background(), 1);   // on blue
    EXPECT_EQ(s.row(2), "You have 30 minutes left.");
    EXPECT_EQ(s.row(3), "Press a key: You pressed x");
    EXPECT_TRUE(s.shows("Blue it is. Goodbye!")) << s.text();
    EXPECT_TRUE(r.logged("Hello door: Jo Caller leaves"));
    // The sysop saw the door's title on the status line while it waited.
    EXPECT_GE(r.sysopScreen.rowHolding("Hello door"), 24) << r.sysopScreen.text();
}

TEST_F(Hello, TheGreetingIsRightOnEveryKindOfTerminal) {
    const kit::Terminal terminals[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const kit::Terminal& t : terminals) {
        const kit::Result r = run(kit::Script().waitFor("a key: ").type("x").waitFor("colour? ").type("\r"), t);
        EXPECT_TRUE(r.passed);
        EXPECT_TRUE(r.callerScreen.shows("Grüß dich, Jo Caller!")) << r.callerScreen.text();
        EXPECT_TRUE(r.callerScreen.shows("No colour at all.")) << r.callerScreen.text();
    }
}

TEST_F(Hello, EveryOtherEndStillSaysGoodbyeInTheLog) {
    struct Case {
        const char* what;
        kit::Script script;
        const char* logged;
    };
    const Case cases[] = {
        {"the sysop's F9", kit::Script().waitFor("a key: ").sysopPresses(langdoor::keyF9), "End: sysop quit (F9)"},
        {"a hang-up mid-line", kit::Script().waitFor("a key: ").type("x").waitFor("colour? ").type("Bl").hangUp(),
         "Loss of Carrier"},
        {"a caller who says nothing", kit::Script().waitFor("a key: "), "Keyboard input time has expired!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kit::Result r = run(c.script);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.logged(c.logged));
        EXPECT_TRUE(r.logged("Hello door: Jo Caller leaves"));
    }
}

}  // namespace
