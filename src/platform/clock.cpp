#include "platform/clock.h"

#include <time.h>


#include "platform/machine.h"

namespace pc {

namespace {

constexpr uint64_t millisecondsPerDay = 86400000;
// The BIOS counts 1573040 (1800B0h) ticks from midnight to midnight.
constexpr uint64_t ticksPerDay = 1573040;
// Longest sleep of one delay step, so that interrupts and end signals are seen
// about as often as the timer would interrupt a real PC.
constexpr uint32_t longestDelayStep = 55;

bool virtualClock = false;
uint32_t virtualMilliseconds = 0;  // since midnight, below millisecondsPerDay
uint32_t lastTickSeen = 0xFFFFFFFFu;

// The local time of day of the last whole host second seen: the tick is read before
// every byte sent, and the conversion to local time need not run more than once a second.
time_t cachedHostSecond = -1;
uint32_t cachedSecondOfDay = 0;

uint32_t hostMillisecondsSinceMidnight() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cachedHostSecond) {
        tm local{};
        ::localtime_r(&now.tv_sec, &local);
        uint32_t seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        // A leap second (tm_sec 60) stays within the day.
        if (seconds >= 86400) seconds = 86399;
        cachedSecondOfDay = seconds;
        cachedHostSecond = now.tv_sec;
    }
    return cachedSecondOfDay * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

uint32_t millisecondsSinceMidnight() {
    return virtualClock ? virtualMilliseconds : hostMillisecondsSinceMidnight();
}

uint32_t tickAt(uint32_t milliseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds) * ticksPerDay / millisecondsPerDay);
}

void sleepMicroseconds(uint64_t microseconds) {
    timespec wait{static_cast<time_t>(microseconds / 1000000u), static_cast<long>(microseconds % 1000000u) * 1000L};
    // Interrupted by a signal: return, so the caller's boundary sees it.
    ::nanosleep(&wait, nullptr);
}

uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec / 1000);
}

}  // namespace

TimeOfDay getTime() {
    machine::boundary();
    uint32_t ms = millisecondsSinceMidnight();
    uint32_t seconds = ms / 1000u;
    return TimeOfDay{static_cast<uint16_t>(seconds / 3600u), static_cast<uint16_t>(seconds / 60u % 60u),
                     static_cast<uint16_t>(seconds % 60u), static_cast<uint16_t>(ms % 1000u / 10u)};
}

uint32_t biosTickCount() {
    machine::boundary();
    machine::noteTickRead();
    uint32_t tick = tickAt(millisecondsSinceMidnight());
    // Reading a tick that has not moved is a fruitless poll: a door waiting for the
    // next tick is put to sleep until it comes.
    if (tick == lastTickSeen) {
        uint32_t waitsBefore = machine::idleWaitCount();
        machine::noteIdlePoll();
        if (machine::idleWaitCount() != waitsBefore) tick = tickAt(millisecondsSinceMidnight());
    }
    if (tick != lastTickSeen) machine::noteActivity();
    lastTickSeen = tick;
    return tick;
}

void delay(uint16_t milliseconds) {
    machine::boundary();
    if (virtualClock) {
        advanceClock(milliseconds);
        machine::boundary();
        return;
    }
    // What was written before the wait is on the screen during it.
    machine::flushConsole();
    uint64_t deadline = monotonicMicroseconds() + milliseconds * 1000u;
    for (;;) {
        uint64_t now = monotonicMicroseconds();
        if (now >= deadline) break;
        uint64_t left = deadline - now;
        sleepMicroseconds(left < longestDelayStep * 1000u ? left : longestDelayStep * 1000u);
        machine::boundary();
    }
}

void useVirtualClock(TimeOfDay start) {
    uint32_t ms = (static_cast<uint32_t>(start.hour) * 3600u + static_cast<uint32_t>(start.minute) * 60u +
                   static_cast<uint32_t>(start.second)) * 1000u +
                  static_cast<uint32_t>(start.hundredths) * 10u;
    virtualMilliseconds = static_cast<uint32_t>(ms % millisecondsPerDay);
    virtualClock = true;
}

void advanceClock(uint32_t milliseconds) {
    virtualMilliseconds =
        static_cast<uint32_t>((static_cast<uint64_t>(virtualMilliseconds) + milliseconds) % millisecondsPerDay);
}

void useHostClock() { virtualClock = false; }

bool clockIsVirtual() { return virtualClock; }

uint32_t millisecondsToNextTick() {
    uint32_t ms = millisecondsSinceMidnight();
    uint64_t next = static_cast<uint64_t>(tickAt(ms)) + 1u;
    // First whole millisecond at which the count shows the next tick.
    uint64_t due = (next * millisecondsPerDay + ticksPerDay - 1u) / ticksPerDay;
    return static_cast<uint32_t>(due - ms);
}

uint32_t millisecondsToNextSecond() { return 1000u - millisecondsSinceMidnight() % 1000u; }

namespace machine {
void startClock() {
    ::tzset();
    cachedHostSecond = -1;
    lastTickSeen = 0xFFFFFFFFu;
}
}  // namespace machine

}  // namespace pc
