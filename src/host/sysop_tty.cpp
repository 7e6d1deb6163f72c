#include "host/sysop_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace pc::host {

namespace {

int inputFd = -1;
int outputFd = -1;
bool ownsFd = false;      // opened here (a tty path), so closed here
bool ownsOutput = false;  // standard output's terminal opened again, so closed here
termios ownModes{};
bool ownModesKnown = false;

// Output goes through a file description of our own in non-blocking mode: a terminal
// that stops reading (a stopped emulator, a stalled link) must not hold the door and
// its caller, and the non-blocking flag must not reach the description the BBS and a
// child program share. Without /proc, standard output is used as it is.
int ownDescriptionOfStandardOutput() { return ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); }

}  // namespace

bool openTty(const char* path) {
    closeTty();
    if (path == nullptr) {
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
        inputFd = STDIN_FILENO;
        outputFd = ownDescriptionOfStandardOutput();
        ownsOutput = outputFd >= 0;
        if (!ownsOutput) outputFd = STDOUT_FILENO;
        ownsFd = false;
    } else {
        int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        if (!::isatty(fd)) {
            ::close(fd);
            return false;
        }
        inputFd = outputFd = fd;
        ownsFd = true;
    }
    ownModesKnown = ::tcgetattr(inputFd, &ownModes) == 0;
    return true;
}

void closeTty() {
    if (inputFd < 0) return;
    restoreTtyModes();
    if (ownsFd) ::close(inputFd);
    if (ownsOutput) ::close(outputFd);
    inputFd = outputFd = -1;
    ownsFd = false;
    ownsOutput = false;
    ownModesKnown = false;
}

bool ttyOpen() { return inputFd >= 0; }

int ttyInput() { return inputFd; }

int ttyOutput() { return outputFd; }

void enterRawMode() {
    if (inputFd < 0 || !ownModesKnown) return;
    termios raw = ownModes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output is processed as it is written, so nothing need drain first; waiting for
    // that would hang on a terminal that stopped reading.
    ::tcsetattr(inputFd, TCSANOW, &raw);
}

void restoreTtyModes() {
    if (inputFd < 0 || !ownModesKnown) return;
    ::tcsetattr(inputFd, TCSANOW, &ownModes);
}

void ttySize(uint16_t& columns, uint16_t& rows) {
    columns = 80;
    rows = 25;
    winsize size{};
    if (outputFd >= 0 && ::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

int readWaiting(uint8_t* buffer, int capacity) {
    if (inputFd < 0) return -1;
    pollfd p{inputFd, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready <= 0) return 0;
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? -1 : 0;
    ssize_t n = ::read(inputFd, buffer, static_cast<size_t>(capacity));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;
}

int32_t writeSome(const char* bytes, uint32_t count) { return writeSomeTo(outputFd, bytes, count, false); }

int32_t writeSomeTo(int fd, const char* bytes, uint32_t count, bool socket) {
    if (fd < 0) return -1;
    uint32_t written = 0;
    while (written < count) {
        ssize_t n = socket ? ::send(fd, bytes + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT)
                           : ::write(fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<int32_t>(written);
}

}  // namespace pc::host
