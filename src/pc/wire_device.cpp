/*
 * Ties an emulated UART to a terminal device of the host. openDevice checks the path, hands the
 * descriptor to the End and sets the line up to ignore carrier; the other functions then work on
 * that End through its inFd. Divisor, line control and modem control go out to the device, while
 * the modem lines come back as MSR bits in modemBits. The End also remembers the settings last
 * applied, so a register write that changes nothing costs no system call.
 */
#include "pc/wire_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/uart_registers.h"

namespace pc::wire {

namespace {

// Picks the listed rate nearest to 115200 / divisor; the divisor must not be 0. A tie keeps the
// slower rate, since only a smaller distance replaces the best: divisor 4 wants 28800, which is
// 9600 from both 19200 and 38400, and gives B19200.
speed_t speedFor(uint16_t divisor) {
    struct Speed {
        uint32_t bps;
        speed_t code;
    };
    static constexpr Speed speeds[] = {
        {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},      {200, B200},
        {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},    {4800, B4800},
        {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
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

const char* whatItIs(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket file";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISCHR(mode)) return "a character device that is no terminal";
    return "no device";
}

}  // namespace

bool openDevice(End& end, const char* path, char* error, size_t errorSize) {
    // Only a terminal is a serial line: a typo naming a file would have the caller's
    // screen written over it. Looked at before the open, so nothing else is opened, and
    // again on the descriptor, so a name changed in between is refused all the same.
    struct stat there = {};
    if (stat(path, &there) != 0) {
        std::snprintf(error, errorSize, "cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    if (!S_ISCHR(there.st_mode)) {
        std::snprintf(error, errorSize, "%s is %s, no serial device", path, whatItIs(there.st_mode));
        return false;
    }
    // O_NONBLOCK keeps the open from waiting for carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC keeps it from programs executed later.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(error, errorSize, "cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    if (fstat(fd, &there) != 0 || !S_ISCHR(there.st_mode) || !isatty(fd)) {
        std::snprintf(error, errorSize, "%s is %s, no serial device", path, whatItIs(there.st_mode));
        close(fd);
        return false;
    }
    attach(end, fd, fd, true);
    std::snprintf(end.name, sizeof end.name, "%s", path);
    end.kind = Kind::device;
    termios t{};
    tcgetattr(fd, &t);
    // The line runs whatever the modem says; carrier is read, not obeyed, and closing
    // does not drop DTR (the BBS keeps the call).
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd, TCSANOW, &t);
    int bits = 0;
    // A terminal without modem lines, such as a pseudo-terminal, fails here; applyModemControl
    // then leaves it alone.
    end.modemPollable = ioctl(fd, TIOCMGET, &bits) == 0;
    if (end.modemPollable) pollModemLines(end);
    return true;
}

// Builds the value from zero, so a line that dropped loses its bit; when the ioctl fails, the
// previous modemBits stay.
void pollModemLines(End& end) {
    int bits = 0;
    if (ioctl(end.inFd, TIOCMGET, &bits) != 0) return;
    uint8_t value = 0;
    if ((bits & TIOCM_CTS) != 0) value |= uart::msrCts;
    if ((bits & TIOCM_DSR) != 0) value |= uart::msrDsr;
    if ((bits & TIOCM_RNG) != 0) value |= uart::msrRi;
    if ((bits & TIOCM_CAR) != 0) value |= uart::msrDcd;
    end.modemBits = value;
}

void applyLineSettings(End& end, uint16_t divisor, uint8_t lineControl) {
    // Zero has no rate and would divide by zero in speedFor; nothing is recorded, so the next
    // usable divisor is still applied.
    if (divisor == 0) return;
    if (end.appliedDivisor == divisor && end.appliedLineControl == lineControl) return;
    // Read before the new value overwrites it; a negative appliedLineControl counts as no break.
    bool breakWas = end.appliedLineControl >= 0 && (end.appliedLineControl & uart::lcrBreak) != 0;
    end.appliedDivisor = divisor;
    end.appliedLineControl = lineControl;
    termios t{};
    if (tcgetattr(end.inFd, &t) != 0) return;
    speed_t speed = speedFor(divisor);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    // The character size is a field of several bits, so the old one must be cleared before another
    // is ORed in. Line control 1Ah, for example, gives CS7 and PARENB without PARODD: seven bits,
    // even parity, one stop bit.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= sizes[lineControl & uart::lcrWordLength];
    if ((lineControl & uart::lcrTwoStopBits) != 0) t.c_cflag |= CSTOPB;
    if ((lineControl & uart::lcrParity) != 0) {
        t.c_cflag |= PARENB;
        if ((lineControl & uart::lcrEvenParity) == 0) t.c_cflag |= PARODD;
    }
    tcsetattr(end.inFd, TCSANOW, &t);
    bool breakNow = (lineControl & uart::lcrBreak) != 0;
    // Break is no termios setting: it lasts from TIOCSBRK until TIOCCBRK, so only a change is
    // sent.
    if (breakNow != breakWas) ioctl(end.inFd, breakNow ? TIOCSBRK : TIOCCBRK);
}

void applyModemControl(End& end, uint8_t modemControl) {
    if (!end.modemPollable) return;
    // Only DTR and RTS count in the comparison, so changes to other MCR bits do not reach the
    // device.
    int16_t wanted = static_cast<int16_t>(modemControl & (uart::mcrDtr | uart::mcrRts));
    if (end.appliedModemControl == wanted) return;
    end.appliedModemControl = wanted;
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(end.inFd, (modemControl & uart::mcrDtr) != 0 ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(end.inFd, (modemControl & uart::mcrRts) != 0 ? TIOCMBIS : TIOCMBIC, &rts);
}

}  // namespace pc::wire
