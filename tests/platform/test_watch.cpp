// The sysop's terminal on a watcher's socket (LANGDOOR_CONSOLE=socket:PATH): the socket
// made and removed, a watcher greeted, shown the screen and read as the keyboard, the
// ones refused, let go or silent, the local logon that waits for a watcher, and the
// shell run on a terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pc/console.h"
#include "pc/console_machine.h"
#include "pc/machine.h"
#include "pc/node_status.h"
#include "dos/program.h"
#include "pc/sysop_terminal.h"
#include "host/timers.h"
#include "support/door.h"
#include "support/log.h"
#include "support/machine.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/text.h"

namespace {

using support::logLines;

using Clock = std::chrono::steady_clock;

// Comes before the command word in a watcher's first line; the door turns away a connection whose
// first line lacks it.
constexpr char hello[] = "langdoor-watch/1 ";

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// A user id without a passwd entry, as in some containers, gives a null pointer; the name is then
// "uid " and the number, which the log lines are expected to show too.
std::string userName() {
    passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(geteuid());
}

// The watchers here are threads of the door's own process, so the pid the door reports for them is
// this process's own.
std::string ownWatcher() { return userName() + " (pid " + std::to_string(getpid()) + ")"; }

// snprintf cuts a path that does not fit sun_path and still ends it with a NUL.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// The sysop's end, as `langdoor --watch` speaks it, with the door's bytes kept as text.
class Watcher {
public:
    ~Watcher() { close(); }

