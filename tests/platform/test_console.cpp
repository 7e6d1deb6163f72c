// The local console: what writes do to video memory, the window and the cursor; keys;
// the screen segment of mode 7; and the console on a real terminal (a pseudo-terminal).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/sysop_terminal.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "host/timers.h"
#include "support/machine.h"
#include "support/power_on.h"

namespace {

uint8_t* colorCells() { return pc::videoMemory(pc::colorSegment); }
uint8_t charAt(int x, int y) { return colorCells()[((y - 1) * 80 + x - 1) * 2]; }
uint8_t attrAt(int x, int y) { return colorCells()[((y - 1) * 80 + x - 1) * 2 + 1]; }

std::string rowText(int y, int first, int last) {
    std::string s;
    for (int x = first; x <= last; ++x) s += static_cast<char>(charAt(x, y));
    return s;
}

void write(const char* s) { pc::writeCString(s); }

// A 10 x 3 window at columns 11-20, rows 5-7, inside a screen of dots, so that a
// write that leaves the window shows.
class SmallWindow : public ::testing::Test {
protected:
    void SetUp() override {
        pc::setWindow(1, 1, 80, 25);
        pc::currentAttr = 0x07;
        std::memset(colorCells(), '.', pc::videoBytes);
        pc::setWindow(11, 5, 20, 7);
        pc::currentAttr = 0x1E;
        pc::clearWindow();
    }
    void TearDown() override { pc::setWindow(1, 1, 80, 25); }
    void expectCursor(int x, int y) {
        EXPECT_EQ(pc::whereX(), x);
        EXPECT_EQ(pc::whereY(), y);
    }
};

TEST_F(SmallWindow, ClearFillsOnlyTheWindowInCurrentAttr) {
    EXPECT_EQ(rowText(5, 10, 21), ".          .");
    EXPECT_EQ(rowText(5, 11, 20), "          ");
    EXPECT_EQ(attrAt(11, 5), 0x1E);
    EXPECT_EQ(rowText(4, 11, 20), "..........");
    EXPECT_EQ(rowText(8, 11, 20), "..........");
    expectCursor(1, 1);
}

TEST_F(SmallWindow, TextWrapsAtTheRightEdge) {
    write("0123456789AB");
    EXPECT_EQ(rowText(5, 11, 20), "0123456789");
    EXPECT_EQ(rowText(6, 11, 13), "AB ");
    EXPECT_EQ(charAt(21, 5), '.');
    expectCursor(3, 2);
}

TEST_F(SmallWindow, LineFeedAtTheBottomScrollsOnlyTheWindowWithTheNewLineInCurrentAttr) {
    write("one\r\ntwo\r\nthree");
    pc::currentAttr = 0x4F;
    write("\n");
    EXPECT_EQ(rowText(5, 11, 20), "two       ");
    EXPECT_EQ(rowText(6, 11, 20), "three     ");
    EXPECT_EQ(rowText(7, 11, 20), "          ");
    EXPECT_EQ(attrAt(11, 7), 0x4F);
    EXPECT_EQ(attrAt(20, 7), 0x4F);
    EXPECT_EQ(attrAt(11, 6), 0x1E);  // moved lines keep their own attributes
    EXPECT_EQ(rowText(4, 10, 21), "............");
    EXPECT_EQ(rowText(8, 10, 21), "............");
    EXPECT_EQ(charAt(10, 5), '.');
    expectCursor(6, 3);  // LF keeps the column
}

TEST_F(SmallWindow, WritingTheLastCellOfTheWindowScrollsAtOnce) {
    write("\n\n0123456789");
    EXPECT_EQ(rowText(6, 11, 20), "0123456789");
    EXPECT_EQ(rowText(7, 11, 20), "          ");
    expectCursor(1, 3);
}

TEST_F(SmallWindow, ControlBytes) {
    uint32_t bells = pc::bellCount();
    write("abc\b\bX");  // BS moves left without erasing
    EXPECT_EQ(rowText(5, 11, 13), "aXc");
    expectCursor(3, 1);
    write("\r\b\b");  // CR to column 1; BS does not go past it
    expectCursor(1, 1);
    write("\a\a");
    EXPECT_EQ(pc::bellCount(), bells + 2);
    expectCursor(1, 1);
    EXPECT_EQ(rowText(5, 11, 13), "aXc");
    const uint8_t glyphs[] = {0x1B, 0x00, 0x0C, 0x09, 0xFF};  // shown, not acted on
    for (uint8_t g : glyphs) pc::writeChar(g);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(charAt(11 + i, 5), glyphs[i]);
    expectCursor(6, 1);
}

TEST_F(SmallWindow, MovesOutsideTheWindowAreIgnored) {
    pc::gotoXY(4, 2);
    expectCursor(4, 2);
    const uint8_t outside[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {255, 255}};
    for (const auto& p : outside) {
        pc::gotoXY(p[0], p[1]);
        expectCursor(4, 2);
    }
    pc::gotoXY(10, 3);
    expectCursor(10, 3);
}

TEST_F(SmallWindow, ClearToEndOfLineStopsAtTheWindowEdgeAndKeepsTheCursor) {
    write("0123456789");
    write("0123456789");
    pc::gotoXY(5, 1);
    pc::currentAttr = 0x70;
    pc::clearToEndOfLine();
    EXPECT_EQ(rowText(5, 11, 21), "0123      .");
    EXPECT_EQ(attrAt(15, 5), 0x70);
    expectCursor(5, 1);
    pc::gotoXY(10, 2);  // the last column: that one cell
    pc::clearToEndOfLine();
    EXPECT_EQ(rowText(6, 11, 21), "012345678 .");
    expectCursor(10, 2);
}

TEST_F(SmallWindow, AWindowThatDoesNotFitIsIgnored) {
    pc::gotoXY(3, 2);
    const uint8_t bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25},  {1, 1, 81, 25},
                              {1, 1, 80, 26}, {30, 1, 29, 25}, {1, 9, 80, 8}};
    for (const auto& w : bad) {
        pc::setWindow(w[0], w[1], w[2], w[3]);
        expectCursor(3, 2);
    }
    pc::setWindow(1, 24, 80, 25);  // a window that fits takes the cursor to its top left
    expectCursor(1, 1);
    write("x");
    EXPECT_EQ(charAt(1, 24), 'x');
}

