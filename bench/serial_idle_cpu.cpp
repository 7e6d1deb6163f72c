// CPU used by a door waiting for a caller's key with a socket on COM1: for ten
// seconds it polls the keyboard, the BIOS tick count and the modem status register
// (carrier), as a door's key wait does, and looks at its receive ring. Prints the CPU
// time (user + system) as a percentage of one core.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "serial_bench.h"

namespace {

double seconds = 10.0;

void waitForAKey() {
    int caller = serialbench::connectCaller(38400);
    double cpuStart = serialbench::cpuSeconds();
    uint64_t start = serialbench::nowNs();
    uint32_t waitsStart = pc::machine::idleWaitCount();
    unsigned long long polls = 0;
    while (static_cast<double>(serialbench::nowNs() - start) / 1e9 < seconds) {
        if (pc::keyPressed()) pc::readKey();
        (void)pc::biosTickLow();
        (void)pc::inPort(serialbench::com1 + 6);
        if (serialbench::readIndex != serialbench::writeIndex) serialbench::readIndex++;
        ++polls;
    }
    double wall = static_cast<double>(serialbench::nowNs() - start) / 1e9;
    double cpu = serialbench::cpuSeconds() - cpuStart;
    std::printf("serial_idle_cpu: %.3f %% of one core (%.3f s CPU in %.2f s; %llu polls, %u idle waits)\n",
                100.0 * cpu / wall, cpu, wall, polls, pc::machine::idleWaitCount() - waitsStart);
    close(caller);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds = std::atof(argv[1]);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return pc::runProgram(argc, argv, waitForAKey);
}