    // Connects once the door listens, within the deadline.
    bool connect(const std::string& path, int milliseconds = 10000) {
        // The watcher thread starts before the door has made its socket, so early attempts fail
        // and are repeated, each on a new descriptor. On success fd stays open. Call this only on
        // a Watcher that holds no connection, as fd is overwritten.
        auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        sockaddr_un address = addressOf(path);
        while (Clock::now() < deadline) {
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            ::close(fd);
            fd = -1;
            std::this_thread::yield();
        }
        return false;
    }
    // The door may already have closed its end. MSG_NOSIGNAL turns that into a failed send and a
    // false result; a SIGPIPE would end the whole test process.
    bool send(const std::string& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The door's one-line answer; "" when none came.
    std::string answer() {
        std::string line;
        char ch = 0;
        // One byte at a time, so that nothing after the newline is taken: screen output may follow
        // the answer directly and belongs to receive(). A line broken off by a close or by the
        // time limit counts as no answer.
        while (wait() && ::recv(fd, &ch, 1, 0) == 1) {
            if (ch == '\n') return line;
            line += ch;
        }
        return "";
    }
    // Gives "+" when the door accepts, a line beginning with "-" and the reason when it refuses,
    // and "no connection" when the door was never reached. The connection stays open in either of
    // the first two cases.
    std::string attach(const std::string& path, int columns = 80, int rows = 25) {
        if (!connect(path)) return "no connection";
        send(std::string(hello) + "attach " + std::to_string(columns) + " " + std::to_string(rows) + "\n");
        return answer();
    }
    // Asks on a connection of its own and closes it, so it can be used while another Watcher is
    // attached.
    std::string status(const std::string& path) {
        if (!connect(path)) return "no connection";
        send(std::string(hello) + "status\n");
        std::string line = answer();
        close();
        return line;
    }
    // Reads until wanted has come since the last mark; false at the deadline or the end.
    bool receive(const std::string& wanted) {
        // The search covers everything kept since the mark, so a text split over several reads is
        // still found.
        while (received.find(wanted, mark) == std::string::npos) {
            if (!readSome()) return false;
        }
        // Moving past the match makes successive calls demand an order: a second wait for the
        // clear-screen sequence needs a new redraw and is not met by the first one.
        mark = received.find(wanted, mark) + wanted.size();
        return true;
    }
    // Reads and drops nothing of what still comes, until the door closes or 10 seconds pass in
    // silence. Only an end or an error on the socket sets ended, so a mere time-out gives false.
    bool closedByDoor() {
        while (readSome()) {
        }
        return ended;
    }
    // May be called again, and the destructor does so: fd is -1 after the first time.
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int fd = -1;
    std::string received;

private:
    bool wait() {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }
    bool readSome() {
        char buffer[65536];
        if (!wait()) return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended = true;
            return false;
        }
        received.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Index in received just after the last match; the bytes before it are no longer searched.
    size_t mark = 0;
    bool ended = false;
};

// A door that reads keys until 'q'; the keys are kept.
std::vector<uint8_t> keysRead;
// Keys are kept as the bytes readKey() gives, the final 'q' included. A key that comes as two
// bytes makes two entries.
void readKeysUntilQ() {
    keysRead.clear();
    for (;;) {
        uint8_t key = pc::readKey();
        keysRead.push_back(key);
        if (key == 'q') return;
    }
}

// A test thread that is the watcher: the door's end signals go to the program's thread.
std::thread watcherThread(std::function<void()> body) {
    return std::thread([body] {
        sigset_t ends;
        sigemptyset(&ends);
        sigaddset(&ends, SIGTERM);
        // A SIGTERM sent with kill(getpid()) may go to any thread of the process that does not
        // block it. Blocking it before body runs leaves the program's thread to take it.
        pthread_sigmask(SIG_BLOCK, &ends, nullptr);
        body();
    });
}

struct Captured {
    int exitCode;
    std::vector<std::string> log;
};

// Returns only when the door has ended, so the watcher's thread must be started before this call
// and joined after it. The host clock is used because the watcher lives in real time.
Captured runWatched(const std::string& path, const std::function<void()>& door) {
    ::testing::internal::CaptureStderr();
    int code = support::runProgram(door, support::Run().onHostClock().withConsole("socket:" + path));
    return Captured{code, logLines(::testing::internal::GetCapturedStderr())};
}

// The socket as the door leaves it in the directory: made, replaced or let be, with the
// reason on the sysop's screen and in the log; a local logon without one cannot wait.
struct Opening {
    const char* what;
    std::function<std::string(support::Scratch&)> prepare;  // gives the setting's path
    const char* why;                                        // nullptr: made; else the reason after "socket:PATH: "
};

// Stays open across the door's run, since closing it would turn the row into the stale-socket
// case. The test closes it and sets it back to -1, which means that no listener is held.
int heldListener = -1;  // the socket of "another door", kept while the test runs

const Opening openings[] = {
    {"a fresh name", [](support::Scratch& s) { return s.path("node1.sock"); }, nullptr},
    {"a stale socket",
     [](support::Scratch& s) {
         std::string path = s.path("node1.sock");
         sockaddr_un address = addressOf(path);
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);  // as a killed door leaves it: the name, nobody listening
         return path;
     },
     nullptr},
    {"another door's socket",
     [](support::Scratch& s) {
         std::string path = s.path("node1.sock");
         sockaddr_un address = addressOf(path);
         heldListener = socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(bind(heldListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         EXPECT_EQ(listen(heldListener, 4), 0);
         return path;
     },
     "another door listens there"},
    {"a file of another kind", [](support::Scratch& s) { return s.write("node1.sock", "keep me"); },
     "a file that is no socket is there"},
    {"a missing directory", [](support::Scratch& s) { return s.path("no/such/node1.sock"); }, "no such directory"},
    {"a name too long", [](support::Scratch& s) { return s.path(std::string(120, 'n')); },
     "the name is longer than the 107 bytes a socket's name may have"},
    {"no name", [](support::Scratch&) { return std::string(); }, "no path given"},
};

// What the door's program saw while it ran. It has to be noted from inside, because the socket is
// gone by the time runProgram returns.
struct Seen {
    std::string row1;
    bool socketThere = false;
    mode_t mode = 0;
};
Seen seen;
std::string openedPath;
bool openingFails = false;

void lookAtTheSocketThenReadALine() {
    seen = Seen{};
    seen.row1 = support::screenRow(1);
    struct stat there = {};
    if (lstat(openedPath.c_str(), &there) == 0) {
        seen.socketThere = S_ISSOCK(there.st_mode);
        seen.mode = there.st_mode & 07777;
    }
    if (openingFails) {
        Text name;
        pc::readLine(name);  // no keyboard will ever come: 161
    }
}

// As the door starts: the machine's start-up lines stay on the screen.
Captured runOpening(const std::string& path) {
    // Goes through the environment and pc::runProgram, not support::runProgram, so that the
    // setting is read as at a real start.
    setenv("LANGDOOR_CONSOLE", ("socket:" + path).c_str(), 1);
    char name[] = "langdoor";
    char* argv[] = {name, nullptr};
    support::powerOn();
    ::testing::internal::CaptureStderr();
    int code = pc::runProgram(1, argv, lookAtTheSocketThenReadALine);
    // Put back so that later tests do not try to open this row's socket.
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return Captured{code, logLines(::testing::internal::GetCapturedStderr())};
}

TEST(WatchSocket, IsMadeForTheDoorAloneAndRemovedAtItsEnd) {
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.what);
        support::Scratch scratch;
        openedPath = o.prepare(scratch);
        openingFails = o.why != nullptr;
        struct stat before = {};
        bool existed = lstat(openedPath.c_str(), &before) == 0;
        Captured run = runOpening(openedPath);
        struct stat after = {};
        bool remains = lstat(openedPath.c_str(), &after) == 0;
        if (o.why == nullptr) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(seen.socketThere);
            EXPECT_EQ(seen.mode, 0600u);
            EXPECT_FALSE(remains) << "the socket outlived the door";
            std::string replaced = "Console: socket:" + openedPath + " was left by a door that ended; it is replaced";
            EXPECT_EQ(seen.row1, existed ? replaced.substr(0, 80) : "");
            EXPECT_EQ(run.log, existed ? std::vector<std::string>{"node ?: " + replaced} : std::vector<std::string>{});
        } else {
            std::string message =
                "Console: LANGDOOR_CONSOLE=socket:" + openedPath + ": " + o.why + "; nobody can watch this door";
            EXPECT_EQ(run.exitCode, 161) << "a local logon has no keyboard to wait for";
            std::string row = message.substr(0, 80);
            EXPECT_EQ(seen.row1, row.erase(row.find_last_not_of(' ') + 1));
            ASSERT_FALSE(run.log.empty());
            EXPECT_EQ(run.log.front(), "node ?: " + message);
            EXPECT_EQ(remains, existed);
            if (existed) {
                EXPECT_EQ(after.st_ino, before.st_ino) << "what was there is left as it was";
            }
        }
        if (heldListener >= 0) {
            Watcher probe;
            EXPECT_TRUE(probe.connect(openedPath, 1000)) << "the other door's socket still takes connections";
            close(heldListener);
            heldListener = -1;
        }
        if (std::string(o.what) == "a file of another kind") {
            EXPECT_EQ(scratch.read("node1.sock"), "keep me");
        }
    }
}

