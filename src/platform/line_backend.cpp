/*
 * Joins the four serial lines to host descriptors: shared pipes or terminals, TCP sockets,
 * listening sockets, pseudo-terminals and serial devices. Received bytes go from the host through
 * readHost and, where wanted, the telnet filter into a staging ring that takeStaged empties; sent
 * bytes collect in a batch through put, and writeHost hands it over when it is full, old enough,
 * flushed or at a service. Wiring drops the old line before it fills in the new one, and
 * refreshInterest must follow state changes so that epoll watches the right events. All lines
 * share one epoll descriptor, which the machine's idle wait watches, and one timer for ageing
 * batches.
 */
#include "platform/line_backend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"
#include "platform/program.h"
#include "platform/telnet.h"

namespace pc::line {

namespace {

// A listener turns into a stream when its caller is accepted. A pty keeps its kind across callers
// and only its connected flag changes. A device is a path that proved to be a terminal; a path
// that is not one stays a stream.
enum class Kind : uint8_t { none, stream, listener, pty, device };

// Room past the batch for telnet answers, so negotiation never waits on THRE.
constexpr uint16_t replyReserve = 256;

// The default values mean an unwired line, and dropLine resets a line by assigning them, so a new
// field needs a default that fits that state.
struct Line {
    Kind kind = Kind::none;
    bool fromSetting = false;  // wired by LANGDOOR_COMn: given back at the end of the run
    bool owned = false;        // the line closes its descriptors
    // Set when attach reopened a shared descriptor; dropLine closes such a copy even though owned
    // is false.
    bool inPrivate = false, outPrivate = false;  // own descriptions of shared descriptors
    int inFd = -1, outFd = -1, listenFd = -1;
    bool inIsSocket = false, outIsSocket = false;
    // Cleared once epoll refuses the descriptor with EPERM, after which refreshInterest no longer
    // tries to register it.
    bool inPollable = true, outPollable = true;
    // Zero means not in the epoll set, which decides between adding, modifying and deleting. When
    // both directions use one descriptor, inEvents records the combined mask and outEvents stays
    // zero.
    uint32_t inEvents = 0, outEvents = 0;  // what epoll watches now
    bool listenRegistered = false;

    bool connected = false;     // a caller is on the line
    bool inputEnded = false;    // end of input, hangup or reset seen
    bool outputBroken = false;  // a write failed: nothing more goes out
    bool blocked = false;       // the host took less than offered
    bool inputWanted = false;   // the UART would take bytes now
    bool receiverOn = false;    // the UART receives at all (RTS on)
    bool hangupSeen = false;    // the far end left while nothing was being read
    uint64_t lastHangupCheck = 0;

    // On a listener this is only a remembered request, since there is nobody to negotiate with
    // yet; tryAccept acts on it.
    bool telnet = false;
    telnet::Session session;

    // Host modes given back at unwire.
    bool inModesSaved = false, outModesSaved = false;
    int inFlags = 0, outFlags = 0;
    bool inTermiosSaved = false, outTermiosSaved = false;
    termios inTermios{}, outTermios{};

    // Serial device.
    bool modemPollable = false;
    // Kept in MSR positions, so modemInputs can return it as it is.
    uint8_t modemBits = 0;
    uint64_t lastModemPoll = 0;
    // The last values given to the device, so repeats cost no system call. Zero and -1 cannot
    // match a real setting, which makes the first one go through.
    uint16_t appliedDivisor = 0;
    int16_t appliedLineControl = -1;
    int16_t appliedModemControl = -1;

    uint64_t lastPtyCheck = 0;
    char name[96] = {};

    // A ring with its oldest byte at stagedHead, wrapping at stagingCapacity.
    uint8_t staged[stagingCapacity];
    uint16_t stagedHead = 0, stagedCount = 0;

    // Not a ring: the oldest unsent byte is at index 0, and writeHost moves the rest down after a
    // partial write. Bytes from put are refused at batchCapacity, and telnet replies may go on
    // into the reserve.
    uint8_t batch[batchCapacity + replyReserve];
    uint16_t batchCount = 0;
    uint64_t batchSince = 0;  // when the oldest unsent byte was written
};

Line lines[lineCount];
int epollFd = -1;
int timerFd = -1;
// The absolute monotonic time the timer is set for; 0 means it is not armed.
uint64_t timerArmedAt = 0;
bool hooksAdded = false;
// Counts attempts, including those the host refused.
uint64_t writeCalls = 0;
bool wiredLines = false;  // some line is wired: the machine looks at the host

// Must run after any wiring or unwiring, as anyWired reads only the cached result.
void countWired() {
    wiredLines = false;
    for (const Line& l : lines)
        if (l.kind != Kind::none) wiredLines = true;
}

constexpr uint32_t readable = EPOLLIN;
constexpr uint32_t writable = EPOLLOUT;

constexpr uint64_t microsecond = 1000;
constexpr uint64_t millisecond = 1000 * microsecond;
constexpr uint64_t ptyCheckInterval = 20 * millisecond;
constexpr uint64_t modemPollInterval = 5 * millisecond;
constexpr uint64_t hangupCheckInterval = 20 * millisecond;

// An interrupted call counts as "try later", so a signal never marks a line as ended or broken.
bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// A descriptor that fstat rejects, such as -1, counts as no socket.
bool isSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Made at the first wiring, so a run without lines has neither descriptor. An epoll descriptor is
// itself readable when something in its set is ready, so the machine needs to watch just this one
// for every line and the timer.
void ensureHostMachinery() {
    if (epollFd >= 0) return;
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (epollFd >= 0 && timerFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = timerFd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, timerFd, &ev);
    }
    if (epollFd >= 0) machine::watchDescriptor(epollFd);
}

// Makes epoll watch fd for events (0: not at all). False when fd cannot be watched
// (a regular file): such a descriptor is always ready and is simply read at each service.
bool watch(int fd, uint32_t events, uint32_t& registered) {
    // registered is the caller's record of the current mask, and an unchanged mask costs no system
    // call. Going from 0 to readable adds, from readable to readable plus writable modifies, and
    // back to 0 deletes.
    if (fd < 0 || epollFd < 0 || events == registered) return true;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    int rc;
    if (events == 0)
        rc = epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, &ev);
    else if (registered == 0)
        rc = epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    else
        rc = epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &ev);
    // A failed registration is recorded as not watched, so the next call adds it afresh. Only
    // EPERM, epoll's answer for a regular file, is reported as unwatchable. A failed delete is
    // treated as done.
    if (rc != 0 && events != 0) {
        registered = 0;
        return errno != EPERM;
    }
    registered = events;
    return true;
}

