// Each input call against scripted keys, from the caller and the sysop's keyboard, and
// against timeouts on the machine's clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <langdoor/langdoor.h>

#include "kit_node.h"

namespace {

using kittest::Line;

// What the body's reads gave, in order (a key, -1, a line's length...).
std::vector<int> got;
std::string line;

struct KeyCase {
    const char* what;
    std::string typed;          // by the caller, before the door starts
    std::vector<int> expected;  // getKey(2000) after getKey(2000): -1 when none came
};

TEST(KitInput, GetKeyGivesBytesAndLogicalKeys) {
    // Two reads follow one input, so -1 in second place means the whole input was used up for one
    // key. For the unknown ESC [ Z the first read gives 27 and the next the bracket, so the bytes
    // come back one at a time; the Z is left unread.
    const KeyCase cases[] = {
        {"a byte", "a", {'a', -1}},
        {"CR LF is one Enter", "\r\nx", {13, 'x'}},
        {"a CP437 byte", "\x81", {0x81, -1}},
        {"up", "\x1B[A", {langdoor::keyUp, -1}},
        {"right, then a byte", "\x1B[Cq", {langdoor::keyRight, 'q'}},
        {"home, VT", "\x1B[1~", {langdoor::keyHome, -1}},
        {"end", "\x1B[F", {langdoor::keyEnd, -1}},
        {"F1 as ESC O P", "\x1BOP", {langdoor::keyF1, -1}},
        {"F4 as ESC O S", "\x1BOS", {langdoor::keyF4, -1}},
        {"F5 as ESC [ 15 ~", "\x1B[15~", {langdoor::keyF5, -1}},
        {"F10 as ESC [ 21 ~", "\x1B[21~", {langdoor::keyF10, -1}},
        {"a lone ESC", "\x1B", {27, -1}},
        {"ESC and a byte that starts no sequence", "\x1Bz", {27, 'z'}},
        {"an unknown sequence gives its bytes back", "\x1B[Z", {27, '['}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::ansi);
        got.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(
            node,
            [] {
                got.push_back(langdoor::getKey(2000));
                got.push_back(langdoor::getKey(2000));
            },
            c.typed);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(KitInput, TheSysopsExtendedKeysButHisOwn) {
    struct Case {
        const char* what;
        std::string keys;  // after nothing: 0 and a scan code is an extended key
        int expected;
    };
    // The third byte in the last two rows is what getKey must return: F7 and Home are dealt with
    // inside the call, which goes on to give the z or y. The lengths are spelled out because the
    // strings begin with a zero byte.
    const Case cases[] = {
        {"up", std::string("\0\x48", 2), langdoor::keyUp},
        {"F1", std::string("\0\x3B", 2), langdoor::keyF1},
        {"F7 gives time and is no key", std::string("\0\x41z", 3), 'z'},
        {"Home shows the help and is no key", std::string("\0\x47y", 3), 'y'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::ansi);
        got.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(
            node, [] { got.push_back(langdoor::getKey(2000)); }, "", c.keys);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(got, std::vector<int>{c.expected});
    }
}

TEST(KitInput, TimeoutsAndKeyWaiting) {
    kittest::Node node(Line::ansi);
    got.clear();
    const kittest::Outcome outcome = kittest::runKitDoor(
        node,
        [] {
            got.push_back(langdoor::getKey(0));  // the bytes the caller sent before
            // Looking does not take the key: j is still there for the next read. A timeout of 0
            // does not wait, so with nothing left it gives -1.
            got.push_back(langdoor::keyWaiting() ? 1 : 0);
            got.push_back(langdoor::getKey(0));
            got.push_back(langdoor::keyWaiting() ? 1 : 0);
            got.push_back(langdoor::getKey(0));
            got.push_back(langdoor::getKey(1500));
        },
        "kj");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(got, (std::vector<int>{'k', 1, 'j', 0, -1, -1}));
}

struct LineCase {
    const char* what;
    Line line;
    int maxLength;
    std::string typed;
    std::string expected;  // the line getLine gave
    std::string echo;      // what the caller saw of it, up to the line end
    int next;              // the key after it (getKey(0))
};

TEST(KitInput, GetLineKeepsMaxLengthEchoesAllAndRefusesZero) {
    const std::string long300(300, 'w');
    // The length limits what is kept, not what is echoed: with 3, abcdef gives abc while the
    // caller sees all six letters. A length of 10000 is cut to 255, so 300 letters keep 255. At 0
    // the call returns without reading, and z is left for the next getKey.
    const LineCase cases[] = {
        {"a word", Line::plain, 10, "hello\r", "hello", "hello\r\n", -1},
        {"backspace takes one back", Line::plain, 10, "ab\bc\r", "ac", "ab\bc\r\n", -1},
        {"backspace at the start", Line::plain, 10, "\bq\r", "q", "q\r\n", -1},
        {"past the length: echoed, not kept", Line::plain, 3, "abcdef\r", "abc", "abcdef\r\n", -1},
        {"10,000 is the longest line, 255", Line::plain, 10000, long300 + "\r", std::string(255, 'w'), long300 + "\r\n",
         -1},
        {"length 0 reads nothing", Line::plain, 0, "z", "", "", 'z'},
        {"ESC sequences are characters here", Line::plain, 10, "\x1B[A\r", "\x1B[A", "\x1B[A\r\n", -1},
        {"a UTF-8 caller's characters", Line::utf8, 10, "Grüße\r", "Grüße", "Grüße", -1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(c.line);
        // Static, so the body can use it without a capture. It is assigned on a line of its own,
        // since an initialiser would run for the first case only.
        static int maxLength;
        maxLength = c.maxLength;
        got.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(
            node,
            [] {
                // The marks fence off the echo from what the door sends before and after the line.
                langdoor::writeCp437(kittest::openMark);
                line = langdoor::getLine(maxLength);
                langdoor::writeCp437(kittest::closeMark);
                got.push_back(langdoor::getKey(0));
            },
            c.typed);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(line, c.expected);
        // Compared as a prefix: what follows the expected echo, such as the line end in the UTF-8
        // row, is left open.
        EXPECT_EQ(kittest::between(outcome.heard).substr(0, c.echo.size()), c.echo);
        EXPECT_EQ(got, std::vector<int>{c.next});
    }
}

TEST(KitInput, WaitingForKeysEndsTheDoorAsTheLimitsSay) {
    struct Case {
        const char* what;
        int minutes;      // left when the door starts
        bool hangUp;      // the caller's line is down
        bool ownMessage;  // the door set its own message for the limit
        std::string told;
    };
    const Case cases[] = {
        {"idle for 3 minutes", 30, false, false, "Keyboard input time has expired!"},
        {"idle, the door's own words", 30, false, true, "Still there? Goodbye."},
        {"no time left", 0, false, false, "Sorry, your time has expired!"},
        {"no time left, the door's own words", 0, false, true, "Time is up, come back soon."},
        {"carrier lost", 30, true, false, "Loss of Carrier Detected!  Returning to BBS!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::ansi, "", c.minutes);
        static bool ownMessage;
        ownMessage = c.ownMessage;
        got.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(
            node,
            [] {
                if (ownMessage) {
                    // Both messages are set whichever limit is due, so the door has to pick the
                    // one for the limit that was reached.
                    langdoor::setInactivityMessage("Still there? Goodbye.");
                    langdoor::setTimeLimitMessage("Time is up, come back soon.");
                }
                // No timeout is given, so the call goes on until a key comes or the door ends. No
                // key comes, so the door ends inside it and got stays empty.
                got.push_back(langdoor::getKey());
            },
            "", "", {"kittest", 0}, c.hangUp);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(got.empty()) << "getKey returned";
        // With the line down the caller is not expected to have heard the message, so there the
        // log alone is checked.
        if (!c.hangUp) {
            EXPECT_NE(outcome.heard.find(c.told), std::string::npos) << outcome.heard;
        }
        EXPECT_NE(outcome.log.find("End: " + c.told), std::string::npos) << outcome.log;
    }
}

TEST(KitInput, SleepAndWorkKeepKeysForGetKeyAndTheClockMoves) {
    kittest::Node node(Line::ansi);
    got.clear();
    const kittest::Outcome outcome = kittest::runKitDoor(
        node,
        [] {
            const int before = langdoor::minutesLeft();
            // 130 sleeps of 1000 ms are 2 minutes 10 seconds, so minutesLeft must fall by at least
            // 2. The check is a lower bound because the extra seconds can cross into another
            // minute.
            for (int i = 0; i < 130; ++i) langdoor::sleep(1000);  // over two minutes, no idle end
            langdoor::work();
            got.push_back(before - langdoor::minutesLeft());
            // Typed before the start and left alone by sleep and work, the key is still first in
            // line.
            got.push_back(langdoor::getKey(0));
        },
        "s");
    EXPECT_EQ(outcome.exitCode, 0);
    // Stops the test when the body did not get through, as got would then be indexed past its end.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(got[0], 2);
    EXPECT_EQ(got[1], 's');
}

}  // namespace
