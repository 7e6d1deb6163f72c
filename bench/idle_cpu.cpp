// CPU used by a door waiting at its prompt: for ten seconds it polls the keyboard and
// the BIOS tick count, as a door's key wait does, on a headless console. Prints the
// CPU time (user + system) as a percentage of one core.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"

namespace {

double seconds = 10.0;
unsigned long long polls = 0;

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void waitAtPrompt() {
    double start = monotonicSeconds();
    double cpuStart = cpuSeconds();
    uint16_t lastTick = pc::biosTickLow();
    unsigned long long ticks = 0;
    while (monotonicSeconds() - start < seconds) {
        if (pc::keyPressed()) pc::readKey();
        uint16_t tick = pc::biosTickLow();
        if (tick != lastTick) ++ticks;
        lastTick = tick;
        ++polls;
    }
    double wall = monotonicSeconds() - start;
    double cpu = cpuSeconds() - cpuStart;
    std::printf("idle_cpu: %.3f %% of one core (%.3f s CPU in %.2f s; %llu polls, %llu tick changes)\n",
                100.0 * cpu / wall, cpu, wall, polls, ticks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds = atof(argv[1]);
    setenv("LANGDOOR_CONSOLE", "none", 1);
    return pc::runProgram(argc, argv, waitAtPrompt);
}