void refreshInterest(Line& l) {
    bool wantListen = l.kind == Kind::listener && l.listenFd >= 0;
    if (wantListen != l.listenRegistered) {
        uint32_t reg = l.listenRegistered ? readable : 0u;
        watch(l.listenFd, wantListen ? readable : 0u, reg);
        l.listenRegistered = reg != 0;
    }
    // Watching a descriptor that has data nobody will take, or a hung-up one, would
    // keep the idle wait from ever sleeping.
    uint32_t in = (l.connected && !l.inputEnded && l.inputWanted) ? readable : 0u;
    // Writability is watched only while the host has refused bytes. A descriptor with free buffer
    // space is writable nearly all the time and would wake the idle wait without end.
    uint32_t out = (l.blocked && !l.outputBroken) ? writable : 0u;
    // Epoll holds one entry per descriptor, so the two directions of a shared one must be merged
    // into one mask; registering them apart would let one overwrite the other.
    if (l.inFd >= 0 && l.inFd == l.outFd) {
        if (l.inPollable && !watch(l.inFd, in | out, l.inEvents)) l.inPollable = l.outPollable = false;
        return;
    }
    if (l.inPollable && !watch(l.inFd, in, l.inEvents)) l.inPollable = false;
    if (l.outPollable && !watch(l.outFd, out, l.outEvents)) l.outPollable = false;
}

// Must run before the descriptors are closed. Epoll follows the open file description, so an entry
// whose description is still open elsewhere would outlive the close and could no longer be removed
// by its number.
void unwatchAll(Line& l) {
    if (l.listenRegistered) {
        uint32_t reg = readable;
        watch(l.listenFd, 0, reg);
        l.listenRegistered = false;
    }
    if (l.inFd >= 0) watch(l.inFd, 0, l.inEvents);
    if (l.outFd >= 0 && l.outFd != l.inFd) watch(l.outFd, 0, l.outEvents);
    l.inEvents = l.outEvents = 0;
}

// saved becomes true only for a terminal whose settings could be read. giveBackHostModes relies on
// that, and openDevice uses it to tell a terminal from a plain byte stream.
void makeRaw(int fd, bool& saved, termios& original) {
    if (!isatty(fd) || tcgetattr(fd, &original) != 0) return;
    saved = true;
    termios raw = original;
    cfmakeraw(&raw);
    // A read returns as soon as one byte is there, with no inter-byte timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
}

void takeHostModes(Line& l) {
    // Both saved before either is changed: stdin and stdout may share one terminal.
    if (l.inFd >= 0 && !l.inIsSocket) {
        l.inFlags = fcntl(l.inFd, F_GETFL);
        l.inModesSaved = l.inFlags >= 0;
    }
    if (l.outFd >= 0 && l.outFd != l.inFd && !l.outIsSocket) {
        l.outFlags = fcntl(l.outFd, F_GETFL);
        l.outModesSaved = l.outFlags >= 0;
    }
    // Here each side is saved and made raw in turn, so with one terminal on both sides the output
    // copy already holds the raw settings. giveBackHostModes undoes them in the reverse order for
    // that reason.
    if (l.inFd >= 0) makeRaw(l.inFd, l.inTermiosSaved, l.inTermios);
    if (l.outFd >= 0 && l.outFd != l.inFd) makeRaw(l.outFd, l.outTermiosSaved, l.outTermios);
    if (l.inModesSaved) fcntl(l.inFd, F_SETFL, l.inFlags | O_NONBLOCK);
    if (l.outModesSaved) fcntl(l.outFd, F_SETFL, l.outFlags | O_NONBLOCK);
}

// Output first, input last: when both sides are one terminal, only the input copy holds the
// settings from before the line, so it has to be the one that stays. Clearing the flags makes a
// second call do nothing and lets takeHostModes save afresh.
void giveBackHostModes(Line& l) {
    if (l.outTermiosSaved) tcsetattr(l.outFd, TCSANOW, &l.outTermios);
    if (l.inTermiosSaved) tcsetattr(l.inFd, TCSANOW, &l.inTermios);
    if (l.outModesSaved) fcntl(l.outFd, F_SETFL, l.outFlags);
    if (l.inModesSaved) fcntl(l.inFd, F_SETFL, l.inFlags);
    l.inTermiosSaved = l.outTermiosSaved = l.inModesSaved = l.outModesSaved = false;
}

void startTelnet(Line& l) {
    ++hostChanges;
    l.telnet = true;
    // The age of a batch counts from its first byte, so the time is set only when the opening is
    // that byte.
    if (l.batchCount == 0) l.batchSince = monotonicNanoseconds();
    telnet::start(l.session, l.batch + l.batchCount);
    l.batchCount = static_cast<uint16_t>(l.batchCount + telnet::openingLength);
}