// Keys from the scripted keyboard: extended keys read as 0 and then their scan code.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        while (pc::keyPressed()) (void)pc::readKey();
        pc::setWindow(1, 1, 80, 25);
        pc::currentAttr = 0x07;
        pc::clearWindow();
    }
    static void push(const std::string& keys) {
        pc::pushKeys(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<uint16_t>(keys.size()));
    }
};

TEST_F(Keyboard, ExtendedKeysReadAsZeroThenTheScanCode) {
    EXPECT_FALSE(pc::keyPressed());
    push(
        std::string("a\0\x44"
                    "b",
                    4));
    EXPECT_TRUE(pc::keyPressed());
    EXPECT_EQ(pc::readKey(), 'a');
    EXPECT_EQ(pc::readKey(), 0);
    EXPECT_TRUE(pc::keyPressed());  // the scan code is still to come
    EXPECT_EQ(pc::readKey(), 0x44);
    EXPECT_EQ(pc::readKey(), 'b');
    EXPECT_FALSE(pc::keyPressed());
}

TEST_F(Keyboard, ReadLineEchoesEditsAndIgnoresExtendedKeys) {
    pc::gotoXY(1, 25);
    write("> ");
    push(
        std::string("ab\bc\0\x48"
                    "d\b\b\b\bxy\rnext",
                    18));
    Text line;
    pc::readLine(line);
    EXPECT_TRUE(textEquals(line, "xy"));
    // The line wrote at the bottom row, so Enter's line feed scrolled it up a row.
    EXPECT_EQ(rowText(24, 1, 6), "> xy  ");
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 25);
    EXPECT_EQ(pc::readKey(), 'n');  // keys after Enter stay for the next read
    while (pc::keyPressed()) (void)pc::readKey();
}

