#include "watch/watch_client.h"
#include "host/path_names.h"
#include "host/user_name.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cp437.h"
#include "host/sysop_tty.h"
#include "host/watch_protocol.h"

namespace pc::watch {

namespace {

constexpr int answerMilliseconds = 5000;
constexpr int statusMilliseconds = 2000;
constexpr int mostDoors = 64;
constexpr size_t nameRoom = sizeof(sockaddr_un::sun_path);

uint64_t monotonicMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Room for a name with every byte shown as a picture of three bytes.
constexpr size_t shownRoom = 3 * nameRoom + 1;

// Length of the UTF-8 character at text that is no control character (C1 among the
// controls), 0 when the bytes are no such character.
size_t plainCharacterAt(const unsigned char* text) {
    unsigned char b = text[0];
    if (b >= 0x20 && b < 0x7F) return 1;
    size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0) return 0;
    uint32_t code = b & (0x3Fu >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3Fu);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0) return 0;
    return length;
}

// A file name as the door log shows text: whatever bytes it holds, none drives the
// terminal. A control byte, and a byte of no proper character, shows as the PC's
// picture for it.
const char* visible(const char* name, char (&out)[shownRoom]) {
    size_t at = 0;
    for (auto* c = reinterpret_cast<const unsigned char*>(name); *c != '\0' && at + 4 < sizeof out;) {
        size_t length = plainCharacterAt(c);
        if (length == 0) {
            at += cp437::encodeGlyph(*c, out + at);
            ++c;
            continue;
        }
        for (size_t i = 0; i < length; ++i) out[at++] = static_cast<char>(c[i]);
        c += length;
    }
    out[at] = '\0';
    return out;
}