// Declared early because attach needs it, while its definition names hooks that in turn use
// functions further down.
void addHooksOnce();

// The line runs its descriptors non-blocking. A pipe or terminal it shares with the BBS
// (stdio, fd:N) is opened anew through /proc, so that the flag sits on the door's own
// open file description and the BBS's stays blocking even when the door is killed.
// Sockets need no copy: they are read and written with MSG_DONTWAIT.
int ownDescription(int fd, int accessMode) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Gives -1 when the descriptor cannot be reopened; attach then stays on the shared one.
    // O_NOCTTY keeps a reopened terminal from becoming the controlling one.
    return open(path, accessMode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// A connected descriptor pair becomes the line.
void attach(Line& l, int inFd, int outFd, bool owned) {
    ++hostChanges;
    ensureHostMachinery();
    addHooksOnce();
    l.kind = Kind::stream;
    l.owned = owned;
    l.inIsSocket = isSocket(inFd);
    l.outIsSocket = inFd == outFd ? l.inIsSocket : isSocket(outFd);
    if (!owned && !l.inIsSocket && inFd >= 0) {
        // A descriptor serving both directions is reopened once for reading and writing, and both
        // sides move to the copy. inFd and outFd thus stay equal, which is how the other functions
        // know there is one descriptor to watch, restore and close.
        int own = ownDescription(inFd, inFd == outFd ? O_RDWR : O_RDONLY);
        if (own >= 0) {
            if (inFd == outFd) outFd = own;
            inFd = own;
            l.inPrivate = true;
        }
    }
    if (!owned && !l.outIsSocket && outFd >= 0 && outFd != inFd) {
        int own = ownDescription(outFd, O_WRONLY);
        if (own >= 0) {
            outFd = own;
            l.outPrivate = true;
        }
    }
    l.inFd = inFd;
    l.outFd = outFd;
    // A pipe or terminal raises SIGPIPE on a dead reader; the line reports a broken
    // write instead (sockets use MSG_NOSIGNAL).
    if (!l.outIsSocket) signal(SIGPIPE, SIG_IGN);
    l.connected = true;
    // Comes last because the modes must be saved from, and set on, the descriptors the line will
    // really use.
    takeHostModes(l);
}

// The order matters: the watches and modes need descriptors that are still open, so closing comes
// after both. Staged and unsent bytes are thrown away, so whoever wants them delivered flushes
// first. On an unwired line the descriptors are -1 and nothing is closed.
void dropLine(Line& l) {
    ++hostChanges;
    unwatchAll(l);
    giveBackHostModes(l);
    if (l.owned || l.inPrivate) {
        if (l.inFd >= 0) close(l.inFd);
    }
    // A descriptor shared by both directions was closed with the input side; a second close could
    // hit an unrelated descriptor that has since taken the number.
    if ((l.owned || l.outPrivate) && l.outFd >= 0 && l.outFd != l.inFd) close(l.outFd);
    if (l.listenFd >= 0) close(l.listenFd);
    l = Line{};
}

// Does not check for space; readHost asks the host for no more than the free slots. With the head
// on the last slot and one byte staged, the next byte goes to slot 0.
void stageBytes(Line& l, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t slot = static_cast<uint16_t>((l.stagedHead + l.stagedCount) % stagingCapacity);
        l.staged[slot] = bytes[i];
        ++l.stagedCount;
    }
}

// Tops the ring up to wanted and leaves the rest with the host, so a slow UART in the end slows
// the sender. With wanted 16 and 10 bytes staged, it reads at most 6.
void readHost(Line& l, uint16_t wanted) {
    ++hostChanges;
    if (!l.connected || l.inputEnded || l.inFd < 0 || wanted <= l.stagedCount) return;
    uint16_t room = static_cast<uint16_t>(wanted - l.stagedCount);
    if (room > stagingCapacity - l.stagedCount) room = static_cast<uint16_t>(stagingCapacity - l.stagedCount);
    uint8_t raw[stagingCapacity];
    ssize_t n = l.inIsSocket ? recv(l.inFd, raw, room, MSG_DONTWAIT) : read(l.inFd, raw, room);
    // The end of input is only noted here. Staged bytes can still be taken, and modemInputs keeps
    // carrier up until they are gone.
    if (n == 0) {
        l.inputEnded = true;
        return;
    }
    if (n < 0) {
        // A pty master whose peer has closed gives EIO here, so a caller leaving also shows as the
        // end of input; serviceLine then makes the pty ready for the next one.
        if (!wouldBlock(errno)) l.inputEnded = true;
        return;
    }
    uint16_t count = static_cast<uint16_t>(n);
    if (!l.telnet) {
        stageBytes(l, raw, count);
        return;
    }
    uint8_t data[stagingCapacity];
    uint8_t reply[stagingCapacity * telnet::maxReplyPerByte];
    uint16_t replyCount = 0;
    // Telnet commands are taken out of the data, so a read may stage fewer bytes than it got, or
    // none. The answers join the output batch in order behind what is already there.
    uint16_t dataCount = telnet::receive(l.session, raw, count, data, reply, replyCount);
    stageBytes(l, data, dataCount);
    if (replyCount > 0 && l.batchCount == 0) l.batchSince = monotonicNanoseconds();
    for (uint16_t i = 0; i < replyCount && l.batchCount < batchCapacity + replyReserve; ++i)
        l.batch[l.batchCount++] = reply[i];
}

