#include "host/wire_stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/wire_socket.h"

namespace pc::wire {

void attachStdio(End& end) { attach(end, STDIN_FILENO, STDOUT_FILENO, false); }

bool attachInherited(End& end, int fd, char* error, size_t errorSize) {
    if (fcntl(fd, F_GETFD) < 0) {
        std::snprintf(error, errorSize, "descriptor %d is not open", fd);
        return false;
    }
    // The BBS's descriptor is the caller's line: a program the door runs gets none of it.
    if (fd > STDERR_FILENO) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    if (isSocket(fd))
        attachSocket(end, fd);
    else
        attach(end, fd, fd, false);
    return true;
}

}  // namespace pc::wire