// Whether the door at the other end of fd may be talked to: it runs as the watcher's
// own user. Root trusts a root door, and the door of the user who owns the socket's
// directory when nobody else may write there (nobody else could have made the name).
// False with the peer's name in why.
bool trustedPeer(int fd, const char* path, char* why, size_t whySize) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        std::snprintf(why, whySize, "who listens there cannot be told: %s", std::strerror(errno));
        return false;
    }
    uid_t own = ::geteuid();
    if (credentials.uid == own) return true;
    if (own == 0) {
        if (credentials.uid == 0) return true;
        char directory[nameRoom];
        host::directoryOf(path, directory, sizeof directory);
        struct stat there = {};
        if (::stat(directory, &there) == 0 && there.st_uid == credentials.uid &&
            (there.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return true;
    }
    char user[64];
    host::nameOfUser(credentials.uid, user, sizeof user);
    std::snprintf(why, whySize, "it is held by user %s (uid %u, pid %ld), not by a door of yours", user,
                  static_cast<unsigned>(credentials.uid), static_cast<long>(credentials.pid));
    return false;
}

// A connection to the door at path; -1 with the reason in why, -2 when what listens
// there is no door of the watcher's (its owner in why). Nothing is sent on it before
// the peer is known to be one.
int connectTo(const char* path, char* why, size_t whySize) {
    if (std::strlen(path) >= nameRoom) {
        std::snprintf(why, whySize, "the name is longer than a socket's name may be");
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(why, whySize, "%s", std::strerror(errno));
        return -1;
    }
    // A door too busy to take connections is not waited for long.
    timeval limit{answerMilliseconds / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        if (trustedPeer(fd, path, why, whySize)) return fd;
        ::close(fd);
        return -2;
    }
    int error = errno;
    ::close(fd);
    if (error == ENOENT)
        std::snprintf(why, whySize, "no such socket");
    else if (error == ECONNREFUSED)
        std::snprintf(why, whySize, "no door listens there (a door that ended may have left it)");
    else if (error == EAGAIN || error == EINPROGRESS)
        std::snprintf(why, whySize, "the door takes no connection");
    else
        std::snprintf(why, whySize, "%s", std::strerror(error));
    return -1;
}

bool sendAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The door's one-line answer, without its line end. Read a byte at a time: what follows
// the line is the terminal's and stays in the socket.
bool readAnswer(int fd, char* line, size_t size, int milliseconds) {
    uint64_t deadline = monotonicMilliseconds() + static_cast<uint64_t>(milliseconds);
    size_t count = 0;
    for (;;) {
        uint64_t now = monotonicMilliseconds();
        if (now >= deadline) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char ch = 0;
        ssize_t n = ::recv(fd, &ch, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (ch == '\n') {
            line[count] = '\0';
            return true;
        }
        if (count + 1 < size) line[count++] = ch;
    }
}

// What a socket says is shown as text: whatever listens there, no byte of it drives the
// terminal outside the watch itself.
char* printable(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        auto b = static_cast<unsigned char>(*c);
        auto next = static_cast<unsigned char>(c[1]);
        if (b < 0x20 || b == 0x7F) {
            *c = '?';
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080-U+009F, CSI among them
            *c = '?';
            *++c = '?';
        }
    }
    return text;
}

// Status -------------------------------------------------------------------------------

struct DoorStatus {
    char socket[nameRoom];
    char door[128];       // the door's own name: a door that gives none is a langdoor
    char fields[6][128];  // node, user, minutes on, minutes left, doing, watcher
};

const char* doorName(const DoorStatus& d) { return d.door; }

bool askStatus(const char* path, DoorStatus& status) {
    char why[192];
    int fd = connectTo(path, why, sizeof why);
    if (fd == -2) {
        char shown[shownRoom];
        std::fprintf(stderr, "langdoor: not listed: %s: %s\n", visible(path, shown), why);
    }
    if (fd < 0) return false;
    char hello[watchproto::helloLimit];
    int length = std::snprintf(hello, sizeof hello, "%s %s\n", watchproto::helloWord, watchproto::statusWord);
    char line[watchproto::answerLimit];
    (void)sendAll(fd, hello, static_cast<size_t>(length));
    bool answered = readAnswer(fd, line, sizeof line, statusMilliseconds);
    ::close(fd);
    if (!answered || line[0] != '=') return false;
    std::memset(status.fields, 0, sizeof status.fields);
    std::snprintf(status.door, sizeof status.door, "langdoor");
    const char* at = line + 1;
    int tabs = 0;
    for (const char* c = at; *c != '\0'; ++c) tabs += *c == '\t' ? 1 : 0;
    if (tabs >= 6) {  // seven fields: the door's name first
        const char* end = std::strchr(at, '\t');
        size_t n = static_cast<size_t>(end - at);
        if (n >= sizeof status.door) n = sizeof status.door - 1;
        std::memcpy(status.door, at, n);
        status.door[n] = '\0';
        printable(status.door);
        at = end + 1;
    }
    for (int field = 0; field < 6; ++field) {
        const char* end = std::strchr(at, '\t');
        size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (n >= sizeof status.fields[field]) n = sizeof status.fields[field] - 1;
        std::memcpy(status.fields[field], at, n);
        printable(status.fields[field]);
        if (end == nullptr) break;
        at = end + 1;
    }
    return true;
}

// Cut or padded to width characters of UTF-8, what a column of the list is counted in.
void printPadded(const char* text, size_t width) {
    size_t shown = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        bool starts = (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
        if (starts && shown == width) break;
        if (starts) ++shown;
        std::fputc(*c, stdout);
    }
    for (; shown < width; ++shown) std::fputc(' ', stdout);
}

// By the door's name, then the socket: each door's nodes under its name.
int compareStatus(const void* a, const void* b) {
    const auto* left = static_cast<const DoorStatus*>(a);
    const auto* right = static_cast<const DoorStatus*>(b);
    int byName = std::strcmp(doorName(*left), doorName(*right));
    return byName != 0 ? byName : std::strcmp(left->socket, right->socket);
}

int watchSocket(const char* path);

int chooseAndWatch(const char* directory) {
    static DoorStatus doors[mostDoors];
    int count = 0;
    char shownDirectory[shownRoom];
    visible(directory, shownDirectory);
    DIR* listing = ::opendir(directory);
    if (listing == nullptr) {
        std::fprintf(stderr, "langdoor: cannot list %s: %s\n", shownDirectory, std::strerror(errno));
        return 1;
    }
    while (dirent* entry = ::readdir(listing)) {
        if (count == mostDoors) break;
        char path[nameRoom];
        int length = std::snprintf(path, sizeof path, "%s/%s", directory, entry->d_name);
        if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
        struct stat there = {};
        if (::lstat(path, &there) != 0 || !S_ISSOCK(there.st_mode)) continue;
        // A socket no door answers on (one a door that ended left) is no door to list.
        if (!askStatus(path, doors[count])) continue;
        std::snprintf(doors[count].socket, sizeof doors[count].socket, "%s", path);
        ++count;
    }
    ::closedir(listing);
    if (count == 0) {
        std::fprintf(stderr, "langdoor: no door answers on a socket in %s\n", shownDirectory);
        return 1;
    }
    std::qsort(doors, static_cast<size_t>(count), sizeof doors[0], compareStatus);
    std::printf("  #  NODE  USER                   ON  LEFT  DOING     SOCKET\n");
    for (int i = 0; i < count; ++i) {
        const DoorStatus& d = doors[i];
        if (i == 0 || std::strcmp(doorName(d), doorName(doors[i - 1])) != 0) std::printf("%s:\n", doorName(d));
        std::printf("%3d  %4s  ", i + 1, d.fields[0]);
        printPadded(d.fields[1], 20);
        std::printf(" %4s  %4s  ", d.fields[2], d.fields[3]);
        printPadded(d.fields[4], 8);
        const char* name = std::strrchr(d.socket, '/');
        char shown[shownRoom];
        std::printf("  %s", visible(name != nullptr ? name + 1 : d.socket, shown));
        if (d.fields[5][0] != '\0') std::printf("  (watched by %s)", d.fields[5]);
        std::printf("\n");
    }
    for (;;) {
        std::printf("Watch which door (1-%d, Enter for none)? ", count);
        std::fflush(stdout);
        char answer[32];
        if (std::fgets(answer, sizeof answer, stdin) == nullptr || answer[0] == '\n') return 0;
        char* end = nullptr;
        long chosen = std::strtol(answer, &end, 10);
        if (end != answer && (*end == '\n' || *end == '\0') && chosen >= 1 && chosen <= count)
            return watchSocket(doors[chosen - 1].socket);
        std::printf("There is no door %s", answer);
        if (std::strchr(answer, '\n') == nullptr) std::printf("\n");
    }
}

// Watching ------------------------------------------------------------------------------

// Bytes on their way: the door's to the terminal, the terminal's to the door.
struct Flow {
    char bytes[64 * 1024];
    size_t start = 0, count = 0;
    size_t room() const { return sizeof bytes - start - count; }
    void add(const char* data, size_t n) {
        if (count == 0) start = 0;
        std::memcpy(bytes + start + count, data, n);
        count += n;
    }
    void taken(size_t n) {
        start += n;
        count -= n;
        if (count == 0) start = 0;
    }
};

Flow toTerminal, toDoor;

void queueSize() {
    uint16_t columns = 0, rows = 0;
    host::ttySize(columns, rows);
    if (toDoor.room() < watchproto::sizeCommandLength) return;
    const char command[watchproto::sizeCommandLength] = {
        static_cast<char>(watchproto::escape), static_cast<char>(watchproto::sizeCommand),
        static_cast<char>(columns >> 8),       static_cast<char>(columns & 0xFF),
        static_cast<char>(rows >> 8),          static_cast<char>(rows & 0xFF)};
    toDoor.add(command, sizeof command);
}

// Typed bytes for the door; true at Ctrl-], which is the watcher's own.
bool takeTyped(const uint8_t* typed, int count) {
    for (int i = 0; i < count; ++i) {
        if (typed[i] == watchproto::detachKey) return true;
        // What the door cannot take yet is dropped; the detach key is still seen.
        if (toDoor.room() < 2) continue;
        char b = static_cast<char>(typed[i]);
        if (typed[i] == watchproto::escape) toDoor.add(&b, 1);
        toDoor.add(&b, 1);
    }
    return false;
}

void writeToTerminal(const char* text) {
    size_t n = std::strlen(text);
    if (toTerminal.room() >= n) toTerminal.add(text, n);
}

// The terminal as it was: its modes, its colours and cursor, its title, and the cursor
// below the door's screen.
void giveTerminalBack() {
    uint16_t columns = 0, rows = 0;
    host::ttySize(columns, rows);
    char tail[64];
    std::snprintf(tail, sizeof tail, "\x1b[0m\x1b[?25h\x1b[23;2t\x1b[%d;1H\r\n", rows < 25 ? rows : 25);
    writeToTerminal(tail);
    // The rest is given a moment; a terminal that takes nothing is not waited for.
    for (int i = 0; i < 50 && toTerminal.count > 0; ++i) {
        int32_t n = host::writeSome(toTerminal.bytes + toTerminal.start, static_cast<uint32_t>(toTerminal.count));
        if (n < 0) break;
        toTerminal.taken(static_cast<size_t>(n));
        if (toTerminal.count == 0) break;
        pollfd p{host::ttyOutput(), POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    host::closeTty();
}

enum class Ending : uint8_t { detached, doorClosed, terminalGone, signalled };

// The size, stops and continues, and every signal whose default ends the process: the
// terminal gets its modes back before it ends.
constexpr int watchedSignals[] = {SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT,   SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,
                                  SIGALRM,  SIGUSR1, SIGUSR2, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};

int signalDescriptor(sigset_t& before) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : watchedSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &before);
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// A signal: true when it ends the watch (its number in ending).
bool takeSignal(int fd, int& signalNumber) {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int s = static_cast<int>(info.ssi_signo);
        if (s == SIGWINCH) {
            queueSize();
        } else if (s == SIGCONT) {
            host::enterRawMode();
            queueSize();  // the whole screen again after a stop
        } else if (s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) {
            // Stopped in the terminal's own modes; raw again when continued.
            host::restoreTtyModes();
            ::kill(::getpid(), SIGSTOP);
        } else {
            signalNumber = s;
            return true;
        }
    }
    return false;
}

Ending relay(int door, int signals, int& signalNumber) {
    uint8_t typed[1024];
    for (;;) {
        pollfd set[4];
        set[0] = pollfd{host::ttyInput(), POLLIN, 0};
        set[1] = pollfd{host::ttyOutput(), static_cast<short>(toTerminal.count > 0 ? POLLOUT : 0), 0};
        short doorEvents = toTerminal.room() >= 4096 ? POLLIN : 0;
        if (toDoor.count > 0) doorEvents = static_cast<short>(doorEvents | POLLOUT);
        set[2] = pollfd{door, doorEvents, 0};
        set[3] = pollfd{signals, POLLIN, 0};
        int ready = ::poll(set, 4, -1);
        if (ready < 0 && errno != EINTR) return Ending::terminalGone;
        if (set[3].revents != 0 && takeSignal(signals, signalNumber)) return Ending::signalled;
        if (set[0].revents != 0) {
            int n = host::readWaiting(typed, sizeof typed);
            if (n < 0) return Ending::terminalGone;
            if (takeTyped(typed, n)) return Ending::detached;
        }
        if ((set[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = ::recv(door, toTerminal.bytes + toTerminal.start + toTerminal.count, toTerminal.room(), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return Ending::doorClosed;
            if (n > 0) toTerminal.count += static_cast<size_t>(n);
        }
        if (toDoor.count > 0 && (set[2].revents & POLLOUT) != 0) {
            ssize_t n = ::send(door, toDoor.bytes + toDoor.start, toDoor.count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EINTR && errno != EAGAIN) return Ending::doorClosed;
            if (n > 0) toDoor.taken(static_cast<size_t>(n));
        }
        if (toTerminal.count > 0) {
            int32_t n = host::writeSome(toTerminal.bytes + toTerminal.start, static_cast<uint32_t>(toTerminal.count));
            if (n < 0) return Ending::terminalGone;
            toTerminal.taken(static_cast<size_t>(n));
        }
    }
}

int watchSocket(const char* socketPath) {
    char why[192];
    struct stat there = {};
    int door = -1;
    // The name as shown in every line and in the title; socketPath is what is opened.
    char path[shownRoom];
    visible(socketPath, path);
    if (::lstat(socketPath, &there) == 0 && !S_ISSOCK(there.st_mode))
        std::snprintf(why, sizeof why, "it is no socket");
    else
        door = connectTo(socketPath, why, sizeof why);
    if (door == -2) {
        std::fprintf(stderr, "langdoor: will not watch %s: %s\n", path, why);
        return 1;
    }
    if (door < 0) {
        std::fprintf(stderr, "langdoor: cannot watch %s: %s\n", path, why);
        return 1;
    }
    if (!host::openTty(nullptr)) {
        ::close(door);
        std::fprintf(stderr, "langdoor: --watch needs a terminal on standard input and output\n");
        return 1;
    }
    uint16_t columns = 0, rows = 0;
    host::ttySize(columns, rows);
    char hello[watchproto::helloLimit];
    int length = std::snprintf(hello, sizeof hello, "%s %s %u %u\n", watchproto::helloWord, watchproto::attachWord,
                               columns, rows);
    char answer[watchproto::answerLimit];
    // A door that refuses the peer at once may have closed before the greeting went out:
    // its line is read all the same.
    (void)sendAll(door, hello, static_cast<size_t>(length));
    if (!readAnswer(door, answer, sizeof answer, answerMilliseconds) || (answer[0] != '+' && answer[0] != '-')) {
        ::close(door);
        host::closeTty();
        std::fprintf(stderr, "langdoor: cannot watch %s: the door gave no answer\n", path);
        return 1;
    }
    if (answer[0] == '-') {
        ::close(door);
        host::closeTty();
        std::fprintf(stderr, "langdoor: cannot watch %s: %s\n", path, printable(answer + 1));
        return 1;
    }

    sigset_t before;
    int signals = signalDescriptor(before);
    toTerminal = Flow{};
    toDoor = Flow{};
    host::enterRawMode();
    char title[shownRoom + 64];
    std::snprintf(title, sizeof title, "\x1b[22;2t\x1b]2;langdoor: %s (Ctrl-] detaches)\x07", path);
    writeToTerminal(title);
    int signalNumber = 0;
    Ending ending = relay(door, signals, signalNumber);
    ::close(door);
    giveTerminalBack();
    if (ending == Ending::signalled) {
        std::fprintf(stderr, "langdoor: stopped watching %s (signal %d); the door goes on\n", path, signalNumber);
        ::signal(signalNumber, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        ::raise(signalNumber);
        return 1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (signals >= 0) ::close(signals);
    if (ending == Ending::detached) {
        std::fprintf(stderr, "langdoor: detached from %s; the door goes on\n", path);
    } else if (ending == Ending::terminalGone) {
        std::fprintf(stderr, "langdoor: this terminal went away; the door goes on\n");
    } else {
        DoorStatus status;
        if (askStatus(socketPath, status))
            std::fprintf(stderr, "langdoor: the door at %s let this terminal go; it goes on\n", path);
        else
            std::fprintf(stderr, "langdoor: the door at %s has ended\n", path);
    }
    return 0;
}

}  // namespace

int runWatcher(const char* target) {
    if (target == nullptr || *target == '\0') {
        std::fprintf(stderr, "usage: langdoor --watch PATH | DIR\n");
        return 2;
    }
    struct stat there = {};
    if (::stat(target, &there) == 0 && S_ISDIR(there.st_mode)) return chooseAndWatch(target);
    return watchSocket(target);
}

}  // namespace pc::watch
