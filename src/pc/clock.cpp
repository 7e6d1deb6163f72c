#include "pc/clock.h"

#include <time.h>

#include <cstdio>

#include "pc/door_log.h"
#include "pc/line.h"
#include "pc/clock_machine.h"
#include "pc/console_machine.h"
#include "pc/machine.h"
#include "host/timers.h"

namespace pc {

namespace {

constexpr uint64_t millisecondsPerDay = 86400000;
// The BIOS counts 1573040 (1800B0h) ticks from midnight to midnight.
constexpr uint64_t ticksPerDay = 1573040;
// Longest sleep of one delay step, so that interrupts and end signals are seen
// about as often as the timer would interrupt a real PC.
constexpr uint64_t longestDelayStep = 55 * timers::millisecond;

bool virtualClock = false;
// On the virtual clock the time of day is this many milliseconds past midnight at
// virtualBase on the machine's clock.
uint32_t virtualStartOfDay = 0;
uint64_t virtualBase = 0;
uint32_t lastTickSeen = 0xFFFFFFFFu;
// A sender reads the tick before every byte only to start the budget of a wait that
// mostly never comes. The host clock is looked at for the tick once a wait has begun
// (a poll found nothing new since the last activity), and at least every so many reads.
constexpr uint8_t tickReadsPerClockLook = 64;
uint8_t tickReadsWithoutClock = tickReadsPerClockLook;
// The program read the tick count since the last idle wait: it is woken at each tick,
// not only at each second.
bool ticksCounted = false;

// The time of day starts from the host's local time at the first look and then runs on
// the machine's monotonic clock alone: a step of the wall clock (NTP, a sysop's date)
// or a daylight-saving change during a run moves no limit the program keeps. The wall
// clock is still looked at once a second, only to log the first such step.
constexpr uint64_t wallClockLook = 1000 * timers::millisecond;
constexpr int64_t smallestStepLogged = 2000;  // ms: less is the clock's own drift and slew
bool hostDayKnown = false;
uint64_t hostDayBase = 0;    // the machine's clock at the first look
uint32_t hostDayAtBase = 0;  // milliseconds since midnight then
uint64_t lastWallLook = 0;
bool stepLogged = false;

// A test's wall clock: this many milliseconds since the epoch at fakeWallBase on the
// machine's clock, running with it.
bool fakeWall = false;
int64_t fakeWallAt = 0;
uint64_t fakeWallBase = 0;

int64_t wallMilliseconds() {
    if (fakeWall) return fakeWallAt + static_cast<int64_t>((timers::now() - fakeWallBase) / timers::millisecond);
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    return static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
}

uint32_t localMillisecondsOfDay(int64_t epochMilliseconds) {
    int64_t whole = epochMilliseconds >= 0 ? epochMilliseconds / 1000 : (epochMilliseconds - 999) / 1000;
    time_t seconds = static_cast<time_t>(whole);
    tm local{};
    ::localtime_r(&seconds, &local);
    uint32_t second = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // A leap second (tm_sec 60) stays within the day.
    if (second >= 86400) second = 86399;
    return second * 1000u + static_cast<uint32_t>(epochMilliseconds - whole * 1000);
}

void lookForStep(uint32_t ours) {
    auto dayMs = static_cast<int64_t>(millisecondsPerDay);
    int64_t apart = (static_cast<int64_t>(localMillisecondsOfDay(wallMilliseconds())) - ours) % dayMs;
    if (apart > dayMs / 2) apart -= dayMs;
    if (apart < -dayMs / 2) apart += dayMs;
    if (apart > -smallestStepLogged && apart < smallestStepLogged) return;
    stepLogged = true;
    char line[160];
    std::snprintf(line, sizeof line,
                  "Clock: the host's local time moved %+lld s against the door's clock (a clock step or a "
                  "daylight-saving change); the door's time runs on without it",
                  static_cast<long long>(apart / 1000));
    startLogLine();
    addToLogLine(line);
    finishLogLine();
}

uint32_t hostMillisecondsSinceMidnight() {
    uint64_t now = timers::now();
    if (!hostDayKnown) {
        hostDayAtBase = localMillisecondsOfDay(wallMilliseconds());
        hostDayBase = now;
        lastWallLook = now;
        hostDayKnown = true;
    }
    auto ms = static_cast<uint32_t>((hostDayAtBase + (now - hostDayBase) / timers::millisecond) % millisecondsPerDay);
    if (!stepLogged && now - lastWallLook >= wallClockLook) {
        lastWallLook = now;
        lookForStep(ms);
    }
    return ms;
}

uint32_t millisecondsSinceMidnight() {
    if (!virtualClock) return hostMillisecondsSinceMidnight();
    uint64_t elapsed = (timers::now() - virtualBase) / timers::millisecond;
    return static_cast<uint32_t>((virtualStartOfDay + elapsed) % millisecondsPerDay);
}

uint32_t tickAt(uint32_t milliseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds) * ticksPerDay / millisecondsPerDay);
}