std::string socketIn(const support::Scratch& scratch) { return scratch.path("node.sock"); }

// The door has let its watcher go: its status names none.
bool unwatched(const std::string& path) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // The fields of a status line are separated by tabs and the watcher comes last, so a line
        // ending in a tab names nobody. Neither an empty answer nor "no connection" passes for
        // that.
        std::string status = Watcher().status(path);
        if (!status.empty() && status.back() == '\t') return true;
    }
    return false;
}

void showTextThenReadKeys() {
    pc::gotoXY(5, 3);
    pc::writeCString("HELLO WATCHER");
    readKeysUntilQ();
}

TEST(WatchSocket, AWatcherSeesTheWholeScreenAndTypesOnTheKeyboard) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    std::atomic<bool> redrawn{false};
    std::string answer;
    std::thread sysop = watcherThread([&] {
        Watcher w;
        answer = w.attach(path, 100, 30);
        if (answer != "+") return;
        // Waiting for the text proves that the first screen has fully come. The mark now lies
        // behind it, so the waits after the size command can be met only by a second drawing.
        if (!w.receive("\x1b[2J") || !w.receive("HELLO WATCHER")) return;
        // x and F7, then a size command split across two writes: the screen again.
        w.send("x\x1b[18~\xff");
        // The length is given because the bytes contain NULs: 'Z', then 00h 78h (120) and 00h 1Eh
        // (30). The FFh that begins the command went out with the write before.
        w.send(std::string("Z\0\x78\0\x1e", 5));
        redrawn = w.receive("\x1b[2J") && w.receive("HELLO WATCHER");
        // Sent last, as 'q' ends the door and with it any chance of a redraw.
        w.send("q");
        w.closedByDoor();
    });
    Captured run = runWatched(path, showTextThenReadKeys);
    sysop.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(answer, "+");
    // F7 arrives as two bytes, 0 and then 65. Nothing of the size command may show up among the
    // keys.
    EXPECT_EQ(keysRead, (std::vector<uint8_t>{'x', 0, 65, 'q'}));
    EXPECT_TRUE(redrawn) << "a size command draws the whole screen again";
    EXPECT_TRUE(hasLine(run.log, "node ?: Console: watcher " + ownWatcher() + " attached"));
}

