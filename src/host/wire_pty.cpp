#include "host/wire_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc::wire {

bool openPty(End& end, char* error, size_t errorSize) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        std::snprintf(error, errorSize, "cannot make a pseudo-terminal: %s", std::strerror(errno));
        if (master >= 0) close(master);
        return false;
    }
    std::snprintf(end.name, sizeof end.name, "%s", ptsname(master));
    // The other end starts raw, so the program that opens it sees bytes, not lines;
    // closing it again leaves the master hung up until that program comes.
    int slave = open(end.name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
    }
    end.kind = Kind::pty;
    end.inFd = end.outFd = master;
    end.owned = true;
    end.connected = false;
    return true;
}

bool ptyPeerPresent(const End& end) {
    pollfd p{end.inFd, 0, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

}  // namespace pc::wire
