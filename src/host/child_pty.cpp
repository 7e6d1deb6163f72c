#include "host/child_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace pc::childpty {

namespace {

int masterFd = -1;
// Kept open by the door, so the child's output stays readable after it ends and the
// door's end never sees a hang-up while the child starts or ends.
int slaveFd = -1;
char slaveName[64] = "";

}  // namespace

bool open(uint16_t columns, uint16_t rows) {
    close();
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const char* name = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 ? ::ptsname(fd) : nullptr;
    if (name == nullptr) {
        ::close(fd);
        return false;
    }
    std::snprintf(slaveName, sizeof slaveName, "%s", name);
    slaveFd = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    masterFd = fd;
    resize(columns, rows);
    return true;
}

const char* name() { return masterFd >= 0 ? slaveName : nullptr; }

int master() { return masterFd; }

void resize(uint16_t columns, uint16_t rows) {
    if (masterFd < 0) return;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ::ioctl(masterFd, TIOCSWINSZ, &size);
}

void hangUp() {
    if (slaveFd >= 0) ::close(slaveFd);
    if (masterFd >= 0) ::close(masterFd);
    slaveFd = masterFd = -1;
}

void close() {
    hangUp();
    slaveName[0] = '\0';
}

int watchChild(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace pc::childpty
