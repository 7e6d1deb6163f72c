// Latency of the serial receive path: a caller thread writes one byte to its end of a
// socketpair wired to COM1 while the door waits (keyboard, tick count, ring), and the
// moment the driver-like handler stored it is taken; then the door echoes it through
// THR and the caller times its arrival. Rounds are spaced 0.5-3 ms apart so the door
// is asleep in its idle wait when the byte comes, plus one character time, so that
// the caller types no faster than the line carries (it paces what the door takes).
// Prints p50/p99/max per speed.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"
#include "serial_bench.h"

namespace {

int rounds = 2000;

struct Figures {
    double p50, p99, max;
};

Figures figures(std::vector<uint64_t> ns) {
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        return static_cast<double>(ns[static_cast<size_t>(q * static_cast<double>(ns.size() - 1))]) / 1000.0;
    };
    return {at(0.5), at(0.99), static_cast<double>(ns.back()) / 1000.0};
}

void measureAt(uint32_t speed) {
    int caller = serialbench::connectCaller(speed);
    std::atomic<uint64_t> sentAt{0};
    std::atomic<int> done{0};
    std::vector<uint64_t> echoNs;
    const int characterMicroseconds = static_cast<int>(10000000u / speed);  // start, 8 data, stop bits
    std::thread callerThread([&] {
        srand(7);
        for (int i = 0; i < rounds + 20; ++i) {
            usleep(static_cast<useconds_t>(characterMicroseconds + 500 + rand() % 2500));
            uint8_t b = static_cast<uint8_t>('a' + i % 26);
            sentAt = serialbench::nowNs();
            if (write(caller, &b, 1) != 1) break;
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) break;
            uint8_t echo = 0;
            if (read(caller, &echo, 1) != 1) break;
            if (i >= 20) echoNs.push_back(serialbench::nowNs() - sentAt);
        }
        done = 1;
    });
    std::vector<uint64_t> storeNs;
    int seen = 0;
    while (done == 0) {
        (void)pc::keyPressed();
        (void)pc::biosTickLow();
        while (serialbench::readIndex != serialbench::writeIndex.load(std::memory_order_acquire)) {
            uint16_t r = serialbench::readIndex;
            if (seen++ >= 20) storeNs.push_back(serialbench::storedAt[r] - sentAt);
            uint8_t b = serialbench::ring[r];
            serialbench::readIndex = static_cast<uint16_t>((r + 1) % 1024);
            while ((pc::inPort(serialbench::com1 + 5) & 0x20) == 0) {
            }
            pc::outPort(serialbench::com1, b);
        }
    }
    callerThread.join();
    close(caller);
    if (storeNs.empty() || echoNs.empty()) {
        std::printf("serial_latency: %u bit/s: no rounds completed\n", speed);
        return;
    }
    Figures store = figures(storeNs), echo = figures(echoNs);
    std::printf(
        "serial_latency: %6u bit/s, %zu rounds: byte written -> handler stored p50 %.0f us, p99 %.0f us, "
        "max %.0f us; keystroke -> echo received p50 %.0f us, p99 %.0f us, max %.0f us\n",
        speed, storeNs.size(), store.p50, store.p99, store.max, echo.p50, echo.p99, echo.max);
}

void measure() {
    for (uint32_t speed : {115200u, 38400u, 2400u}) measureAt(speed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) rounds = std::atoi(argv[1]);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return pc::runProgram(argc, argv, measure);
}