TEST_F(Keyboard, ReadLineKeepsAtMost255Characters) {
    push(std::string(300, 'k') + "\r");
    Text line;
    pc::readLine(line);
    EXPECT_EQ(line.length, 255);
}

// Mode 7: the screen is the monochrome adapter's memory; the colour memory is left alone.
uint8_t modeSeen = 0;
uint16_t shapeSeen = 0;

void writeOnMonochrome() {
    modeSeen = pc::videoModeAtStart();
    shapeSeen = pc::cursorShape();
    pc::currentAttr = 0x0F;
    pc::clearWindow();
    pc::writeCString("mono");
}

TEST(MonochromeScreen, WritesGoToSegmentB000) {
    pc::videoMemory(pc::colorSegment)[0] = 'c';
    setenv("LANGDOOR_VIDEO", "mono", 1);
    EXPECT_EQ(support::runProgram(writeOnMonochrome), 0);
    unsetenv("LANGDOOR_VIDEO");
    EXPECT_EQ(modeSeen, 7);
    EXPECT_EQ(shapeSeen, 0x0B0C);
    const uint8_t* mono = pc::videoMemory(pc::monoSegment);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mono), 8), "m\x0Fo\x0Fn\x0Fo\x0F");
    EXPECT_EQ(mono[3999], 0x0F);
    EXPECT_EQ(pc::videoMemory(pc::colorSegment)[0], 'c');
    EXPECT_EQ(pc::videoMemory(0xA000), nullptr);

    EXPECT_EQ(support::runProgram(writeOnMonochrome), 0);  // colour again without the setting
    EXPECT_EQ(modeSeen, 3);
    EXPECT_EQ(shapeSeen, 0x0607);
    EXPECT_EQ(pc::videoMemory(pc::colorSegment)[0], 'm');
}

// Headless, no key ever comes: a key read sleeps, a second at a time as the clock
// goes, until an end signal ends the program. On the virtual clock nothing blocks, so
// the count of waits and the time they took show that no wait was cut short.
// How many waits pass before the signal is the host's scheduling; what is checked is
// not: a wait is counted and its second added with no boundary between, and the
// signal is taken only at a boundary, so wherever it lands the run has waited whole
// seconds, at least the three the signaller waits for.
struct KeyWait {
    uint32_t waitsBefore = 0, waits = 0;
    uint64_t startedAt = 0, elapsed = 0;
    bool returned = false;
};
KeyWait keyWait;
std::atomic<bool> keyWaitStarted{false};

