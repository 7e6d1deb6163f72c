// Output to a fast caller: 10 MB written through THR (waiting for THRE before each
// byte, as a polled sender does) to a socketpair whose far end a thread reads as fast
// as it can. Then the same through the door's own writePortByte, which adds the CTS,
// XOFF and tick-budget steps per byte. Prints MB/s and the machine's write calls per KB.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/door_state.h"
#include "pc/console.h"
#include "pc/line.h"
#include "dos/program.h"
#include "serial/uart_driver.h"
#include "serial_bench.h"

namespace {

size_t total = 10u << 20;

template <class Send>
void measure(const char* how, Send send) {
    int caller = serialbench::connectCaller(115200);
    std::atomic<size_t> got{0};
    std::thread reader([&] {
        static char buffer[1 << 16];
        while (got < total) {
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    });
    uint64_t calls = pc::line::hostWriteCalls();
    double cpu = serialbench::cpuSeconds();
    uint64_t start = serialbench::nowNs();
    for (size_t i = 0; i < total; ++i) send(static_cast<uint8_t>(i));
    pc::pollSerialLines();
    while (got < total) pc::pollSerialLines();
    double seconds = static_cast<double>(serialbench::nowNs() - start) / 1e9;
    cpu = serialbench::cpuSeconds() - cpu;
    calls = pc::line::hostWriteCalls() - calls;
    reader.join();
    close(caller);
    std::printf("serial_throughput: %-14s %.1f MB/s (%.2f s, %.2f s CPU), %.3f write calls per KB\n", how,
                static_cast<double>(total) / seconds / 1e6, seconds, cpu,
                static_cast<double>(calls) / (static_cast<double>(total) / 1024.0));
}

void run() {
    measure("THR polled:", [](uint8_t b) {
        while ((pc::inPort(serialbench::com1 + 5) & 0x20) == 0) {
        }
        pc::outPort(serialbench::com1, b);
    });
    // The door's driver on the same line.
    pc::resetSerialHardware();
    measure("writePortByte:", [](uint8_t b) {
        static bool opened = false;
        if (!opened) {
            door::doorState.irqNumber = 0;
            door::openPort(1);
            door::configurePort(115200, 8, 0, 1);
            pc::setCarrier(1, true);
            opened = true;
        }
        door::writePortByte(b);
    });
    door::closePort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) total = static_cast<size_t>(std::atof(argv[1]) * 1048576.0);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return pc::runProgram(argc, argv, run);
}
