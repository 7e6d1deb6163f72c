/*
 * Moves a line's bytes between the program and a pair of descriptors or a script, without waiting
 * for either side. attach fills in the End, reopens shared pipes and terminals where it can, and
 * calls takeHostModes; readInput and writeOutput then work until inputEnded or outputBroken is
 * set. release gives the saved modes back before closing, because that needs the descriptors still
 * open.
 */
#include "host/wire_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/wire_script.h"

namespace pc::wire {

namespace {

// Counts write and send attempts over every End, failed ones included; script output is not
// counted.
uint64_t hostWrites = 0;

// EINTR counts as would-block: the transfer is left for a later call rather than repeated at once.
bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

void makeRaw(int fd, bool& saved, termios& original) {
    if (!isatty(fd) || tcgetattr(fd, &original) != 0) return;
    saved = true;
    termios raw = original;
    cfmakeraw(&raw);
    // With VMIN 1 a non-blocking read of an idle terminal fails with EAGAIN; a return of 0 would
    // make readInput set inputEnded.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
}

// A pipe or terminal the line shares with the BBS (stdio, fd:N) is opened anew through
// /proc, so that the non-blocking flag sits on the door's own open file description and
// the BBS's stays blocking even when the door is killed. Sockets need no copy: they are
// read and written with MSG_DONTWAIT.
int ownDescription(int fd, int accessMode) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return open(path, accessMode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

bool isSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

uint64_t writeCalls() { return hostWrites; }

// When reopening fails, the given descriptor itself is used, and release leaves it open unless
// owned is set.
void attach(End& end, int inFd, int outFd, bool owned) {
    end.kind = Kind::stream;
    end.owned = owned;
    end.inIsSocket = isSocket(inFd);
    end.outIsSocket = inFd == outFd ? end.inIsSocket : isSocket(outFd);
    // One descriptor serving both ways is reopened once, for reading and writing. outFd is changed
    // before inFd, since the comparison needs the old value; the two stay equal, so the next block
    // is skipped and release closes the copy once.
    if (!owned && !end.inIsSocket && inFd >= 0) {
        int own = ownDescription(inFd, inFd == outFd ? O_RDWR : O_RDONLY);
        if (own >= 0) {
            if (inFd == outFd) outFd = own;
            inFd = own;
            end.inPrivate = true;
        }
    }
    if (!owned && !end.outIsSocket && outFd >= 0 && outFd != inFd) {
        int own = ownDescription(outFd, O_WRONLY);
        if (own >= 0) {
            outFd = own;
            end.outPrivate = true;
        }
    }
    end.inFd = inFd;
    end.outFd = outFd;
    // A pipe or terminal raises SIGPIPE on a dead reader; the line reports a broken
    // write instead (sockets use MSG_NOSIGNAL).
    if (!end.outIsSocket) signal(SIGPIPE, SIG_IGN);
    end.connected = true;
    takeHostModes(end);
}

void release(End& end) {
    giveBackHostModes(end);
    if (end.owned || end.inPrivate) {
        if (end.inFd >= 0) close(end.inFd);
    }
    if ((end.owned || end.outPrivate) && end.outFd >= 0 && end.outFd != end.inFd) close(end.outFd);
    if (end.listenFd >= 0) close(end.listenFd);
    if (end.kind == Kind::script) script::reset(end.script);
    end = End{};
}

// Needs giveBackHostModes between two calls, or the raw modes would be saved as the originals.
void takeHostModes(End& end) {
    // Both saved before either is changed: stdin and stdout may share one terminal.
    if (end.inFd >= 0 && !end.inIsSocket) {
        end.inFlags = fcntl(end.inFd, F_GETFL);
        end.inModesSaved = end.inFlags >= 0;
    }
    if (end.outFd >= 0 && end.outFd != end.inFd && !end.outIsSocket) {
        end.outFlags = fcntl(end.outFd, F_GETFL);
        end.outModesSaved = end.outFlags >= 0;
    }
    if (end.inFd >= 0) makeRaw(end.inFd, end.inTermiosSaved, end.inTermios);
    if (end.outFd >= 0 && end.outFd != end.inFd) makeRaw(end.outFd, end.outTermiosSaved, end.outTermios);
    if (end.inModesSaved) fcntl(end.inFd, F_SETFL, end.inFlags | O_NONBLOCK);
    if (end.outModesSaved) fcntl(end.outFd, F_SETFL, end.outFlags | O_NONBLOCK);
}

void giveBackHostModes(End& end) {
    // Output first, input last: with both on one terminal, takeHostModes saved the output's modes
    // after the input had been made raw, so the input's copy is the true original and must be the
    // one that stays.
    if (end.outTermiosSaved) tcsetattr(end.outFd, TCSANOW, &end.outTermios);
    if (end.inTermiosSaved) tcsetattr(end.inFd, TCSANOW, &end.inTermios);
    if (end.outModesSaved) fcntl(end.outFd, F_SETFL, end.outFlags);
    if (end.inModesSaved) fcntl(end.inFd, F_SETFL, end.inFlags);
    end.inTermiosSaved = end.outTermiosSaved = end.inModesSaved = end.outModesSaved = false;
}

// A return of 0 means either nothing now or the end of input; inputEnded tells them apart.
uint16_t readInput(End& end, uint8_t* buffer, uint16_t room) {
    if (!end.connected || end.inputEnded || room == 0) return 0;
    if (end.kind == Kind::script) {
        int32_t n = script::read(end.script, buffer, room);
        if (n < 0) end.inputEnded = true;
        return n > 0 ? static_cast<uint16_t>(n) : 0;
    }
    if (end.inFd < 0) return 0;
    ssize_t n = end.inIsSocket ? recv(end.inFd, buffer, room, MSG_DONTWAIT) : read(end.inFd, buffer, room);
    if (n > 0) return static_cast<uint16_t>(n);
    if (n == 0 || !wouldBlock(errno)) end.inputEnded = true;
    return 0;
}

// Returns how many bytes went out; the rest stay with the calling code. With count 100, a write
// that takes 60 and then EAGAIN gives 60 with blocked set. Another error sets outputBroken
// instead, and the 60 are still reported.
uint16_t writeOutput(End& end, const uint8_t* bytes, uint16_t count, bool& blocked) {
    blocked = false;
    if (end.kind == Kind::script) {
        int32_t n = script::write(end.script, bytes, count);
        if (n < 0) {
            end.outputBroken = true;
            return 0;
        }
        blocked = n < count;
        return static_cast<uint16_t>(n);
    }
    uint16_t sent = 0;
    while (sent < count) {
        size_t size = static_cast<size_t>(count - sent);
        ++hostWrites;
        ssize_t n = end.outIsSocket ? send(end.outFd, bytes + sent, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : write(end.outFd, bytes + sent, size);
        if (n > 0) {
            sent = static_cast<uint16_t>(sent + n);
            continue;
        }
        if (n < 0 && wouldBlock(errno))
            blocked = true;
        else
            end.outputBroken = true;
        break;
    }
    return sent;
}

}  // namespace pc::wire