// Writes until the batch is empty, the host would block or the write fails. On return, bytes
// remain only together with blocked. If the host takes 20 of 30 bytes and then refuses, the last
// 10 move to the front and blocked is set for refreshInterest to act on.
void writeHost(Line& l) {
    ++hostChanges;
    if (l.batchCount == 0) {
        l.blocked = false;
        return;
    }
    // Output for a dead line is discarded, so the transmitter looks empty and a program waiting
    // for it goes on.
    if (l.outputBroken || l.outFd < 0) {
        l.batchCount = 0;
        l.blocked = false;
        return;
    }
    uint16_t sent = 0;
    l.blocked = false;
    while (sent < l.batchCount) {
        size_t size = static_cast<size_t>(l.batchCount - sent);
        ++writeCalls;
        ssize_t n = l.outIsSocket ? send(l.outFd, l.batch + sent, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : write(l.outFd, l.batch + sent, size);
        if (n > 0) {
            sent = static_cast<uint16_t>(sent + n);
            continue;
        }
        if (n < 0 && wouldBlock(errno)) {
            l.blocked = true;
        } else {
            l.outputBroken = true;
        }
        break;
    }
    if (l.outputBroken) {
        l.batchCount = 0;
        return;
    }
    // Nobody left on a dead line to take the rest: it would hold THRE clear for ever.
    if (l.blocked && (l.inputEnded || !l.connected)) {
        l.batchCount = 0;
        l.blocked = false;
        return;
    }
    if (sent > 0) {
        std::memmove(l.batch, l.batch + sent, static_cast<size_t>(l.batchCount - sent));
        l.batchCount = static_cast<uint16_t>(l.batchCount - sent);
    }
    // The age of the remainder counts from this attempt, not from when its bytes were put.
    if (l.batchCount > 0) l.batchSince = monotonicNanoseconds();
}

void tryAccept(Line& l) {
    // The listening socket is non-blocking, so this returns at once when nobody is there. The
    // accepted socket does not inherit that on Linux and does not need it, as sockets are used
    // with MSG_DONTWAIT.
    int fd = accept4(l.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ++hostChanges;
    uint32_t reg = l.listenRegistered ? readable : 0u;
    // A listener takes one caller. Its socket is taken out of epoll and closed, and the line lives
    // on as a stream that does not listen again.
    watch(l.listenFd, 0, reg);
    l.listenRegistered = false;
    close(l.listenFd);
    l.listenFd = -1;
    int one = 1;
    // The line already gathers bytes into batches; the kernel holding back small segments would
    // add delay on top.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool telnetLine = l.telnet;
    l.inFd = l.outFd = fd;
    l.owned = true;
    l.inIsSocket = l.outIsSocket = true;
    l.connected = true;
    l.kind = Kind::stream;
    l.telnet = false;
    if (telnetLine) startTelnet(l);
    machine::noteActivity();
}

// A pseudo-terminal's master reports hangup while no program has the other end open.
void checkPty(Line& l, uint64_t now) {
    ++hostChanges;
    l.lastPtyCheck = now;
    // No events are asked for because poll reports POLLHUP regardless.
    pollfd p{l.inFd, 0, 0};
    if (poll(&p, 1, 0) < 0) return;
    bool peerThere = (p.revents & POLLHUP) == 0;
    // A new caller starts with clean end marks; a hangup left from the previous one would keep
    // carrier down.
    if (peerThere && !l.connected) {
        l.connected = true;
        l.inputEnded = false;
        l.hangupSeen = false;
        machine::noteActivity();
    }
}

void pollModem(Line& l, uint64_t now) {
    ++hostChanges;
    l.lastModemPoll = now;
    int bits = 0;
    // When the device cannot be asked, the last known inputs stay in force.
    if (ioctl(l.inFd, TIOCMGET, &bits) != 0) return;
    uint8_t value = 0;
    if ((bits & TIOCM_CTS) != 0) value |= clearToSend;
    if ((bits & TIOCM_DSR) != 0) value |= dataSetReady;
    if ((bits & TIOCM_RNG) != 0) value |= ringIndicator;
    if ((bits & TIOCM_CAR) != 0) value |= carrierDetect;
    l.modemBits = value;
}

// While the UART takes nothing, the end of input is never read; the far end leaving
// must still drop carrier.
void checkHangup(Line& l, uint64_t now) {
    ++hostChanges;
    l.lastHangupCheck = now;
    // Looks without reading, so bytes still waiting in the host are kept. POLLRDHUP shows a socket
    // whose peer has stopped sending.
    pollfd p{l.inFd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) l.hangupSeen = true;
}

// Callers and hangups are settled first, then output, then the watches. A listener that gets its
// caller here goes on as a stream in the same pass, so its telnet opening is written at once. The
// watches come last because each earlier step can change what they depend on.
void serviceLine(Line& l, uint64_t now, bool afterWait) {
    ++hostChanges;
    switch (l.kind) {
        case Kind::none: return;
        case Kind::listener: tryAccept(l); break;
        case Kind::pty:
            // The program on the other end left and everything it sent is through.
            if (l.connected && (l.hangupSeen || l.inputEnded) && l.stagedCount == 0) {
                l.connected = false;
                l.inputEnded = false;
            }
            // After an idle wait the check is made at once, as the caller may be what ended it;
            // otherwise it is limited to one per ptyCheckInterval.
            if (!l.connected && (afterWait || now - l.lastPtyCheck >= ptyCheckInterval)) checkPty(l, now);
            break;
        case Kind::device:
            if (l.modemPollable && now - l.lastModemPoll >= modemPollInterval) pollModem(l, now);
            break;
        case Kind::stream: break;
    }
    // Needed only while the receiver is off, since otherwise reading finds the end by itself. Once
    // a hangup is seen there is nothing more to look for.
    if (l.connected && !l.inputEnded && !l.hangupSeen && !l.receiverOn && l.inFd >= 0 &&
        (afterWait || now - l.lastHangupCheck >= hangupCheckInterval))
        checkHangup(l, now);
    if (l.batchCount > 0) writeHost(l);
    refreshInterest(l);
}

// The whole text must be a number. Port 0 is accepted only for listening, where it lets the system
// pick a free port.
bool parsePort(const char* text, bool zeroAllowed, uint16_t& port) {
    if (*text == '\0') return false;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < (zeroAllowed ? 0 : 1) || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "HOST:PORT" or "[V6HOST]:PORT" into host and port text.
bool splitHostPort(const char* text, char* host, size_t hostSize, const char*& port) {
    // The last colon separates the port, since an IPv6 host has colons of its own. "[::1]:2323"
    // gives a length of 5 before that colon, the brackets go, and host becomes "::1" with port
    // pointing at "2323" inside text.
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr) return false;
    size_t length = static_cast<size_t>(colon - text);
    const char* start = text;
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
        ++start;
        length -= 2;
    }
    // An empty host is refused, as is one that would leave no room for the terminator.
    if (length == 0 || length >= hostSize) return false;
    std::memcpy(host, start, length);
    host[length] = '\0';
    port = colon + 1;
    return true;
}

void describeAddress(const sockaddr* address, char* out, size_t size) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        std::snprintf(out, size, "%s:%u", host, port);
    } else if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        std::snprintf(out, size, "[%s]:%u", host, port);
    }
}

