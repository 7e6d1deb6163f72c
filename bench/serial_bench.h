#pragma once
// Shared pieces of the serial benchmarks: clocks, a caller on a socketpair wired to
// COM1, and a receive handler written as a door's driver writes it.
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"

namespace serialbench {

inline uint64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr uint16_t com1 = 0x3F8;

// The handler's ring, with the moment each byte was stored.
inline uint8_t ring[1024];
inline uint64_t storedAt[1024];
inline std::atomic<uint16_t> writeIndex{0};
inline uint16_t readIndex = 0;

inline void receiveInterrupt() {
    if ((pc::inPort(com1 + 2) & 0x07) == 0x04) {
        do {
            uint16_t w = writeIndex.load(std::memory_order_relaxed);
            ring[w] = pc::inPort(com1);
            storedAt[w] = nowNs();
            writeIndex.store(static_cast<uint16_t>((w + 1) % 1024), std::memory_order_release);
        } while ((pc::inPort(com1 + 5) & 0x01) != 0);
    }
    pc::outPort(0x20, 0x20);
}

// COM1 on a fresh socketpair, opened as the door's driver opens it, at speed bit/s.
// Gives the caller's end.
inline int connectCaller(uint32_t speed) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    pc::resetSerialHardware();
    pc::wireComToDescriptor(1, ends[0]);
    uint16_t divisor = static_cast<uint16_t>(115200u / speed);
    pc::outPort(com1 + 3, 0x83);
    pc::outPort(com1, static_cast<uint8_t>(divisor & 0xFF));
    pc::outPort(com1 + 1, static_cast<uint8_t>(divisor >> 8));
    pc::outPort(com1 + 3, 0x03);
    pc::disableInterrupts();
    pc::setInterruptVector(0x0C, receiveInterrupt);
    pc::outPort(com1 + 4, 0x0B);
    pc::outPort(com1 + 1, 0x01);
    pc::outPort(0x21, static_cast<uint8_t>(pc::inPort(0x21) & ~0x10));
    pc::enableInterrupts();
    pc::outPort(com1 + 2, 0xC1);
    readIndex = 0;
    writeIndex = 0;
    return ends[1];
}

}  // namespace serialbench