// The machine's clock at the start of the millisecond of the day `ahead` from now.
uint64_t deadlineIn(uint32_t ahead) {
    uint64_t now = timers::now();
    if (!virtualClock) return now + ahead * timers::millisecond;
    // Whole milliseconds of virtual time, so the time of day shows the change exactly.
    uint64_t intoMillisecond = (now - virtualBase) % timers::millisecond;
    return now - intoMillisecond + ahead * timers::millisecond;
}

// The next BIOS tick or second the program waits for: the wake-up is all, the program
// reads the clock itself. After the keyboard's pause, before the sysop's terminal.
const timers::Timer clockChangeTimer = timers::claim(13, 1, nullptr);
// Sleeping to the next second is what keeps hundreds of doors waiting side by side
// cheap; a program that counts ticks still sees every one of them. Last before a wait.
[[maybe_unused]] const bool wakesForTheClock = machine::aroundIdleWait(2, machine::armClockChange, nullptr);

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
    ticksCounted = true;
    if (machine::fruitlessPolls == 0 && tickReadsWithoutClock < tickReadsPerClockLook) {
        ++tickReadsWithoutClock;
        (void)machine::noteIdlePoll();  // nothing new as far as it shows
        return lastTickSeen;
    }
    tickReadsWithoutClock = 0;
    uint32_t tick = tickAt(millisecondsSinceMidnight());
    // Reading a tick that has not moved is a fruitless poll: a door waiting for the
    // next tick is put to sleep until it comes.
    if (tick == lastTickSeen && machine::noteIdlePoll()) tick = tickAt(millisecondsSinceMidnight());
    if (tick != lastTickSeen) machine::noteActivity();
    lastTickSeen = tick;
    return tick;
}

void delay(uint16_t milliseconds) {
    machine::boundary();
    // On virtual time (a test's, with the time of day virtual or from its wall clock)
    // the wait passes at once.
    if (virtualClock || timers::timeIsVirtual()) {
        timers::advanceVirtualTime(milliseconds * timers::millisecond);
        tickReadsWithoutClock = tickReadsPerClockLook;
        machine::boundary();
        return;
    }
    // What was written before the wait is on the screen and on its way during it.
    machine::flushConsole();
    line::flushAll();
    uint64_t deadline = timers::now() + milliseconds * timers::millisecond;
    for (;;) {
        uint64_t now = timers::now();
        if (now >= deadline) break;
        uint64_t step = deadline - now < longestDelayStep ? deadline - now : longestDelayStep;
        timespec wait{static_cast<time_t>(step / 1000000000ull), static_cast<long>(step % 1000000000ull)};
        // Interrupted by a signal: return, so the boundary sees it.
        ::nanosleep(&wait, nullptr);
        (void)timers::now();
        tickReadsWithoutClock = tickReadsPerClockLook;
        machine::boundary();
    }
}

void useVirtualClock(TimeOfDay start) {
    uint32_t ms = (static_cast<uint32_t>(start.hour) * 3600u + static_cast<uint32_t>(start.minute) * 60u +
                   static_cast<uint32_t>(start.second)) *
                      1000u +
                  static_cast<uint32_t>(start.hundredths) * 10u;
    timers::useVirtualTime();
    virtualStartOfDay = static_cast<uint32_t>(ms % millisecondsPerDay);
    virtualBase = timers::now();
    virtualClock = true;
    tickReadsWithoutClock = tickReadsPerClockLook;
}

void advanceClock(uint32_t milliseconds) {
    if (!virtualClock) return;
    timers::advanceVirtualTime(milliseconds * timers::millisecond);
    tickReadsWithoutClock = tickReadsPerClockLook;
}

void useHostClock() {
    virtualClock = false;
    timers::useHostTime();
    tickReadsWithoutClock = tickReadsPerClockLook;
}

bool clockIsVirtual() { return virtualClock; }

void setHostWallClock(int64_t epochMilliseconds) {
    fakeWall = true;
    fakeWallAt = epochMilliseconds;
    fakeWallBase = timers::now();
}

void useRealWallClock() { fakeWall = false; }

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
    hostDayKnown = false;
    stepLogged = false;
    lastTickSeen = 0xFFFFFFFFu;
    tickReadsWithoutClock = tickReadsPerClockLook;
    ticksCounted = false;
}

void wakeAtNextTick() { ticksCounted = true; }

void armClockChange() {
    tickReadsWithoutClock = tickReadsPerClockLook;  // the machine waits: time moves on
    uint32_t ahead = ticksCounted ? millisecondsToNextTick() : millisecondsToNextSecond();
    ticksCounted = false;
    uint64_t at = deadlineIn(ahead);
    if (at < timers::deadline(clockChangeTimer)) timers::arm(clockChangeTimer, at);
}

}  // namespace machine

}  // namespace pc