bool openListener(Line& l, const char* hostPort, char* error, size_t errorSize) {
    // A port without a host listens on the loopback address, so callers from other machines need a
    // host given explicitly.
    char host[80] = "127.0.0.1";
    const char* portText = hostPort;
    if (std::strchr(hostPort, ':') != nullptr && !splitHostPort(hostPort, host, sizeof host, portText)) {
        std::snprintf(error, errorSize, "expected listen:PORT or listen:HOST:PORT");
        return false;
    }
    uint16_t port = 0;
    if (!parsePort(portText, true, port)) {
        std::snprintf(error, errorSize, "\"%s\" is not a port number", portText);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    char service[8];
    std::snprintf(service, sizeof service, "%u", port);
    if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) {
        std::snprintf(error, errorSize, "unknown host %s", host);
        return false;
    }
    // Uses the first address found only, unlike connectTcp, which tries them in turn.
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    int one = 1;
    // Lets a new run bind the port while connections of an earlier one are still in TIME_WAIT.
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1) != 0) {
        std::snprintf(error, errorSize, "cannot listen on %s:%u: %s", host, port, std::strerror(errno));
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return false;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    // Asked back from the socket because with port 0 only the system knows the number; lineName
    // shows the result.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    describeAddress(reinterpret_cast<sockaddr*>(&bound), l.name, sizeof l.name);
    ensureHostMachinery();
    addHooksOnce();
    l.kind = Kind::listener;
    l.listenFd = fd;
    l.owned = true;
    refreshInterest(l);
    return true;
}

bool connectTcp(Line& l, const char* hostPort, char* error, size_t errorSize) {
    char host[80];
    const char* portText = nullptr;
    uint16_t port = 0;
    if (!splitHostPort(hostPort, host, sizeof host, portText) || !parsePort(portText, false, port)) {
        std::snprintf(error, errorSize, "expected tcp:HOST:PORT");
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, portText, &hints, &found) != 0 || found == nullptr) {
        std::snprintf(error, errorSize, "unknown host %s", host);
        return false;
    }
    int fd = -1;
    // Stands if no address gets as far as a connect; otherwise the error of the last address tried
    // is reported.
    int lastError = ECONNREFUSED;
    // Stops at the first address that connects. The ten-second limit is for each address, so a
    // host with three silent ones takes about thirty seconds.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // A BBS that does not answer within ten seconds is not there.
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, 10000) == 1 ? 0 : -1;
            // Starts as a timeout, so when poll gives up that is the error reported. A refused
            // connection also makes the socket writable, so SO_ERROR has to be asked before the
            // connect counts as done.
            int soError = ETIMEDOUT;
            socklen_t size = sizeof soError;
            if (rc == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
            if (rc != 0 || soError != 0) {
                errno = soError;
                rc = -1;
            }
        }
        if (rc != 0) {
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        std::snprintf(error, errorSize, "cannot connect to %s:%u: %s", host, port, std::strerror(lastError));
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    attach(l, fd, fd, true);
    return true;
}

bool openPty(Line& l, char* error, size_t errorSize) {
    ++hostChanges;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The other end can be opened only after grantpt and unlockpt, in that order.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        std::snprintf(error, errorSize, "cannot make a pseudo-terminal: %s", std::strerror(errno));
        if (master >= 0) close(master);
        return false;
    }
    std::snprintf(l.name, sizeof l.name, "%s", ptsname(master));
    // The other end starts raw, so the program that opens it sees bytes, not lines;
    // closing it again leaves the master hung up until that program comes.
    int slave = open(l.name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
    }
    ensureHostMachinery();
    addHooksOnce();
    l.kind = Kind::pty;
    l.inFd = l.outFd = master;
    l.owned = true;
    // The line is wired but without a caller; checkPty raises connected once a program opens the
    // other end.
    l.connected = false;
    return true;
}

