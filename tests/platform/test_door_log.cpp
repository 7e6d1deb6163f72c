// The door log on standard error: the line's frame and its UTF-8 text, and that it stays
// off the terminal the console draws on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "pc/door_log.h"
#include "dos/program.h"
#include "support/scratch.h"

namespace {

int runAsProgram(void (*body)()) {
    char name[] = "langdoor";
    char* argv[] = {name, nullptr};
    return pc::runProgram(1, argv, body);
}

void writeSampleLines() {
    pc::writeLogLine(makeText("\a\a\xFE ERROR: \x1B[1m caf\x82 \x01\r\n"));
    pc::setLogNode(12);
    pc::startLogLine();
    pc::addToLogLine("piece one, ");
    pc::addToLogLine(makeText("piece two"));
    pc::finishLogLine();
}

TEST(DoorLog, OneUtf8LineAMessageWithTimeProcessAndNode) {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runAsProgram(writeSampleLines), 0);
    const std::string stamp =
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d langdoor\\[" + std::to_string(getpid()) + "\\] ";
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Bells and line ends left out, the PC's characters as their glyphs (ESC as ←).
    EXPECT_TRUE(std::regex_match(
        log, std::regex(stamp + "node \\?: ■ ERROR: ←\\[1m café ☺\n" + stamp + "node 12: piece one, piece two\n")))
        << log;
}

void writeMarker() { pc::writeLogLine(makeText("marker line")); }

// A pseudo-terminal as the sysop's console, its output read away while the door runs.
struct ConsoleTerminal {
    int master = -1;
    std::string slave;
    std::string drawn;
    std::atomic<bool> stop{false};
    std::thread reader;

    ConsoleTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
        reader = std::thread([this] {
            char buffer[4096];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) drawn.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    // Everything the door wrote is in the terminal once it has ended: read the rest.
    std::string finish() {
        stop = true;
        reader.join();
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) drawn.append(buffer, static_cast<size_t>(n));
        close(master);
        return drawn;
    }
};

// Runs writeMarker with the console on a terminal and standard error on target.
void runWithStandardErrorOn(const std::string& console, int target) {
    setenv("LANGDOOR_CONSOLE", console.c_str(), 1);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(target, STDERR_FILENO), STDERR_FILENO);
    const int exitCode = runAsProgram(writeMarker);
    dup2(saved, STDERR_FILENO);
    close(saved);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    EXPECT_EQ(exitCode, 0);
}

TEST(DoorLog, StaysOffTheTerminalTheConsoleDrawsOn) {
    ConsoleTerminal terminal;
    ASSERT_FALSE(terminal.slave.empty());
    int slave = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    runWithStandardErrorOn(terminal.slave, slave);
    close(slave);
    EXPECT_EQ(terminal.finish().find("marker line"), std::string::npos);

    // The same console, standard error a file: the line is written there.
    ConsoleTerminal other;
    ASSERT_FALSE(other.slave.empty());
    support::Scratch scratch;
    int file = open(scratch.path("node.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    runWithStandardErrorOn(other.slave, file);
    close(file);
    other.finish();
    const std::string written = scratch.read("node.log");
    EXPECT_NE(written.find("node ?: marker line\n"), std::string::npos) << written;
}

}  // namespace