TEST(WatchSocket, AKeySequenceAWatcherLeftUnfinishedIsNotTheNextOnes) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    std::thread sysop = watcherThread([&] {
        Watcher gone, next;
        if (gone.attach(path) != "+") return;
        gone.send("\x1b[1");  // the first half of F7, then gone
        gone.close();
        // The door must have dropped the first watcher before the second attaches; otherwise this
        // would not test what is left over between the two. "8~" would complete the F7 sequence if
        // the first half were still remembered.
        if (unwatched(path) && next.attach(path) == "+") next.send("8~q");
        next.closedByDoor();
    });
    Captured run = runWatched(path, readKeysUntilQ);
    sysop.join();
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GE(keysRead.size(), 3u);
    // Only the end is compared, since the bytes of the unfinished sequence may come through as
    // keys of their own before it.
    EXPECT_EQ(std::vector<uint8_t>(keysRead.end() - 3, keysRead.end()), (std::vector<uint8_t>{'8', '~', 'q'}));
    for (size_t i = 0; i + 1 < keysRead.size(); ++i)
        EXPECT_FALSE(keysRead[i] == 0 && keysRead[i + 1] == 65) << "two watchers' halves made an F7";
}

void tellStatusThenReadKeys() {
    // The name contains a tab, the character that separates the status fields. Sent as it is, it
    // would shift every field after it.
    pc::setNodeStatus(3, makeText("ANN \x09LOG"), 12, 48, false);
    readKeysUntilQ();
}

TEST(WatchSocket, OneWatcherAtATimeAndTheStatusOfTheNode) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    std::string statusAlone, statusWatched, second, garbage, silent;
    std::thread sysop = watcherThread([&] {
        Watcher probe, first, other, stranger;
        if (!probe.connect(path)) return;
        statusAlone = Watcher().status(path);
        if (first.attach(path) != "+") return;
        second = other.attach(path);
        statusWatched = Watcher().status(path);
        if (stranger.connect(path)) {
            stranger.send("GET / HTTP/1.0\r\n");
            garbage = stranger.answer();
        }
        first.send("q");
        first.closedByDoor();
    });
    Captured run = runWatched(path, tellStatusThenReadKeys);
    sysop.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(statusAlone, "=3\tANN \xE2\x97\x8BLOG\t12\t48\tonline\t") << "a tab in the name shows as its picture";
    EXPECT_EQ(statusWatched, "=3\tANN \xE2\x97\x8BLOG\t12\t48\tonline\t" + ownWatcher());
    EXPECT_EQ(second, "-this door is already watched by " + ownWatcher() + "; one watcher at a time");
    EXPECT_EQ(garbage, "-that is no watcher's greeting");
    EXPECT_TRUE(
        hasLine(run.log, "node ?: Console: watcher " + ownWatcher() + " refused: " + ownWatcher() + " watches"));
    // The second refusal, within a second of the first, is counted and told at the end
    // (logged as itself where the machine was slow enough to let a second pass).
    EXPECT_TRUE(hasLine(run.log, "node ?: Console: a connection sent no watcher's greeting; closed") ||
                hasLine(run.log, "node ?: Console: 1 more connection refused since the last such line"));
}