// Picks the nearest standard speed; on a tie the lower one wins, as it comes first in the table.
// Divisor 12 gives 9600 exactly; divisor 5 gives 23040, which is 3840 from 19200 and 15360 from
// 38400, so B19200. The divisor must not be 0.
speed_t speedFor(uint16_t divisor) {
    struct Speed {
        uint32_t bps;
        speed_t code;
    };
    static constexpr Speed speeds[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                                       {150, B150},     {200, B200},     {300, B300},     {600, B600},
                                       {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                                       {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                                       {115200, B115200}};
    uint32_t wanted = 115200u / divisor;
    speed_t best = B9600;
    uint32_t bestDistance = 0xFFFFFFFFu;
    for (const Speed& s : speeds) {
        uint32_t distance = s.bps > wanted ? s.bps - wanted : wanted - s.bps;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = s.code;
        }
    }
    return best;
}

bool openDevice(Line& l, const char* path, char* error, size_t errorSize) {
    ++hostChanges;
    // O_NONBLOCK also keeps the open from waiting for carrier.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(error, errorSize, "cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    attach(l, fd, fd, true);
    std::snprintf(l.name, sizeof l.name, "%s", path);
    if (!l.inTermiosSaved) return true;  // not a terminal: a plain byte stream
    l.kind = Kind::device;
    termios t{};
    // Read again after attach made the terminal raw, so the changes below add to the raw settings.
    // The original ones are already saved for giving back.
    tcgetattr(fd, &t);
    // The line runs whatever the modem says; carrier is read, not obeyed, and closing
    // does not drop DTR (the BBS keeps the call).
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd, TCSANOW, &t);
    int bits = 0;
    // Some terminals have no modem lines. Such a device keeps its speed and format settings, but
    // modemInputs derives its carrier from the connection as for a stream.
    l.modemPollable = ioctl(fd, TIOCMGET, &bits) == 0;
    if (l.modemPollable) pollModem(l, monotonicNanoseconds());
    return true;
}

// A program run meanwhile inherits the descriptors the line shares with this process
// (stdio, fd:N): it gets them in their own modes, blocking, and the line takes them
// back afterwards. The line's own descriptors are closed on exec.
void suspendLines() {
    // Flushed first so that the line's output comes before the other program's.
    flushAll();
    // Also needed for lines on a reopened description: terminal settings belong to the terminal
    // itself, so the other program would find it raw.
    for (Line& l : lines)
        if (l.kind != Kind::none && !l.owned) giveBackHostModes(l);
}

// Saves the modes afresh, so settings the other program left behind are the ones given back in the
// end.
void resumeLines() {
    for (Line& l : lines)
        if (l.kind != Kind::none && !l.owned) takeHostModes(l);
}

void finishLines() {
    // Before dropping, because dropLine discards unsent bytes.
    finalFlush();
    for (Line& l : lines)
        if (l.fromSetting) dropLine(l);
    countWired();
}

void addHooksOnce() {
    if (hooksAdded) return;
    hooksAdded = true;
    machine::addHostHooks(suspendLines, resumeLines, finishLines);
}

}  // namespace

uint64_t hostWriteCalls() { return writeCalls; }

// The same clock as the timer's, so a time from here plus batchAge can serve directly as a
// deadline for wakeAt.
uint64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The old line is gone even when the new setting turns out wrong, and each failure leaves the line
// unwired with a text in error, which must hold at least one byte.
bool wireSetting(int com, const char* setting, char* error, size_t errorSize) {
    ++hostChanges;
    Line& l = lines[com];
    dropLine(l);
    error[0] = '\0';
    char value[160];
    std::snprintf(value, sizeof value, "%s", setting);
    bool telnetLine = false;
    size_t length = std::strlen(value);
    constexpr const char* suffix = ",telnet";
    constexpr size_t suffixLength = 7;
    // "stdio,telnet" is 12 characters long; cutting the last 7 leaves "stdio". The suffix alone is
    // not cut and ends as an unknown setting.
    if (length > suffixLength && std::strcmp(value + length - suffixLength, suffix) == 0) {
        telnetLine = true;
        value[length - suffixLength] = '\0';
    }

    bool ok = false;
    bool socketKind = true;
    if (std::strcmp(value, "none") == 0) {
        ok = true;
        socketKind = false;
    } else if (std::strcmp(value, "stdio") == 0) {
        attach(l, 0, 1, false);
        ok = true;
    } else if (std::strncmp(value, "fd:", 3) == 0) {
        char* end = nullptr;
        long fd = std::strtol(value + 3, &end, 10);
        if (value[3] == '\0' || *end != '\0' || fd < 0 || fd > 65535) {
            std::snprintf(error, errorSize, "expected fd:N with a descriptor number");
        } else if (fcntl(static_cast<int>(fd), F_GETFD) < 0) {
            std::snprintf(error, errorSize, "descriptor %ld is not open", fd);
        } else {
            attach(l, static_cast<int>(fd), static_cast<int>(fd), false);
            ok = true;
        }
    } else if (std::strncmp(value, "tcp:", 4) == 0) {
        ok = connectTcp(l, value + 4, error, errorSize);
    } else if (std::strncmp(value, "listen:", 7) == 0) {
        ok = openListener(l, value + 7, error, errorSize);
    } else if (std::strcmp(value, "pty") == 0) {
        socketKind = false;
        ok = openPty(l, error, errorSize);
    } else if (value[0] == '/') {
        socketKind = false;
        ok = openDevice(l, value, error, errorSize);
    } else {
        std::snprintf(error, errorSize, "not a line (none, stdio, fd:N, tcp:HOST:PORT, listen:PORT, pty or a device path)");
    }
    // Checked after opening, so the pty or device may already be open; the failure path below
    // closes it again.
    if (ok && telnetLine && !socketKind) {
        std::snprintf(error, errorSize, ",telnet goes only with stdio, fd:N, tcp: or listen:");
        ok = false;
    }
    if (!ok) {
        dropLine(l);
        countWired();
        return false;
    }
    // Lines wired by other calls keep this false, and finishLines leaves them alone.
    l.fromSetting = l.kind != Kind::none;
    countWired();
    if (telnetLine) {
        if (l.kind == Kind::listener)
            l.telnet = true;  // negotiation starts when the caller is accepted
        else
            startTelnet(l);
    }
    if (l.kind != Kind::none) refreshInterest(l);
    return true;
}