TEST(HeadlessConsole, KeyReadSleepsUntilAnEndSignal) {
    keyWait = KeyWait{};
    keyWaitStarted = false;
    std::atomic<bool> done{false};
    // A signal that comes after the run (it ended some other way) must not end the test
    // program: outside the run SIGTERM is ignored.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
    std::thread signaller([&done] {
        // Once the program is in its key wait (it has waited a few times), the BBS ends
        // it. Past the deadline it is ended all the same: the checks then tell what
        // went wrong, where a key read left waiting would hold the test to its time-out.
        auto waitsNow = [] {
            return std::atomic_ref<uint32_t>(pc::machine::idleWaits).load(std::memory_order_relaxed);
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && !keyWaitStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        const uint32_t first = waitsNow();
        while (!done && waitsNow() < first + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!done) kill(getpid(), SIGTERM);
    });
    int code = support::runProgram([] {
        keyWait.waitsBefore = pc::machine::idleWaitCount();
        keyWait.startedAt = pc::timers::now();
        keyWaitStarted = true;
        pc::setEndHandler([] {
            keyWait.waits = pc::machine::idleWaitCount() - keyWait.waitsBefore;
            keyWait.elapsed = pc::timers::now() - keyWait.startedAt;
        });
        (void)pc::readKey();
        keyWait.returned = true;
    });
    done = true;
    signaller.join();
    ASSERT_EQ(sigaction(SIGTERM, &before, nullptr), 0);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(keyWait.returned) << "a key came from nowhere";
    EXPECT_GE(keyWait.waits, 3u);
    // The run starts at 10:00:00.00: each wait ends at the next whole second.
    EXPECT_EQ(keyWait.elapsed, uint64_t{keyWait.waits} * pc::timers::millisecond * 1000);
}

// The console on a pseudo-terminal: raw while the program runs, keys decoded from its
// bytes, the screen drawn onto it, its own modes back at the end.
class PseudoTerminal : public ::testing::Test {
protected:
    int master = -1;
    std::string slaveName;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::string received;
    bool readerDone = false;
    std::string drawn;
    std::string endMark = "\x1b[24;1H\x1b[?25h";  // where the end of a run leaves the cursor

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slaveName = ptsname(master);
        setenv("LANGDOOR_CONSOLE", slaveName.c_str(), 1);
        pc::useHostClock();
        // The cursor where a new process finds it, not where an earlier run left it.
        support::powerOn();
        // Keep the terminal's output flowing so that drawing never waits.
        reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (readerDone) return;
                    continue;
                }
                ssize_t n = read(master, buffer, sizeof buffer);
                std::lock_guard<std::mutex> guard(lock);
                if (n <= 0 || readerDone) return;
                received.append(buffer, static_cast<size_t>(n));
                arrived.notify_all();
            }
        });
    }
    void TearDown() override {
        stopReading();
        close(master);
        setenv("LANGDOOR_CONSOLE", "none", 1);
        pc::useHostClock();
    }
    // What the terminal was sent, once the end of the run (the cursor put on row 24, or
    // endMark) has come through.
    void stopReading() {
        if (!reader.joinable()) return;
        {
            std::unique_lock<std::mutex> guard(lock);
            bool ended = arrived.wait_for(guard, std::chrono::seconds(10),
                                          [this] { return received.find(endMark) != std::string::npos; });
            EXPECT_TRUE(ended) << "the end of the run never reached the terminal";
            readerDone = true;
            drawn = received;
        }
        reader.join();
    }
    int run(void (*body)()) {
        char name[] = "langdoor";
        char* argv[] = {name, nullptr};
        return pc::runProgram(1, argv, body);
    }
    termios slaveModes() {
        termios t{};
        int fd = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(fd, &t);
        close(fd);
        return t;
    }
};

uint8_t keysRead[8];
uint64_t escapeWait = 0;
termios modesWhileRunning;
const char* slavePath = nullptr;
int masterSide = -1;

void readFourKeys() {
    int fd = open(slavePath, O_RDWR | O_NOCTTY);
    tcgetattr(fd, &modesWhileRunning);
    close(fd);
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x1E;
    pc::clearWindow();
    pc::writeCString("\xCD\xFE");
    // Typed once the terminal is raw: F9, x, and a lone ESC the pause makes the Esc key.
    const char typed[] = "\x1b[20~x\x1b";
    if (::write(masterSide, typed, sizeof typed - 1) != static_cast<ssize_t>(sizeof typed - 1)) std::abort();
    // All of it waits on the terminal before the first key is read, so one read takes it.
    int slave = open(slavePath, O_RDWR | O_NOCTTY);
    int waiting = 0;
    for (int look = 0; look < 10000 && waiting < static_cast<int>(sizeof typed - 1); ++look) {
        pollfd p{slave, POLLIN, 0};
        (void)poll(&p, 1, 1);
        ioctl(slave, FIONREAD, &waiting);
    }
    close(slave);
    // On the virtual clock the pause is the only wake-up before the next second.
    pc::useVirtualClock({12, 0, 0, 0});
    for (int i = 0; i < 3; ++i) keysRead[i] = pc::readKey();
    uint64_t before = pc::timers::now();
    keysRead[3] = pc::readKey();
    escapeWait = pc::timers::now() - before;
}