// A client of the door's own user that sends nothing but garbage, as fast as the door
// answers it: one log line a second at most, and every refusal counted in them.
TEST(WatchSocket, RefusedConnectionsAreLoggedOnceASecondWithACount) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    constexpr int flood = 300;
    int refused = 0;
    Clock::time_point began, ended;
    std::thread sysop = watcherThread([&] {
        Watcher probe;
        if (!probe.connect(path)) return;
        began = Clock::now();
        for (int i = 0; i < flood; ++i) {
            Watcher stranger;
            if (stranger.connect(path) && stranger.send("GET / HTTP/1.0\r\n") &&
                stranger.answer() == "-that is no watcher's greeting")
                ++refused;
        }
        ended = Clock::now();
        Watcher sysopItself;
        if (sysopItself.attach(path) == "+") {
            sysopItself.send("q");
            sysopItself.closedByDoor();
        }
    });
    Captured run = runWatched(path, readKeysUntilQ);
    sysop.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(refused, flood);
    const std::string refusal = "node ?: Console: a connection sent no watcher's greeting; closed";
    const std::regex counted(
        "node \\?: Console: (?:a connection sent no watcher's greeting; closed \\(and )?([0-9]+) more "
        "(?:connections? )?refused since the last such line\\)?");
    size_t lines = 0;
    long told = 0;
    for (const std::string& line : run.log) {
        std::smatch m;
        if (line == refusal) {
            ++lines;
            ++told;
        } else if (std::regex_match(line, m, counted)) {
            ++lines;
            told += std::stol(m[1]) + (line.rfind(refusal, 0) == 0 ? 1 : 0);
        }
    }
    EXPECT_EQ(told, flood) << "every refusal counted";
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ended - began).count();
    EXPECT_LE(lines, static_cast<size_t>(seconds) + 2) << lines << " lines in " << seconds << " s";
}

// Busy output, so that a watcher that reads nothing fills its socket and stalls.
void drawWholeScreen(int frame) {
    pc::clearWindow();
    // Each frame fills 1920 cells with one letter, and the next frame uses another, so the whole
    // area changes every time: frame 0 is all A, frame 25 all Z, frame 26 A again.
    for (int cell = 0; cell < 80 * 24; ++cell) pc::writeChar(static_cast<uint8_t>('A' + frame % 26));
    (void)pc::keyPressed();
}
// Set by the watcher's thread while the door's thread tests it, hence atomic.
std::atomic<bool> stopDrawing{false};
void drawUntilStopped() {
    for (int frame = 0; !stopDrawing; ++frame) drawWholeScreen(frame);
}

TEST(WatchSocket, AWatcherThatStopsReadingOrVanishesIsLetGoAndTheNextAttaches) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    // Must be set before the door runs. The limit outlives the run, so it is put back below for
    // the tests that follow.
    pc::sysopterm::setStallLimit(200);
    stopDrawing = false;
    bool stalledLetGo = false, vanishedLetGo = false, lastAttached = false;
    std::thread sysop = watcherThread([&] {
        Watcher stalled, vanishing, quick, last;
        // After the answer stalled reads nothing more, but its socket stays open until the thread
        // ends. Being let go is therefore the door's own decision and not the result of a hang-up.
        if (stalled.attach(path) == "+") stalledLetGo = unwatched(path);
        // Waiting for drawn text makes sure that output is under way to this watcher when it
        // disappears.
        if (vanishing.attach(path) == "+" && vanishing.receive("AAAA")) {
            vanishing.close();  // as a watcher killed outright
            vanishedLetGo = unwatched(path);
        }
        // Gone and the next one there at once, before the door has looked: not refused.
        if (quick.attach(path) == "+" && quick.receive("\x1b[2J")) quick.close();
        lastAttached = last.attach(path) == "+" && last.receive("\x1b[2J");
        // Reached whatever happened above, as no step returns early; without it the door would
        // draw for ever and the join would never come.
        stopDrawing = true;
    });
    Captured run = runWatched(path, drawUntilStopped);
    sysop.join();
    pc::sysopterm::setStallLimit(10000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(stalledLetGo);
    EXPECT_TRUE(vanishedLetGo);
    EXPECT_TRUE(lastAttached);
    EXPECT_TRUE(hasLine(run.log, "node ?: Console: watcher " + ownWatcher() + " took nothing for 200 ms; let go"))
        << ::testing::PrintToString(run.log);
    EXPECT_TRUE(hasLine(run.log, "node ?: Console: watcher " + ownWatcher() + " detached"));
}

