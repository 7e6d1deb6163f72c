// The one-liners door through its own main, driven by the door author's test kit on the
// virtual clock, where the lock's ten-second wait takes no time: a lock another holder
// keeps (an open file description lock, as another node's door takes it) is told after
// the bounded wait and changes nothing, for the caller's post and the sysop's F8 alike;
// with it free both go through, F8 even while the caller types. A caller who hangs up
// mid-line adds nothing, and the wall reads right on a CP437 and a UTF-8 terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <langdoor/input.h>
#include <langdoor/testing/testing.h>

#include <string>

#include "oneliners/oneliners_door.h"
#include "oneliners/wall_line.h"

namespace {

using langdoor::testing::Result;
using langdoor::testing::Script;

int onelinersMain(int argc, char** argv) { oneliners::oneLinersMain(argc, argv); }

std::string record(const std::string& who, const std::string& text) {
    std::string line = "2027-01-01 10:00\t" + who + "\t" + text;
    line.resize(oneliners::recordSize - 1, ' ');
    return line + "\n";
}

// A node of the BBS and its wall, one line on it.
struct Wall {
    langdoor::testing::Scratch scratch;
    langdoor::testing::Node node;
    std::string path;
    explicit Wall(const std::string& first = record("OLD", "the line before")) {
        path = scratch.write("wall.dat", first);
        node = langdoor::testing::writeNode(scratch.directory(), langdoor::testing::DropFile{}, {path, "", "everyone"});
    }
    std::string content() const { return scratch.read("wall.dat"); }
    Result visit(const Script& caller, langdoor::testing::Terminal terminal = {}) const {
        langdoor::testing::Session session;
        session.args = node.args();
        session.caller = caller;
        session.terminal = terminal;
        return langdoor::testing::runDoor(onelinersMain, session);
    }
};

// Record 0 of the wall's lock file, held as another node's door holds it.
struct LockHolder {
    int fd;
    explicit LockHolder(const std::string& wall) : fd(::open((wall + ".lck").c_str(), O_RDWR | O_CREAT, 0600)) {
        EXPECT_GE(fd, 0);
        struct flock region = {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_len = static_cast<off_t>(oneliners::recordSize);
        EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &region), 0);
    }
    ~LockHolder() { ::close(fd); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

constexpr const char* menu = "[A]dd a line, or [Q]uit: ";
constexpr const char* asked = "Enter alone to leave it):";

Script posting(const std::string& text) { return Script().waitFor(menu).type("A").waitFor(asked).type(text + "\r"); }

TEST(OneLinersDoor, AHeldLockIsToldAfterTheBoundedWaitAndChangesNothing) {
    struct Case {
        const char* what;
        Script caller;
        const char* shown;  // on the caller's screen ("" nothing)
        const char* logged;
    };
    const Case cases[] = {
        {"a post", posting("new line"), "The wall is busy just now",
         "End: one-liner not added: the wall stayed locked"},
        {"the sysop's F8 at the menu", Script().waitFor(menu).sysopPresses(langdoor::keyF8).type("q"), "",
         "Sysop delete: the wall stayed locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Wall wall;
        const std::string before = wall.content();
        const LockHolder holder(wall.path);
        const Result r = wall.visit(c.caller);
        EXPECT_TRUE(r.passed);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.callerScreen.text().find(c.shown), std::string::npos) << r.callerScreen.text();
        EXPECT_TRUE(r.logged(c.logged)) << r.logText;
        EXPECT_EQ(wall.content(), before);
    }
}

TEST(OneLinersDoor, WithTheLockFreeThePostAndTheSysopsDeleteGoThrough) {
    {
        const Wall wall;
        const Result r = wall.visit(posting("new line"));
        EXPECT_TRUE(r.passed);
        EXPECT_TRUE(r.logged("End: one-liner added")) << r.logText;
        EXPECT_EQ(wall.content().substr(oneliners::recordSize),
                  record("adacaller", "new line").replace(0, 16, wall.content().substr(oneliners::recordSize, 16)));
        EXPECT_NE(r.sysopScreen.text().find("F8: delete newest"), std::string::npos) << r.sysopScreen.text();
    }
    {
        const Wall wall;  // F8 while the caller types: the line before goes, the new one stays
        const Result r = wall.visit(Script()
                                        .waitFor(menu)
                                        .type("A")
                                        .waitFor(asked)
                                        .type("half")
                                        .sysopPresses(langdoor::keyF8)
                                        .type(" and the rest\r"));
        EXPECT_TRUE(r.passed);
        EXPECT_TRUE(r.logged("Sysop deleted the newest one-liner, by OLD: the line before")) << r.logText;
        ASSERT_EQ(wall.content().size(), oneliners::recordSize);
        EXPECT_EQ(wall.content().substr(17, 24), "adacaller\thalf and the r");
    }
}

TEST(OneLinersDoor, ACallerWhoHangsUpMidLineAddsNothing) {
    const Wall wall;
    const Result r = wall.visit(Script().waitFor(menu).type("A").waitFor(asked).type("half a li").hangUp());
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.logged("End: Loss of Carrier")) << r.logText;
    EXPECT_EQ(wall.content(), record("OLD", "the line before"));
}

TEST(OneLinersDoor, TheWallReadsRightOnEitherTerminal) {
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "CP437");
        const Wall wall(record("J\xC3\xB6rg", "gr\xC3\xBC\xC3\x9F dich \xE2\x96\x88"));
        const Result r = wall.visit(Script().waitFor(menu).type("q"), {true, utf8});
        EXPECT_TRUE(r.passed);
        EXPECT_NE(r.callerScreen.text().find("J\xC3\xB6rg"), std::string::npos) << r.callerScreen.text();
        EXPECT_NE(r.callerScreen.text().find("gr\xC3\xBC\xC3\x9F dich \xE2\x96\x88"), std::string::npos)
            << r.callerScreen.text();
    }
}

}  // namespace