TEST_F(PseudoTerminal, KeysComeDecodedAndTheModesComeBack) {
    slavePath = slaveName.c_str();
    masterSide = master;
    EXPECT_EQ(run(readFourKeys), 0);
    EXPECT_EQ(keysRead[0], 0);
    EXPECT_EQ(keysRead[1], 67);
    EXPECT_EQ(keysRead[2], 'x');
    EXPECT_EQ(keysRead[3], 27);
    EXPECT_EQ(escapeWait, 40 * pc::timers::millisecond) << "the lone ESC waits out the key pause, no more";
    EXPECT_EQ(modesWhileRunning.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(modesWhileRunning.c_iflag & ICRNL, 0u);
    EXPECT_EQ(modesWhileRunning.c_oflag & OPOST, 0u);
    termios after = slaveModes();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    stopReading();
    // The glyphs in yellow on blue, and at the end the cursor on row 24, shown.
    EXPECT_NE(drawn.find("\x1b[0;93;44m\xE2\x95\x90\xE2\x96\xA0"), std::string::npos);
    EXPECT_NE(drawn.rfind("\x1b[24;1H\x1b[?25h"), std::string::npos);
    EXPECT_TRUE(pc::consoleIsHeadless());  // the terminal is let go at the end
}

// The end of the run puts the cursor below a line ended on row 24 (a run-time error
// report), so that the shell's next prompt writes over none of it.
void reportOnRow24() {
    pc::setWindow(1, 24, 80, 25);
    pc::clearWindow();
    pc::writeCString("Run-time error 2: file not found\r\n");
}

TEST_F(PseudoTerminal, TheEndLeavesTheCursorBelowARunTimeErrorReport) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    endMark = "\x1b[25;1H\x1b[?25h";
    EXPECT_EQ(run(reportOnRow24), 0);
    stopReading();
    EXPECT_NE(drawn.rfind(endMark), std::string::npos);
}

termios modesInChild;
void suspendAndResume() {
    pc::swapVectors();  // as around a child program
    int fd = open(slavePath, O_RDWR | O_NOCTTY);
    tcgetattr(fd, &modesInChild);
    close(fd);
    pc::swapVectors();
    int fd2 = open(slavePath, O_RDWR | O_NOCTTY);
    tcgetattr(fd2, &modesWhileRunning);
    close(fd2);
}

TEST_F(PseudoTerminal, AChildProgramGetsTheTerminalInItsOwnModes) {
    slavePath = slaveName.c_str();
    EXPECT_EQ(run(suspendAndResume), 0);
    EXPECT_NE(modesInChild.c_lflag & ICANON, 0u);
    EXPECT_EQ(modesWhileRunning.c_lflag & ICANON, 0u);
    stopReading();
    // Cleared and drawn twice: at the start and after the child.
    size_t first = drawn.find("\x1b[2J");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(drawn.find("\x1b[2J", first + 1), std::string::npos);
}

// Frames the terminal cannot take wait; the door goes on, and waits at its keyboard.
void drawsUntilTheScreenIsGivenUp() {
    for (int frame = 0; !pc::consoleIsHeadless(); ++frame) {
        pc::clearWindow();
        for (int cell = 0; cell < 80 * 24; ++cell) pc::writeChar(static_cast<uint8_t>('A' + frame % 26));
        (void)pc::keyPressed();
    }
    _exit(0);
}

void runOnStalledTerminal(const std::string& slave) {
    alarm(20);  // a write that blocks for good ends the child here
    setenv("LANGDOOR_CONSOLE", slave.c_str(), 1);
    pc::useHostClock();
    pc::sysopterm::setStallLimit(200);
    char name[] = "langdoor";
    char* argv[] = {name, nullptr};
    pc::runProgram(1, argv, drawsUntilTheScreenIsGivenUp);
}

TEST(StalledTerminal, ATerminalThatStopsReadingIsLetGoAndGetsItsModesBack) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    // Nobody reads the master: once its buffer is full the terminal takes nothing.
    EXPECT_EXIT(runOnStalledTerminal(slave), ::testing::ExitedWithCode(0), "");
    termios after{};
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    close(master);
}

}  // namespace