// With owned true the line closes the descriptors when it is dropped; otherwise they stay open for
// whoever passed them.
void wireDescriptors(int com, int inFd, int outFd, bool owned) {
    Line& l = lines[com];
    dropLine(l);
    attach(l, inFd, outFd, owned);
    refreshInterest(l);
    countWired();
}

void unwire(int com) {
    dropLine(lines[com]);
    countWired();
}

void unwireAll() {
    for (Line& l : lines) dropLine(l);
    countWired();
    // With no batches left, a pending timer would only wake the idle wait for nothing.
    cancelWake();
}

bool isWired(int com) { return lines[com].kind != Kind::none; }

bool anyWired() { return wiredLines; }

const char* lineName(int com) { return lines[com].name; }

// A pty whose caller has left waits again; an accepted listener has become a stream and does not.
bool waitingForCaller(int com) {
    const Line& l = lines[com];
    return (l.kind == Kind::listener) || (l.kind == Kind::pty && !l.connected);
}

void waitForCallers() {
    for (;;) {
        // Holds listeners only. With ptys alone the count is 0 and poll serves as a 50 ms sleep.
        pollfd fds[lineCount];
        int count = 0;
        bool waiting = false;
        for (Line& l : lines) {
            if (l.kind == Kind::pty && !l.connected) {
                checkPty(l, monotonicNanoseconds());
                waiting = waiting || !l.connected;
            }
            if (l.kind == Kind::listener) {
                fds[count++] = pollfd{l.listenFd, POLLIN, 0};
                waiting = true;
            }
        }
        if (!waiting) return;
        // A signal while no caller has come ends the program as it would at any boundary.
        if (machine::endSignalPending()) pc::endProgram(0);
        // A pty's caller shows only as the hangup going away: look again every 50 ms.
        poll(fds, static_cast<nfds_t>(count), 50);
        for (Line& l : lines) {
            if (l.kind == Kind::listener) tryAccept(l);
            refreshInterest(l);
        }
    }
}

// Gives all that is staged, not just what this call read. It can be less than wanted when the host
// has less or telnet commands took up part of the read.
uint16_t pull(int com, uint16_t wanted) {
    Line& l = lines[com];
    readHost(l, wanted);
    return l.stagedCount;
}

void wantInput(int com, bool want, bool receiverOn) {
    Line& l = lines[com];
    // Stored before the early return, because it can change while want stays the same, and
    // serviceLine uses it to decide on hangup checks.
    l.receiverOn = receiverOn;
    if (l.inputWanted == want) return;
    l.inputWanted = want;
    refreshInterest(l);
}

uint16_t stagedCount(int com) { return lines[com].stagedCount; }

// Call only when stagedCount is above 0; an empty ring is not checked for.
uint8_t takeStaged(int com) {
    ++hostChanges;
    Line& l = lines[com];
    uint8_t b = l.staged[l.stagedHead];
    l.stagedHead = static_cast<uint16_t>((l.stagedHead + 1) % stagingCapacity);
    --l.stagedCount;
    return b;
}

bool canAccept(int com) {
    const Line& l = lines[com];
    // A telnet line needs two places, since a data byte equal to IAC is sent doubled.
    return l.batchCount + (l.telnet ? 2 : 1) <= batchCapacity;
}

// Room follows the same rule as canAccept. An unwired line has an empty batch and so reports both
// bits, which keeps a program sending to it from waiting.
uint8_t transmitStatus(int com) {
    const Line& l = lines[com];
    return static_cast<uint8_t>((l.batchCount + (l.telnet ? 2 : 1) <= batchCapacity ? batchHasRoom : 0) |
                                (l.batchCount == 0 ? batchIsEmpty : 0));
}

uint8_t put(int com, uint8_t b) {
    Line& l = lines[com];
    // No modem, a dead line or a caller still to come: the byte goes nowhere.
    bool taken = l.kind != Kind::none && l.connected && !l.outputBroken && l.batchCount < batchCapacity;
    if (!taken) return transmitStatus(com);
    if (l.batchCount == 0) {
        // Handed over at the next look after batchAge, or when the idle wait wakes for it.
        l.batchSince = monotonicNanoseconds();
        // Only the first byte sets the timer; later ones leave with the same batch and so wait
        // less.
        wakeAt(l.batchSince + batchAge, l.batchSince);
    }
    // Without doubling, the far end would take a data byte of this value as the start of a telnet
    // command. From one below batchCapacity, the pair ends one past it, in the reply reserve,
    // hence the >= test below.
    if (l.telnet && b == telnet::iac) l.batch[l.batchCount++] = telnet::iac;
    l.batch[l.batchCount++] = b;
    // If the host refuses the full batch, it stays and the status shows no room until a later
    // write gets through.
    if (l.batchCount >= batchCapacity) {
        writeHost(l);
        refreshInterest(l);
    }
    return transmitStatus(com);
}

void flush(int com) {
    Line& l = lines[com];
    if (l.batchCount == 0) return;
    writeHost(l);
    refreshInterest(l);
}

void flushAll() {
    for (int com = 0; com < lineCount; ++com) flush(com);
}

