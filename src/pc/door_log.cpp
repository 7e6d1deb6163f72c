#include "pc/door_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437.h"
#include "pc/door_log_machine.h"
#include "host/sysop_tty.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"

namespace pc {

namespace {
char ownName[33] = "langdoor";
bool ownNameGiven = false;
}  // namespace

void setProgramName(const char* name) {
    std::snprintf(ownName, sizeof ownName, "%s", name != nullptr ? name : "langdoor");
    ownNameGiven = name != nullptr;
}

const char* programName() { return ownName; }

bool programNamed() { return ownNameGiven; }

namespace {

constexpr uint16_t unknownNode = 0xFFFF;
constexpr size_t pieceCapacity = 1024;                    // PC bytes of one line
constexpr size_t lineCapacity = 3 * pieceCapacity + 256;  // under PIPE_BUF: a pipe takes it whole

int32_t logNode = unknownNode;
bool stderrIsConsole = false;
uint8_t pending[pieceCapacity];
size_t pendingCount = 0;
Text fileInUse;
Text unnamedFile;  // what an empty file name stands for in the report

bool sameTerminal(int a, int b) {
    struct stat first = {}, second = {};
    return ::isatty(a) && ::isatty(b) && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

void addBytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && pendingCount < pieceCapacity; ++i) pending[pendingCount++] = bytes[i];
}

// How a line reaches standard error without ever waiting for it. A pipe, FIFO or
// terminal is written through a non-blocking description of the door's own, opened
// for the line (the BBS's stays as it is, and a waiting door holds no descriptor more);
// in a pipe a line of up to PIPE_BUF bytes then goes whole or not at all. A socket is
// sent to without waiting. A regular file always takes a line. Where no description of
// its own can be had, the log is written only when poll says it takes more.
enum class LogKind : uint8_t { file, own, socket, polled };
LogKind logKind = LogKind::polled;
uint32_t droppedLines = 0;  // lines the log could not take since the last that went out
LogSink logSink = nullptr;

void chooseLogWay() {
    droppedLines = 0;
    struct stat there = {};
    logKind = LogKind::polled;
    if (::fstat(STDERR_FILENO, &there) != 0) return;
    if (S_ISREG(there.st_mode))
        logKind = LogKind::file;
    else if (S_ISSOCK(there.st_mode))
        logKind = LogKind::socket;
    else if (S_ISFIFO(there.st_mode) || S_ISCHR(there.st_mode))
        logKind = LogKind::own;
}

bool pollSaysRoom(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

// False when the log could not take the line now; what it took of one it then stopped
// taking is left as it is.
bool writeLine(const char* bytes, size_t count) {
    int fd = STDERR_FILENO;
    bool polled = logKind == LogKind::polled;
    if (logKind == LogKind::own) {
        fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            fd = STDERR_FILENO;  // no reader at all, or no /proc
            polled = true;
        }
    }
    if (polled && !pollSaysRoom(fd)) return false;
    size_t done = 0;
    bool whole = true;
    while (done < count) {
        ssize_t n = logKind == LogKind::socket ? ::send(fd, bytes + done, count - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                               : ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A log that is full, or that nobody takes, is not the door's failure.
        if (n <= 0 || (polled && static_cast<size_t>(n) < count - done && !pollSaysRoom(fd))) {
            whole = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (fd != STDERR_FILENO) ::close(fd);
    return whole;
}

bool fileError(int16_t errorNumber) {
    return (errorNumber >= 2 && errorNumber <= 5) || (errorNumber >= 100 && errorNumber <= 106);
}

}  // namespace

void setLogNode(int16_t node) { logNode = node; }

void setLogSink(LogSink sink) { logSink = sink; }

void startLogLine() { pendingCount = 0; }

void addToLogLine(const Text& piece) { addBytes(piece.bytes, piece.length); }

void addToLogLine(const char* piece) {
    for (; *piece != '\0' && pendingCount < pieceCapacity; ++piece)
        pending[pendingCount++] = static_cast<uint8_t>(*piece);
}

void finishLogLine() {
    if (stderrIsConsole) return;
    char line[lineCapacity];
    time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char stamp[24];
    size_t stampLength = ::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char node[8] = "?";
    if (logNode != unknownNode) std::snprintf(node, sizeof node, "%d", static_cast<int>(logNode));
    char head[96];  // the stamp, a name of up to 32 bytes, the pid and the node
    size_t headLength =
        static_cast<size_t>(std::snprintf(head, sizeof head, "%.*s %s[%ld] node %s: ", static_cast<int>(stampLength),
                                          stamp, programName(), static_cast<long>(::getpid()), node));
    size_t length = 0;
    // The first line through after some were dropped says so, in the same write.
    if (droppedLines > 0)
        length = static_cast<size_t>(std::snprintf(line, sizeof line, "%s%u log line%s dropped: the log took no more\n",
                                                   head, static_cast<unsigned>(droppedLines),
                                                   droppedLines == 1 ? " was" : "s were"));
    std::memcpy(line + length, head, headLength);
    length += headLength;
    for (size_t i = 0; i < pendingCount; ++i) {
        uint8_t ch = pending[i];
        if (ch == 0x07 || ch == 0x0D || ch == 0x0A) continue;
        if (ch >= 0x20 && ch < 0x7F) {
            line[length++] = static_cast<char>(ch);
        } else {
            length += cp437::encodeGlyph(ch, line + length);
        }
    }
    line[length++] = '\n';
    pendingCount = 0;
    if (logSink != nullptr) {
        logSink(line, static_cast<uint32_t>(length));
        droppedLines = 0;
        return;
    }
    if (writeLine(line, length))
        droppedLines = 0;
    else if (droppedLines < 0xFFFFFFFFu)
        ++droppedLines;
}

void writeLogLine(const Text& line) {
    startLogLine();
    addToLogLine(line);
    finishLogLine();
}

void describeUnnamedFile(const Text& description) { unnamedFile = description; }

namespace machine {

void startDoorLog() {
    logNode = unknownNode;
    pendingCount = 0;
    fileInUse = Text{};
    unnamedFile = Text{};
    chooseLogWay();
    if (wiringSwitchedOn()) {
        stderrIsConsole = host::ttyOpen() && sameTerminal(STDERR_FILENO, host::ttyInput());
        return;
    }
    // The terminal is not open yet: standard error counts as the console's when the
    // console would be the terminal of standard input, as it is by default.
    const char* console = setting("LANGDOOR_CONSOLE");
    const bool byDefault = console == nullptr || console[0] == '\0' || std::strcmp(console, "auto") == 0;
    stderrIsConsole = byDefault && sameTerminal(STDERR_FILENO, STDIN_FILENO);
}

void settleDoorLog() { stderrIsConsole = host::ttyOpen() && sameTerminal(STDERR_FILENO, host::ttyInput()); }

void noteFileInUse(const Text& dosName) { fileInUse = dosName.length > 0 ? dosName : unnamedFile; }

void logRuntimeError(const char* report, int16_t errorNumber) {
    startLogLine();
    addToLogLine(report);
    if (fileError(errorNumber) && fileInUse.length > 0) {
        addToLogLine(" (");
        addToLogLine(fileInUse);
        addToLogLine(")");
    }
    finishLogLine();
}

}  // namespace machine

}  // namespace pc
