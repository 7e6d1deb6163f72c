// The one-liners door in this process on the virtual clock, where a wait of seconds takes
// none: a wall whose lock another holder keeps (an open file description lock, as another
// node's door takes it) is told after the bounded wait and left as it was, for the
// caller's post and for the sysop's F8 alike; with the lock free both go through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kit/kit_core.h"
#include "oneliners/oneliners_door.h"
#include "oneliners/wall_file.h"
#include "support/door.h"
#include "support/scratch.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string heard;
    std::string log;
};

void startThenBody() { langdoor::kit::startAndRun({"oneliners", oneliners::ownConfigLines}, oneliners::runOneLiners); }

std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// A node with a remote caller on COM1 who has typed callerTypes, the wall beside it.
struct WallNode {
    support::Scratch scratch;
    std::string config;
    std::string wall;
    WallNode() {
        scratch.write("DOOR.SYS",
                      "COM1:\r\n38400\r\n\r\n3\r\n\r\n\r\n\r\n\r\n\r\nAnn Wall\r\nSpringfield\r\n\r\n\r\n\r\n"
                      "42\r\n\r\n\r\n\r\n30\r\nNG\r\n");
        wall = scratch.path("wall.dat");
        config = scratch.write("door.cfg", "GAP\r\n" + scratch.directory() + "\r\nWall BBS\r\nSid Sysop\r\n0\r\n" +
                                               wall + "\r\n\r\neveryone\r\n");
        std::string old = "2027-01-01 10:00\tOLD\tthe line before";
        old.resize(oneliners::recordSize - 1, ' ');
        scratch.write("wall.dat", old + "\n");
    }
    std::string content() const {
        std::ifstream in(wall, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    Outcome visit(const std::string& callerTypes, const std::string& localKeys = "") const {
        Outcome outcome;
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        EXPECT_EQ(::write(ends[1], callerTypes.data(), callerTypes.size()), static_cast<ssize_t>(callerTypes.size()));
        ::testing::internal::CaptureStderr();
        outcome.exitCode = support::runDoor(
            startThenBody,
            support::Run().withArgs({config}).withKeys(localKeys).withCom1("fd:" + std::to_string(ends[0])));
        outcome.log = ::testing::internal::GetCapturedStderr();
        outcome.heard = drain(ends[1]);
        ::close(ends[1]);
        return outcome;
    }
};

// Record 0 of the wall's lock file, held as another node's door would hold it.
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

const std::string f8("\0\x42", 2);

TEST(OneLinersDoor, AHeldLockIsToldAfterTheBoundedWaitAndChangesNothing) {
    struct Case {
        const char* what;
        std::string callerTypes;
        std::string localKeys;
        const char* told;  // to the caller ("" nothing)
        const char* logged;
    };
    const Case cases[] = {
        {"a post", "Anew line\r", "", "The wall is busy just now", "End: one-liner not added: the wall stayed locked"},
        {"the sysop's F8 at the menu", "", f8 + "q", "", "Sysop delete: the wall stayed locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WallNode node;
        const std::string before = node.content();
        const LockHolder holder(node.wall);
        const Outcome outcome = node.visit(c.callerTypes, c.localKeys);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.heard.find(c.told), std::string::npos) << outcome.heard;
        EXPECT_NE(outcome.log.find(c.logged), std::string::npos) << outcome.log;
        EXPECT_EQ(node.content(), before);
    }
}

TEST(OneLinersDoor, WithTheLockFreeThePostAndTheDeleteGoThrough) {
    {
        WallNode node;
        const Outcome outcome = node.visit("Anew line\r");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.log.find("End: one-liner added"), std::string::npos) << outcome.log;
        ASSERT_EQ(node.content().size(), 2 * oneliners::recordSize);
        EXPECT_EQ(node.content().substr(oneliners::recordSize + 16, 19), "\tAnn Wall\tnew line ");
    }
    {
        WallNode node;
        const Outcome outcome = node.visit("", f8 + "q");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.log.find("Sysop deleted the newest one-liner, by OLD: the line before"), std::string::npos)
            << outcome.log;
        EXPECT_EQ(node.content(), "");
    }
}

}  // namespace
