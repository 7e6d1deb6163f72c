#pragma once
// A caller on COM1 of the virtual PC: the test holds the far end of a socketpair and
// plays the caller's terminal or modem on it, and reads back the door's port writes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/serial_wiring.h"
#include "serial/uart_driver.h"

namespace callerline {

inline constexpr uint16_t com1Base = 0x3F8;

inline int& peerEnd() {
    static int fd = -1;
    return fd;
}
inline int& doorEnd() {
    static int fd = -1;
    return fd;
}

// Runs body as the whole program on a headless machine with no line wired yet;
// the result is the exit code.
inline int runMachine(void (*body)()) {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    for (const char* name : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"}) unsetenv(name);
    char programName[] = "langdoor";
    char* argv[] = {programName, nullptr};
    return pc::runProgram(1, argv, body);
}

// Inside the body: power-on hardware and door state, COM1 wired to a fresh socketpair.
inline void wireCaller() {
    closePort();  // one left open by an earlier program of the same test process
    pc::resetSerialHardware();
    doorState = DoorState{};
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    doorEnd() = ends[0];
    peerEnd() = ends[1];
    pc::wireComToDescriptor(1, ends[0]);
}

// The door's port open on the caller's line at a speed, as start-up leaves it.
inline void connectCaller(int32_t baudRate) {
    wireCaller();
    doorState.commPort = 1;
    doorState.baudRate = baudRate;
    openPort(1);
    configurePort(baudRate, 8, 0, 1);
}

inline void hangUp() {
    closePort();
    if (peerEnd() >= 0) close(peerEnd());
    peerEnd() = -1;
}

inline void callerSends(const std::string& bytes) {
    if (write(peerEnd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
}

// Lets the machine run until everything the caller sent has passed the UART and the
// line's state is seen: the socket is empty and the UART holds no received byte for
// a few milliseconds of host time (bounded).
inline void settle() {
    int quietRounds = 0;
    for (int round = 0; round < 2000 && quietRounds < 5; ++round) {
        int pending = 0;
        ioctl(doorEnd(), FIONREAD, &pending);
        // Boundaries that are no idle poll, so the machine serves the line without
        // going to sleep on it.
        for (int look = 0; look < 32; ++look) (void)pc::getTime();
        bool uartHolds = (pc::inPort(com1Base + 5) & 0x01) != 0;
        quietRounds = (pending == 0 && !uartHolds) ? quietRounds + 1 : 0;
        pollfd p{doorEnd(), 0, 0};
        (void)poll(&p, 1, quietRounds > 0 ? 1 : 0);
    }
}

// Every byte waiting in the door's receive ring.
inline std::string takeRing() {
    std::string s;
    while (portByteWaiting()) s += static_cast<char>(readPortByte());
    return s;
}

// What the door has put on the line: the machine runs (boundaries that are no idle
// poll) until wanted bytes came or the line stayed quiet for quietMs.
inline std::string callerReceives(size_t wanted = 65536, int quietMs = 50) {
    std::string s;
    char buffer[4096];
    auto lastByte = std::chrono::steady_clock::now();
    while (s.size() < wanted && std::chrono::steady_clock::now() - lastByte < std::chrono::milliseconds(quietMs)) {
        pc::pollSerialLines();
        pollfd p{peerEnd(), POLLIN, 0};
        if (poll(&p, 1, 1) <= 0) continue;
        ssize_t n = read(peerEnd(), buffer, sizeof buffer);
        if (n <= 0) break;
        s.append(buffer, static_cast<size_t>(n));
        lastByte = std::chrono::steady_clock::now();
    }
    return s;
}

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

// The port writes since startPortLog, to compare against a table.
inline PortWrites loggedWrites() {
    PortWrites writes;
    for (uint32_t i = 0; i < pc::portLogCount(); ++i) {
        pc::PortWrite w = pc::portLogEntry(i);
        writes.emplace_back(w.port, w.value);
    }
    return writes;
}

template <class Operation>
PortWrites writesDuring(Operation operation) {
    pc::startPortLog();
    operation();
    PortWrites writes = loggedWrites();
    pc::stopPortLog();
    return writes;
}

}  // namespace callerline