// Busy output until a frame waits for the watcher (the stall timer runs), then the end.
std::atomic<bool> nobodyAttached{false};
void drawUntilAFrameWaits() {
    for (int frame = 0; pc::timers::deadline(pc::sysopterm::stallTimer()) == pc::timers::never && !nobodyAttached;
         ++frame) {
        drawWholeScreen(frame);
        pc::machine::flushConsole();  // every frame on its way, not one a second
    }
}

TEST(WatchSocket, AtTheEndAWatcherThatStopsReadingHoldsTheDoorOneSecondAtMost) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    nobodyAttached = false;
    // Declared outside the thread so that its socket stays open after the thread has finished and
    // through the end of the door.
    Watcher paused;  // attached, then reads nothing while the door runs
    std::thread sysop = watcherThread([&] { nobodyAttached = paused.attach(path) != "+"; });
    Captured run = runWatched(path, drawUntilAFrameWaits);
    sysop.join();
    ASSERT_FALSE(nobodyAttached);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(hasLine(run.log, "node ?: Console: watcher " + ownWatcher() + " took nothing for 1 s; let go"))
        << ::testing::PrintToString(run.log);
    // What the door managed to send still lies in the socket; closedByDoor() reads past it to
    // reach the close.
    EXPECT_TRUE(paused.closedByDoor()) << "the watcher's socket is closed at the end";
}

std::atomic<bool> silentClosed{false};
int32_t silentSeconds = 0;
void waitForTheSilentOneToGo() {
    // Time is taken from the door's clock, the one on which the limit for a greeting is measured.
    pc::TimeOfDay start = pc::getTime();
    while (!silentClosed) (void)pc::keyPressed();
    silentSeconds = support::secondsSince(start);
}

TEST(WatchSocket, AConnectionThatSaysNothingIsClosedAfterFiveSeconds) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    silentClosed = false;
    std::thread sysop = watcherThread([&] {
        Watcher silent;
        if (silent.connect(path)) silentClosed = silent.closedByDoor();
        // Set even when the connection failed or was not closed in time, or the door's loop would
        // never end. Such a failure then shows in the log line checked below.
        silentClosed = true;
    });
    ::testing::internal::CaptureStderr();
    // Unlike runWatched(), this does not ask for the host clock, so the five seconds pass in the
    // door's virtual time.
    int code = support::runProgram(waitForTheSilentOneToGo, support::Run().withConsole("socket:" + path));
    std::vector<std::string> log = logLines(::testing::internal::GetCapturedStderr());
    sysop.join();
    EXPECT_EQ(code, 0);
    EXPECT_GE(silentSeconds, 5) << "on the virtual clock";
    EXPECT_TRUE(hasLine(log, "node ?: Console: a connection sent no greeting in 5 s; closed"));
}

Text nameTyped;
void localLogonName() { pc::readLine(nameTyped); }

TEST(WatchSocket, ALocalLogonWaitsForAWatchersKeys) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    nameTyped = Text{};
    std::thread sysop = watcherThread([&] {
        Watcher w;
        if (w.attach(path) == "+" && w.receive("\x1b[2J")) w.send("Ann\r");
        w.closedByDoor();
    });
    Captured run = runWatched(path, localLogonName);
    sysop.join();
    EXPECT_EQ(run.exitCode, 0) << "no device read fault while a watcher may come";
    EXPECT_EQ(support::stringFrom(nameTyped), "Ann");
}