void finalFlush() {
    // One second for all lines together, not for each.
    uint64_t deadline = monotonicNanoseconds() + 1000 * millisecond;
    for (Line& l : lines) {
        while (l.batchCount > 0 && !l.outputBroken && l.outFd >= 0) {
            // Comes before the deadline test, so each line with output gets at least one try even
            // when an earlier one used up the time.
            writeHost(l);
            // Not blocked means the batch is empty or dropped, and the loop condition then ends
            // the loop.
            if (!l.blocked) continue;
            uint64_t now = monotonicNanoseconds();
            if (now >= deadline) break;
            pollfd p{l.outFd, POLLOUT, 0};
            // Rounded up, so with 0.4 ms left it waits 1 ms instead of spinning with a zero
            // timeout.
            poll(&p, 1, static_cast<int>((deadline - now) / millisecond) + 1);
        }
        refreshInterest(l);
    }
}

uint8_t modemInputs(int com) {
    const Line& l = lines[com];
    if (l.kind == Kind::none || l.kind == Kind::listener) return clearToSend;
    // A device that has reached its end of input shows all inputs low, CTS included.
    if (l.kind == Kind::device && l.modemPollable) return l.inputEnded ? 0 : l.modemBits;
    // After a plain end of input, carrier holds until the UART has taken the last staged byte; a
    // hangup found while the receiver is off drops it at once.
    bool carrier = l.connected && !l.outputBroken && !l.hangupSeen && !(l.inputEnded && l.stagedCount == 0);
    return static_cast<uint8_t>(clearToSend | (carrier ? dataSetReady | carrierDetect : 0));
}

void applyLineSettings(int com, uint16_t divisor, uint8_t lineControl) {
    Line& l = lines[com];
    // A divisor of 0 stands for no speed and would divide by zero in speedFor.
    if (l.kind != Kind::device || divisor == 0) return;
    if (l.appliedDivisor == divisor && l.appliedLineControl == lineControl) return;
    l.appliedDivisor = divisor;
    l.appliedLineControl = lineControl;
    termios t{};
    if (tcgetattr(l.inFd, &t) != 0) return;
    speed_t speed = speedFor(divisor);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    // The low two bits choose 5 to 8 data bits. 03h gives 8 bits, no parity and one stop bit; 1Ah
    // gives 7 bits with even parity, since 08h turns parity on and 10h makes it even.
    t.c_cflag |= sizes[lineControl & 0x03u];
    if ((lineControl & 0x04u) != 0) t.c_cflag |= CSTOPB;
    if ((lineControl & 0x08u) != 0) {
        t.c_cflag |= PARENB;
        if ((lineControl & 0x10u) == 0) t.c_cflag |= PARODD;
    }
    tcsetattr(l.inFd, TCSANOW, &t);
}

void applyModemControl(int com, uint8_t modemControl) {
    Line& l = lines[com];
    if (l.kind != Kind::device || !l.modemPollable) return;
    // Only DTR and RTS count, so a change in the other MCR bits does not reach the device. 0Bh
    // becomes 3, which raises both.
    int16_t wanted = static_cast<int16_t>(modemControl & 0x03u);
    if (l.appliedModemControl == wanted) return;
    l.appliedModemControl = wanted;
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC change just the named output and leave the others as they are.
    ioctl(l.inFd, (modemControl & 0x01u) != 0 ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(l.inFd, (modemControl & 0x02u) != 0 ? TIOCMBIS : TIOCMBIC, &rts);
}

// now must come from monotonicNanoseconds, as it is compared with stored times by unsigned
// subtraction.
void serviceHost(uint64_t now, bool afterWait) {
    for (Line& l : lines) serviceLine(l, now, afterWait);
}

// Writes the batches that have reached batchAge and gives the earliest time another falls due, or
// 0 for none. A batch begun at 1000000 is left alone at 1150000, giving 1200000, and is written at
// that time.
uint64_t flushAged(uint64_t now) {
    constexpr uint64_t age = batchAge;
    uint64_t next = 0;
    for (Line& l : lines) {
        // A blocked line has no deadline; epoll wakes for it when the host takes bytes again.
        if (l.batchCount == 0 || l.blocked) continue;
        if (now - l.batchSince >= age) {
            writeHost(l);
            refreshInterest(l);
        }
        // After a write the batch is either empty or blocked, so only batches still too young add
        // a deadline.
        if (l.batchCount > 0 && !l.blocked) {
            uint64_t due = l.batchSince + age;
            if (next == 0 || due < next) next = due;
        }
    }
    return next;
}

void cancelWake() {
    if (timerFd < 0 || timerArmedAt == 0) return;
    itimerspec off{};
    timerfd_settime(timerFd, 0, &off, nullptr);
    uint64_t expirations;
    // Takes up an expiry that already happened, so the descriptor does not stay readable;
    // otherwise it just returns, being non-blocking.
    ssize_t n = read(timerFd, &expirations, sizeof expirations);
    (void)n;
    timerArmedAt = 0;
}

void wakeAt(uint64_t deadline, uint64_t now) {
    if (timerFd < 0) return;
    // An expired timer stays readable until its count is read, and epoll would report it again at
    // each wait.
    if (timerArmedAt != 0 && timerArmedAt <= now) {
        uint64_t expirations;
        ssize_t n = read(timerFd, &expirations, sizeof expirations);
        (void)n;
        timerArmedAt = 0;
    }
    // One timer serves all lines and the earliest deadline wins, so an earlier one already set is
    // kept. A deadline of 0, flushAged's answer for nothing pending, arms nothing.
    if (deadline == 0 || (timerArmedAt != 0 && timerArmedAt <= deadline)) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(deadline / 1000000000ull);
    when.it_value.tv_nsec = static_cast<long>(deadline % 1000000000ull);
    // Recorded only on success, so after a failure the next call tries again.
    if (timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0) timerArmedAt = deadline;
}

}  // namespace pc::line

namespace pc::machine {

void flushLines() { line::flushAll(); }

}  // namespace pc::machine
