/*
 * Gathers one report line at a time in a fixed buffer and writes it to standard error, headed by
 * local time, process id and node. A line goes through startLogLine, any number of addToLogLine
 * calls and finishLogLine; writeLogLine and logRuntimeError run that sequence themselves. Nothing
 * is written while standard error is the terminal that shows the console. startDoorLog makes that
 * choice first and settleDoorLog makes it again from the terminal actually opened. The buffer,
 * node and file name are shared static state without locking, so lines must not be built from two
 * threads.
 */
#include "platform/door_log.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/door_log_machine.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace pc {

namespace {

constexpr uint16_t unknownNode = 0xFFFF;
constexpr size_t pieceCapacity = 1024;     // PC bytes of one line
// Three output bytes for each gathered byte, and 128 for the heading and the newline: 3200 in all.
// finishLogLine does not check the bound in its loop, so it relies on encodeGlyph writing at most
// three bytes.
constexpr size_t lineCapacity = 3 * pieceCapacity + 128;

// Wider than the int16_t setLogNode takes, so the marker 65535 cannot collide with a node: even -1
// stays distinct and is printed as -1.
int32_t logNode = unknownNode;
bool stderrIsConsole = false;
uint8_t pending[pieceCapacity];
size_t pendingCount = 0;
Text fileInUse;
Text unnamedFile;  // what an empty file name stands for in the report

// Compares the device behind the descriptors, so two separate opens of one terminal match. A
// descriptor that is no terminal, -1 included, gives false.
bool sameTerminal(int a, int b) {
    struct stat first{}, second{};
    return ::isatty(a) && ::isatty(b) && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

// Bytes past pieceCapacity are dropped, so an overlong line is cut, not refused.
void addBytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && pendingCount < pieceCapacity; ++i) pending[pendingCount++] = bytes[i];
}

void writeAll(const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // A write may take only part of the line; the loop goes on from the first byte not taken.
        ssize_t n = ::write(STDERR_FILENO, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a log nobody takes is not the door's failure
        done += static_cast<size_t>(n);
    }
}

// The error numbers for which the file name helps: 5 and 100 qualify, 6 and 200 do not.
bool fileError(int16_t errorNumber) {
    return (errorNumber >= 2 && errorNumber <= 5) || (errorNumber >= 100 && errorNumber <= 106);
}

}  // namespace

void setLogNode(int16_t node) { logNode = node; }

void startLogLine() { pendingCount = 0; }

void addToLogLine(const Text& piece) { addBytes(piece.bytes, piece.length); }

void addToLogLine(const char* piece) {
    for (; *piece != '\0' && pendingCount < pieceCapacity; ++piece) pending[pendingCount++] = static_cast<uint8_t>(*piece);
}

void finishLogLine() {
    // The gathered bytes stay in the buffer here; the next startLogLine clears them.
    if (stderrIsConsole) return;
    char line[lineCapacity];
    time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    size_t length = ::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S", &local);
    char node[8] = "?";
    if (logNode != unknownNode) std::snprintf(node, sizeof node, "%d", static_cast<int>(logNode));
    length += static_cast<size_t>(
        std::snprintf(line + length, sizeof line - length, " langdoor[%ld] node %s: ", static_cast<long>(::getpid()), node));
    for (size_t i = 0; i < pendingCount; ++i) {
        uint8_t ch = pending[i];
        // Bell, carriage return and line feed are dropped, so that one report stays one line
        // whatever its text holds.
        if (ch == 0x07 || ch == 0x0D || ch == 0x0A) continue;
        if (ch >= 0x20 && ch < 0x7F) {
            line[length++] = static_cast<char>(ch);
        } else {
            length += cp437::encodeGlyph(ch, line + length);
        }
    }
    line[length++] = '\n';
    pendingCount = 0;
    writeAll(line, length);
}

void writeLogLine(const Text& line) {
    startLogLine();
    addToLogLine(line);
    finishLogLine();
}

// Has to come after startDoorLog, which clears the description, and before the noteFileInUse call
// that is to use it.
void describeUnnamedFile(const Text& description) { unnamedFile = description; }

namespace machine {

void startDoorLog() {
    logNode = unknownNode;
    pendingCount = 0;
    fileInUse = Text{};
    unnamedFile = Text{};
    if (wiringSwitchedOn()) {
        stderrIsConsole = host::terminalOpen() && sameTerminal(STDERR_FILENO, host::terminalInput());
        return;
    }
    // The terminal is not open yet: standard error counts as the console's when the
    // console would be the terminal of standard input, as it is by default.
    const char* console = setting("LANGDOOR_CONSOLE");
    // Unset, empty and "auto" all mean the default. With another value this first choice is false,
    // and lines are written until settleDoorLog decides.
    const bool byDefault = console == nullptr || console[0] == '\0' || std::strcmp(console, "auto") == 0;
    stderrIsConsole = byDefault && sameTerminal(STDERR_FILENO, STDIN_FILENO);
}

// Meant for after the console had its chance to open: with no terminal open the result is false
// and the log is written.
void settleDoorLog() { stderrIsConsole = host::terminalOpen() && sameTerminal(STDERR_FILENO, host::terminalInput()); }

void noteFileInUse(const Text& dosName) { fileInUse = dosName.length > 0 ? dosName : unnamedFile; }

// Discards a line still being gathered. Error 2 with file A.DAT in use gives the report followed
// by " (A.DAT)"; error 200 gives the report alone.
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
