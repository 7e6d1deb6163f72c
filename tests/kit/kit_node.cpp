/*
 * Plays one door run against a made-up caller and hands back the exit code, the bytes the caller
 * got and the log. A Node first writes the drop file and the configuration. runKitDoor then opens
 * a socket pair for a remote line, queues the caller's input and starts the door through
 * startThenBody, which finds the body and the DoorInfo by file-level pointers set for that one
 * run, so two runs must not overlap. Afterwards the caller's end is drained, and between cuts out
 * the part a test compares.
 */
#include "kit_node.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/kit_core.h"
#include "support/door.h"

namespace kittest {

namespace {

const std::function<void()>* doorBody = nullptr;

void runBody() {
    if (doorBody != nullptr) (*doorBody)();
}

const langdoor::DoorInfo* doorInfo = nullptr;

void startThenBody() { langdoor::kit::startAndRun(*doorInfo, runBody); }

// Polls with a zero timeout, so it takes what already lies in the socket and does not wait for
// more; call it once the door is done.
std::string drainSocket(int fd) {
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

}  // namespace

Node::Node(Line kind, const std::string& ownLines, int minutes) : line(kind) {
    const bool remote = kind != Line::local;
    const std::string drop = std::string(remote ? "COM1:" : "COM0:") + "\r\n38400\r\n\r\n3\r\n\r\n\r\n\r\n\r\n\r\n" +
                             "Ann Kit\r\nSpringfield\r\n\r\n\r\n\r\n42\r\n\r\n\r\n\r\n" + std::to_string(minutes) +
                             "\r\n" + (kind == Line::plain ? "NG" : "GR") + "\r\n";
    scratch.write("DOOR.SYS", drop);
    config =
        scratch.write("door.cfg", "GAP\r\n" + scratch.directory() + "\r\nKit BBS\r\nSid Sysop\r\n0\r\n" + ownLines);
}

Outcome runKitDoor(const Node& node, const std::function<void()>& body, const std::string& callerTypes,
                   const std::string& localKeys, const langdoor::DoorInfo& door, bool hangUpFirst) {
    Outcome outcome;
    int ends[2] = {-1, -1};
    std::string com1;
    std::vector<std::string> args{node.config};
    args.insert(args.end(), node.moreArgs.begin(), node.moreArgs.end());
    if (node.line != Line::local) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        com1 = "fd:" + std::to_string(ends[0]) + (node.line == Line::utf8 ? ",utf8" : "");
        if (!callerTypes.empty()) {
            EXPECT_EQ(::write(ends[1], callerTypes.data(), callerTypes.size()),
                      static_cast<ssize_t>(callerTypes.size()));
        }
        // Shuts the sending direction alone, so bytes typed above still arrive and ends[1] can
        // still be read after the run.
        if (hangUpFirst) ::shutdown(ends[1], SHUT_WR);
    }
    doorBody = &body;
    doorInfo = &door;
    ::testing::internal::CaptureStderr();
    outcome.exitCode =
        support::runDoor(startThenBody, support::Run().withArgs(args).withKeys(localKeys).withCom1(com1));
    outcome.log = ::testing::internal::GetCapturedStderr();
    doorBody = nullptr;
    doorInfo = nullptr;
    if (ends[1] >= 0) {
        outcome.heard = drainSocket(ends[1]);
        ::close(ends[1]);
    }
    return outcome;
}

// Takes the last closeMark, so output that holds ">>" itself stays whole. Both 2s are the marks'
// length and must change with them.
std::string between(const std::string& heard) {
    const size_t open = heard.find(openMark);
    const size_t close = heard.rfind(closeMark);
    if (open == std::string::npos || close == std::string::npos || close < open + 2) return "";
    return heard.substr(open + 2, close - open - 2);
}

}  // namespace kittest
