/*
 * Makes TCP connections into wire ends, either by calling out or by waiting for one caller.
 * Calling out resolves the host, tries its addresses in turn and hands the connected socket to
 * attach. Waiting has two steps: openListener fills in listenFd, and acceptCaller later swaps that
 * descriptor for the caller's. Failures to connect or listen close what was opened and leave the
 * reason in error.
 */
#include "host/wire_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc::wire {

namespace {

// Writes the numeric address and port, with IPv6 in brackets so that its own colons stay apart
// from the one before the port. Another address family leaves out untouched.
void describeAddress(const sockaddr* address, char* out, size_t size) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        std::snprintf(out, size, "%s:%u", host, static_cast<unsigned>(ntohs(in->sin_port)));
    } else if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        std::snprintf(out, size, "[%s]:%u", host, static_cast<unsigned>(ntohs(in6->sin6_port)));
    }
}

// The addresses of host and port; false (with the sysop's words in error) for a host
// that has none.
bool resolve(const char* host, uint16_t port, bool passive, addrinfo*& found, char* error, size_t errorSize) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type. On success
    // the caller must free the list with freeaddrinfo.
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) == 0 && found != nullptr) return true;
    std::snprintf(error, errorSize, "unknown host %s", host);
    return false;
}

// Turns off Nagle's algorithm, so that single keystrokes and short output are not held back to be
// joined with later bytes.
void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool connectTcp(End& end, const char* host, uint16_t port, char* error, size_t errorSize) {
    addrinfo* found = nullptr;
    if (!resolve(host, port, false, found, error, errorSize)) return false;
    int fd = -1;
    int lastError = ECONNREFUSED;
    // Addresses are tried one after another until one connects, and each has its own ten seconds:
    // two silent addresses take about twenty.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // A BBS that does not answer within ten seconds is not there.
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, 10000) == 1 ? 0 : -1;
            // A writable socket only means the attempt is over; SO_ERROR tells how it ended. The
            // starting value stays when poll runs out of time, so that case is reported as a
            // timeout.
            int soError = ETIMEDOUT;
            socklen_t size = sizeof soError;
            if (rc == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
            if (rc != 0 || soError != 0) {
                errno = soError;
                rc = -1;
            }
        }
        if (rc != 0) {
            // The error is saved first because close may change errno.
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        std::snprintf(error, errorSize, "cannot connect to %s:%u: %s", host, static_cast<unsigned>(port),
                      std::strerror(lastError));
        return false;
    }
    noDelay(fd);
    attach(end, fd, fd, true);
    return true;
}

bool openListener(End& end, const char* host, uint16_t port, char* error, size_t errorSize) {
    addrinfo* found = nullptr;
    if (!resolve(host, port, true, found, error, errorSize)) return false;
    // Only the first address found is used, unlike in connectTcp.
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    int one = 1;
    // Lets the port be bound again while connections from an earlier run linger in TIME_WAIT.
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1) != 0) {
        std::snprintf(error, errorSize, "cannot listen on %s:%u: %s", host, static_cast<unsigned>(port),
                      std::strerror(errno));
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return false;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    // The bound address is asked back because port 0 lets the system choose; the name then shows
    // the port a caller can really use.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    describeAddress(reinterpret_cast<sockaddr*>(&bound), end.name, sizeof end.name);
    end.kind = Kind::listener;
    end.listenFd = fd;
    end.owned = true;
    return true;
}

bool acceptCaller(End& end, int& failure) {
    failure = 0;
    int fd = accept4(end.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // Only these shortages are passed on as failure. Other errors, such as EAGAIN when nobody
        // has called, return false with failure 0.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) failure = errno;
        return false;
    }
    // One caller is all the line takes, so listening ends here. The -1 keeps the old number from
    // being used again after the system has given it to another descriptor.
    close(end.listenFd);
    end.listenFd = -1;
    noDelay(fd);
    end.inFd = end.outFd = fd;
    end.owned = true;
    end.inIsSocket = end.outIsSocket = true;
    end.connected = true;
    end.kind = Kind::stream;
    return true;
}

// One descriptor serves both directions and stays the property of whoever passed it in.
void attachSocket(End& end, int fd) { attach(end, fd, fd, false); }

}  // namespace pc::wire
