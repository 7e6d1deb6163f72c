#include "pc/watch_socket.h"
#include "host/path_names.h"
#include "host/user_name.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437.h"
#include "pc/door_log.h"
#include "host/sysop_tty.h"
#include "pc/machine.h"
#include "pc/node_status.h"
#include "host/timers.h"
#include "host/watch_protocol.h"
#include "host/wire_socket.h"

namespace pc {

namespace {

void greetingExpired(int) { watch::greetingDue(); }
// A connection to the socket has not said what it wants: last of the machine's wake-ups.
const timers::Timer firstGreetingTimer = timers::claim(15, 1, greetingExpired);

constexpr uint64_t greetingTime = 5000 * timers::millisecond;
constexpr int greetingSlots = 4;
constexpr int backlog = 8;

struct Peer {
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
};

struct Greeting {
    Peer peer;
    uint64_t deadline = 0;
    char bytes[watchproto::helloLimit];
    uint32_t count = 0;
};

int listenFd = -1;
char socketName[sizeof(sockaddr_un::sun_path)] = "";
dev_t socketDevice = 0;
ino_t socketInode = 0;
bool socketKnown = false;  // the name's device and inode, to remove only our own

Greeting greetings[greetingSlots];

// Connections the listener could not take for want of descriptors or memory: tried
// again as a line's caller is (wire_socket.h), then the socket is closed with a word.
using wire::acceptRetryInterval;
using wire::acceptTries;
uint8_t acceptFailures = 0;
uint64_t acceptRetryAt = 0;  // 0: the listener is watched

// Refused connections are logged at most once a second; the line that goes out tells
// how many were refused unlogged since the last.
constexpr uint64_t refusalLogInterval = 1000 * timers::millisecond;
uint64_t lastRefusalLogged = 0;
bool refusalLoggedYet = false;
uint32_t refusalsUnlogged = 0;

Peer watcher;
char watcherName[96] = "";
uint16_t watcherColumns = 80, watcherRows = 25;
bool redrawRequested = false;

// A command of the client's split across reads.
enum class Framing : uint8_t { bytes, escaped, size };
Framing framing = Framing::bytes;
uint8_t sizeBytes[4];
uint8_t sizeCount = 0;

// What the door told for the status answer.
bool statusTold = false;
int16_t statusNode = 0;
Text statusUser;
int16_t statusMinutesOn = 0, statusMinutesLeft = 0;
bool statusInChat = false;
bool shellRunning = false;

// Two doors that start or end at once on one name take turns in its directory, so one
// never removes the socket the other has just made. No lock (a directory we may not
// read) only loses that guard.
struct DirectoryLock {
    int fd = -1;
    bool missing = false;
};

DirectoryLock lockDirectoryOf(const char* name) {
    char directory[sizeof socketName];
    host::directoryOf(name, directory, sizeof directory);
    DirectoryLock lock;
    lock.fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd < 0) {
        lock.missing = errno == ENOENT || errno == ENOTDIR;
        return lock;
    }
    // Held for a few system calls at most; one that is held for long is not waited for.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return lock;
}

void unlock(DirectoryLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);  // the lock goes with the descriptor
    lock.fd = -1;
}

sockaddr_un addressOf(const char* name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
    return address;
}