// The shell of Alt+D, as the sysop keys run it.
std::string shellPath;
// Tells whether execProgram came back. Atomic, and reset at the start of each run because one test
// runs the shell twice.
std::atomic<bool> afterShell{false};
void runTheShell() {
    afterShell = false;
    pc::swapVectors();
    pc::execProgram(makeText(shellPath.c_str()), Text{});
    // Set before the vectors are swapped back: if the door ends in that call, nothing after it
    // runs, and the flag must already be there.
    afterShell = true;
    pc::swapVectors();  // a boundary: an end asked for meanwhile ends the door here
}

void runTheShellThenReadKeys() {
    runTheShell();
    pc::gotoXY(1, 5);
    pc::writeCString("BACK-FROM-THE-SHELL");
    readKeysUntilQ();
}

TEST(WatchSocket, TheShellRunsOnATerminalOfItsOwnThatTheWatcherIsShown) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    // The script prints the name of its terminal, then opens /dev/tty, which works only for a
    // process with a controlling terminal. The line it reads is echoed with "read: " in front, to
    // tell it from the terminal's own echo of the typing.
    shellPath = scratch.write("shell.sh",
                              "#!/bin/sh\n"
                              "echo \"on $(tty)\"\n"
                              ": </dev/tty && echo 'its controlling terminal'\n"
                              "read line\n"
                              "echo \"read: $line\"\n");
    chmod(shellPath.c_str(), 0700);
    bool shown = false, typed = false, back = false;
    std::thread sysop = watcherThread([&] {
        Watcher w;
        if (w.attach(path) != "+") return;
        shown = w.receive("on /dev/pts/") && w.receive("its controlling terminal");
        // The sysop's Enter is a CR; the terminal turns it into the newline that the script's read
        // waits for.
        w.send("hello\r");
        typed = w.receive("read: hello");
        // The order matters: first the screen is cleared for a full redraw, then comes the text
        // the door wrote after the shell.
        back = w.receive("\x1b[2J") && w.receive("BACK-FROM-THE-SHELL");
        w.send("q");
        w.closedByDoor();
    });
    // The shell starts once a watcher is there, so that nothing it shows is missed.
    Captured run = runWatched(path, [&] {
        while (pc::consoleIsHeadless()) (void)pc::keyPressed();
        runTheShellThenReadKeys();
    });
    sysop.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(back) << "the door's screen is drawn again after the shell";
}

TEST(WatchSocket, AShellNobodyWatchesRunsToItsEndAndAnEndRequestHangsItUp) {
    support::Scratch scratch;
    std::string path = socketIn(scratch);
    // Far more output than a terminal holds: nobody reads it, and the shell goes on.
    shellPath = scratch.write("shell.sh", "#!/bin/sh\nhead -c 1000000 /dev/zero | tr '\\0' x\necho done > " +
                                              scratch.path("finished") + "\n");
    chmod(shellPath.c_str(), 0700);
    // The script writes a million bytes before it makes its file. If the door did not take them
    // from the terminal, the script would block there and the file would never appear.
    Captured unwatched = runWatched(path, runTheShell);
    EXPECT_EQ(unwatched.exitCode, 0);
    EXPECT_TRUE(afterShell);
    EXPECT_EQ(scratch.read("finished"), "done\n");

    // A shell that waits for a line nobody types: the BBS ends the door, the shell's
    // terminal hangs up, and the door ends.
    shellPath = scratch.write("shell.sh", "#!/bin/sh\necho > " + scratch.path("started") + "\nread line\n");
    std::thread bbs = watcherThread([&] {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!scratch.exists("started") && Clock::now() < deadline) std::this_thread::yield();
        // Sent once the file shows that the script is running, or after 20 seconds in any case, so
        // that the run ends and the check on "started" reports the failure.
        kill(getpid(), SIGTERM);
    });
    Captured ended = runWatched(path, runTheShell);
    bbs.join();
    EXPECT_TRUE(scratch.exists("started"));
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_TRUE(afterShell) << "the door waited for the shell to end";
}

}  // namespace