// A socket bound to the name with mode 0600, listening; -1 with errno.
int bindListener(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    mode_t before = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bindError = errno;
    ::umask(before);
    if (bound != 0 || ::listen(fd, backlog) != 0) {
        int error = bound != 0 ? bindError : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

enum class Holder : uint8_t { nobody, liveDoor, notOurs };

// Who holds a socket name that is in use: a door that answers (never taken from it),
// one we may not even connect to, or nobody (a door that ended left it).
Holder holderOf(const sockaddr_un& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return Holder::liveDoor;
    Holder holder = Holder::liveDoor;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN ||
        errno == EINPROGRESS) {
        // Asked for its status, so the other door has no silent connection to report.
        char hello[watchproto::helloLimit];
        int length = std::snprintf(hello, sizeof hello, "%s %s\n", watchproto::helloWord, watchproto::statusWord);
        (void)::send(probe, hello, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else if (errno == ECONNREFUSED || errno == ENOENT) {
        holder = Holder::nobody;
    } else if (errno == EACCES || errno == EPERM) {
        holder = Holder::notOurs;
    }
    ::close(probe);
    return holder;
}

void rememberSocket() {
    struct stat made = {};
    socketKnown = ::stat(socketName, &made) == 0;
    socketDevice = made.st_dev;
    socketInode = made.st_ino;
}

void logLine(const char* text) {
    startLogLine();
    addToLogLine("Console: ");
    addToLogLine(text);
    finishLogLine();
}

void logRefusal(const char* text) {
    uint64_t now = timers::now();
    if (refusalLoggedYet && now - lastRefusalLogged < refusalLogInterval) {
        if (refusalsUnlogged < 0xFFFFFFFFu) ++refusalsUnlogged;
        return;
    }
    refusalLoggedYet = true;
    lastRefusalLogged = now;
    if (refusalsUnlogged == 0) {
        logLine(text);
        return;
    }
    char line[320];
    std::snprintf(line, sizeof line, "%s (and %u more refused since the last such line)", text,
                  static_cast<unsigned>(refusalsUnlogged));
    refusalsUnlogged = 0;
    logLine(line);
}

void tellUnloggedRefusals() {
    if (refusalsUnlogged == 0) return;
    char line[96];
    std::snprintf(line, sizeof line, "%u more connection%s refused since the last such line",
                  static_cast<unsigned>(refusalsUnlogged), refusalsUnlogged == 1 ? "" : "s");
    refusalsUnlogged = 0;
    logLine(line);
}

void answer(int fd, const char* text, size_t length) {
    // A fresh connection's buffer takes a line; a peer that is gone already loses it.
    (void)::send(fd, text, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void refuse(const Peer& peer, const char* why) {
    char line[watchproto::answerLimit];
    int length = std::snprintf(line, sizeof line, "-%s\n", why);
    answer(peer.fd, line, static_cast<size_t>(length));
    ::close(peer.fd);
}

void closeGreeting(Greeting& g) {
    machine::watchDescriptor(g.peer.fd, 0);
    ::close(g.peer.fd);
    g = Greeting{};
}

void armGreetingTimer() {
    uint64_t first = acceptRetryAt != 0 ? acceptRetryAt : timers::never;
    for (const Greeting& g : greetings)
        if (g.peer.fd >= 0 && g.deadline < first) first = g.deadline;
    if (first == timers::never)
        timers::disarm(firstGreetingTimer);
    else
        timers::arm(firstGreetingTimer, first);
}

// The status answer's fields, UTF-8; a tab or line end in a name cannot split them, as
// control bytes show as the PC's pictures.
void appendGlyphs(char*& at, const char* end, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count && end - at > 4; ++i) {
        uint8_t ch = bytes[i];
        if (ch >= 0x20 && ch < 0x7F)
            *at++ = static_cast<char>(ch);
        else
            at += cp437::encodeGlyph(ch, at);
    }
}

void answerStatus(int fd) {
    char line[watchproto::answerLimit];
    char* at = line;
    const char* end = line + sizeof line - 160;  // room for the fields after the name
    *at++ = '=';
    // A door that names itself says so in a field before the node's.
    if (programNamed()) at += std::snprintf(at, 40, "%s\t", programName());
    if (statusTold) {
        at += std::snprintf(at, 8, "%d", statusNode);
        *at++ = '\t';
        appendGlyphs(at, end, statusUser.bytes, statusUser.length);
        at += std::snprintf(at, 24, "\t%d\t%d\t", statusMinutesOn, statusMinutesLeft);
    } else {
        at += std::snprintf(at, 8, "?\t\t\t\t");
    }
    const char* doing = shellRunning ? "shell" : !statusTold ? "starting" : statusInChat ? "chat" : "online";
    at += std::snprintf(at, 16, "%s\t", doing);
    if (watcher.fd >= 0) at += std::snprintf(at, sizeof watcherName + 16, "%s", watcherName);
    *at++ = '\n';
    answer(fd, line, static_cast<size_t>(at - line));
}

bool peerLeft(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The greeting is complete: attaches (true), answers the status, or refuses.
bool greeted(Greeting& g) {
    char words[4][24] = {};
    unsigned columns = 0, rows = 0;
    int read = std::sscanf(g.bytes, "%23s %23s %u %u", words[0], words[1], &columns, &rows);
    bool ours = read >= 2 && std::strcmp(words[0], watchproto::helloWord) == 0;
    Peer peer = g.peer;
    machine::watchDescriptor(peer.fd, 0);
    g = Greeting{};
    armGreetingTimer();

    if (ours && read == 2 && std::strcmp(words[1], watchproto::statusWord) == 0) {
        answerStatus(peer.fd);
        ::close(peer.fd);
        return false;
    }
    if (!ours || read != 4 || std::strcmp(words[1], watchproto::attachWord) != 0) {
        refuse(peer, "that is no watcher's greeting");
        logRefusal("a connection sent no watcher's greeting; closed");
        return false;
    }
    char name[64];
    host::nameOfUser(peer.uid, name, sizeof name);
    char line[256];
    // One that has left with nothing unread is not in the way, seen or not.
    if (watcher.fd >= 0 && peerLeft(watcher.fd)) watch::dropWatcher("detached");
    if (watcher.fd >= 0) {
        std::snprintf(line, sizeof line, "this door is already watched by %s; one watcher at a time", watcherName);
        refuse(peer, line);
        std::snprintf(line, sizeof line, "watcher %s (pid %ld) refused: %s watches", name, static_cast<long>(peer.pid),
                      watcherName);
        logRefusal(line);
        return false;
    }
    watcher = peer;
    std::snprintf(watcherName, sizeof watcherName, "%s (pid %ld)", name, static_cast<long>(peer.pid));
    watcherColumns = columns >= 1 && columns <= 1000 ? static_cast<uint16_t>(columns) : 80;
    watcherRows = rows >= 1 && rows <= 1000 ? static_cast<uint16_t>(rows) : 25;
    framing = Framing::bytes;
    redrawRequested = false;
    answer(watcher.fd, "+\n", 2);
    std::snprintf(line, sizeof line, "watcher %s attached", watcherName);
    logLine(line);
    return true;
}

// Reads what a greeting connection has sent; true when it has just attached a watcher.
bool readGreeting(Greeting& g) {
    ssize_t n = ::recv(g.peer.fd, g.bytes + g.count, sizeof g.bytes - 1 - g.count, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
        closeGreeting(g);  // gone without a word: nothing to answer
        armGreetingTimer();
        return false;
    }
    g.count += static_cast<uint32_t>(n);
    g.bytes[g.count] = '\0';
    if (std::memchr(g.bytes, '\n', g.count) != nullptr) return greeted(g);
    if (g.count == sizeof g.bytes - 1) {
        refuse(g.peer, "that is no watcher's greeting");
        machine::watchDescriptor(g.peer.fd, 0);
        g = Greeting{};
        armGreetingTimer();
        logRefusal("a connection sent no watcher's greeting; closed");
    }
    return false;
}

// The listener could not take a connection: tried again later while a descriptor may
// be freed; at the last try the socket is closed, and the door goes on unwatched.
void acceptFailed(int failure) {
    if (++acceptFailures < acceptTries) {
        machine::watchDescriptor(listenFd, 0);  // ready all the while: no wait would sleep
        acceptRetryAt = timers::now() + acceptRetryInterval;
        armGreetingTimer();
        return;
    }
    char line[sizeof socketName + 160];
    std::snprintf(line, sizeof line,
                  "LANGDOOR_CONSOLE=socket:%s: cannot take a connection: %s; nobody can watch this door", socketName,
                  std::strerror(failure));
    watch::closeAll();
    logLine(line);  // the log only: the screen is the program's
}

void takeConnection(int fd) {
    Peer peer;
    peer.fd = fd;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        ::close(fd);
        return;
    }
    peer.uid = credentials.uid;
    peer.pid = credentials.pid;
    if (peer.uid != ::geteuid() && peer.uid != 0) {
        char name[64];
        host::nameOfUser(peer.uid, name, sizeof name);
        char line[160];
        std::snprintf(line, sizeof line, "user %s may not watch this door; only its own user and root may", name);
        refuse(peer, line);
        std::snprintf(line, sizeof line, "watcher refused: %s (uid %u, pid %ld) is neither the door's user nor root",
                      name, static_cast<unsigned>(peer.uid), static_cast<long>(peer.pid));
        logRefusal(line);
        return;
    }
    for (Greeting& g : greetings) {
        if (g.peer.fd >= 0) continue;
        g.peer = peer;
        g.deadline = timers::now() + greetingTime;
        g.count = 0;
        machine::watchDescriptor(fd, POLLIN);
        armGreetingTimer();
        return;
    }
    refuse(peer, "too many connections wait to be greeted; try again");
    logRefusal("a connection refused: too many wait to be greeted");
}

}  // namespace

void setNodeStatus(int16_t node, const Text& user, int16_t minutesOn, int16_t minutesLeft, bool inChat) {
    machine::boundary();
    statusTold = true;
    statusNode = node;
    statusUser = user;
    statusMinutesOn = minutesOn;
    statusMinutesLeft = minutesLeft;
    statusInChat = inChat;
}

namespace watch {

bool listenAt(const char* name, char* why, size_t whySize, bool& replaced) {
    closeAll();
    refusalLoggedYet = false;
    replaced = false;
    statusTold = false;
    shellRunning = false;
    if (*name == '\0') {
        std::snprintf(why, whySize, "no path given");
        return false;
    }
    if (std::strlen(name) >= sizeof socketName) {
        std::snprintf(why, whySize, "the name is longer than the %zu bytes a socket's name may have",
                      sizeof socketName - 1);
        return false;
    }
    DirectoryLock lock = lockDirectoryOf(name);
    if (lock.missing) {
        std::snprintf(why, whySize, "no such directory");
        return false;
    }
    sockaddr_un address = addressOf(name);
    int fd = bindListener(address);
    if (fd < 0 && errno == EADDRINUSE) {
        struct stat there = {};
        Holder holder = Holder::nobody;
        if (::lstat(name, &there) == 0 && !S_ISSOCK(there.st_mode)) {
            std::snprintf(why, whySize, "a file that is no socket is there");
            unlock(lock);
            return false;
        }
        holder = holderOf(address);
        char owner[64];
        host::nameOfUser(there.st_uid, owner, sizeof owner);
        if (holder != Holder::nobody) {
            if (holder == Holder::liveDoor)
                std::snprintf(why, whySize, "another door listens there");
            else
                std::snprintf(why, whySize, "another user's socket is there, %s's (uid %u)", owner,
                              static_cast<unsigned>(there.st_uid));
            unlock(lock);
            return false;
        }
        if (::unlink(name) != 0 && errno != ENOENT) {
            // A socket a door of another user left, in a directory that keeps it for them.
            int error = errno;
            std::snprintf(why, whySize, "a socket %s (uid %u) left is there and may not be removed: %s", owner,
                          static_cast<unsigned>(there.st_uid), std::strerror(error));
            unlock(lock);
            return false;
        }
        replaced = true;
        fd = bindListener(address);
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            std::snprintf(why, whySize, "no such directory");
        else
            std::snprintf(why, whySize, "cannot listen there: %s", std::strerror(errno));
        unlock(lock);
        return false;
    }
    listenFd = fd;
    std::snprintf(socketName, sizeof socketName, "%s", name);
    rememberSocket();
    unlock(lock);
    machine::watchDescriptor(listenFd, POLLIN);
    return true;
}

bool listening() { return listenFd >= 0; }

const char* socketPath() { return socketName; }

int listener() { return listenFd; }

void closeAll() {
    tellUnloggedRefusals();
    acceptRetryAt = 0;
    acceptFailures = 0;
    if (watcher.fd >= 0) {
        machine::watchDescriptor(watcher.fd, 0);
        ::close(watcher.fd);
        watcher = Peer{};
    }
    for (Greeting& g : greetings)
        if (g.peer.fd >= 0) closeGreeting(g);
    timers::disarm(firstGreetingTimer);
    if (listenFd < 0) return;
    DirectoryLock lock = lockDirectoryOf(socketName);
    machine::watchDescriptor(listenFd, 0);
    ::close(listenFd);
    listenFd = -1;
    struct stat there = {};
    // Another door may have made a socket of this name since (ours was removed by hand).
    if (socketKnown && ::lstat(socketName, &there) == 0 && there.st_dev == socketDevice && there.st_ino == socketInode)
        ::unlink(socketName);
    unlock(lock);
    socketKnown = false;
    socketName[0] = '\0';
}

int descriptors(int* fds, short* events, int capacity) {
    int count = 0;
    if (listenFd >= 0 && acceptRetryAt == 0 && count < capacity) {
        fds[count] = listenFd;
        events[count++] = POLLIN;
    }
    for (const Greeting& g : greetings) {
        if (g.peer.fd < 0 || count == capacity) continue;
        fds[count] = g.peer.fd;
        events[count++] = POLLIN;
    }
    return count;
}

bool serviceConnections(bool listenerReady) {
    if (listenFd < 0) return false;
    bool attachedNow = false;
    for (Greeting& g : greetings)
        if (g.peer.fd >= 0 && readGreeting(g)) attachedNow = true;
    if (!listenerReady || acceptRetryAt != 0) return attachedNow;
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptFailed(errno);
            break;
        }
        acceptFailures = 0;
        takeConnection(fd);
    }
    // A greeting may have come with the connection.
    for (Greeting& g : greetings)
        if (g.peer.fd >= 0 && readGreeting(g)) attachedNow = true;
    return attachedNow;
}

timers::Timer greetingTimer() { return firstGreetingTimer; }

void greetingDue() {
    uint64_t now = timers::now();
    if (acceptRetryAt != 0 && acceptRetryAt <= now && listenFd >= 0) {
        acceptRetryAt = 0;
        machine::watchDescriptor(listenFd, POLLIN);  // the next wait finds the connection again
    }
    for (Greeting& g : greetings) {
        if (g.peer.fd < 0 || g.deadline > now) continue;
        closeGreeting(g);
        logRefusal("a connection sent no greeting in 5 s; closed");
    }
    armGreetingTimer();
}

bool attached() { return watcher.fd >= 0; }

int connection() { return watcher.fd; }

void terminalSize(uint16_t& columns, uint16_t& rows) {
    columns = watcherColumns;
    rows = watcherRows;
}

int readTyped(uint8_t* buffer, int capacity) {
    if (watcher.fd < 0) return -1;
    ssize_t n = ::recv(watcher.fd, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n <= 0) return -1;
    int kept = 0;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = buffer[i];
        switch (framing) {
            case Framing::bytes:
                if (b == watchproto::escape)
                    framing = Framing::escaped;
                else
                    buffer[kept++] = b;
                break;
            case Framing::escaped:
                framing = Framing::bytes;
                if (b == watchproto::escape) {
                    buffer[kept++] = b;
                } else if (b == watchproto::sizeCommand) {
                    framing = Framing::size;
                    sizeCount = 0;
                }
                break;  // any other command is not known here and is dropped
            case Framing::size:
                sizeBytes[sizeCount++] = b;
                if (sizeCount == 4) {
                    uint16_t columns = static_cast<uint16_t>(sizeBytes[0] << 8 | sizeBytes[1]);
                    uint16_t rows = static_cast<uint16_t>(sizeBytes[2] << 8 | sizeBytes[3]);
                    if (columns >= 1 && columns <= 1000) watcherColumns = columns;
                    if (rows >= 1 && rows <= 1000) watcherRows = rows;
                    redrawRequested = true;
                    framing = Framing::bytes;
                }
                break;
        }
    }
    return kept;
}

bool takeRedrawRequest() {
    bool asked = redrawRequested;
    redrawRequested = false;
    return asked;
}

int32_t writeSome(const char* bytes, uint32_t count) { return host::writeSomeTo(watcher.fd, bytes, count, true); }

void dropWatcher(const char* how) {
    if (watcher.fd < 0) return;
    machine::watchDescriptor(watcher.fd, 0);
    ::close(watcher.fd);
    watcher = Peer{};
    char line[192];
    std::snprintf(line, sizeof line, "watcher %s %s", watcherName, how);
    logLine(line);
    watcherName[0] = '\0';
}

void noteShellRunning(bool running) { shellRunning = running; }

}  // namespace watch

}  // namespace pc
