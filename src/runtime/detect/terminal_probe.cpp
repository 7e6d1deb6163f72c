#include "detect/terminal_probe.h"

#include "base/door_state.h"
#include "base/timekeeping.h"
#include "pc/clock.h"
#include "dos/program.h"
#include "serial/uart_driver.h"
#include "terminal/output.h"

namespace door {

namespace {

constexpr uint8_t escape = 0x1B;
constexpr int16_t noByte = -1;
constexpr uint16_t longestDrainTicks = 18 * 10;  // 10 s, counted as the waits count them

// The BS-blank-BS groups wipe whatever of the query a plain terminal printed.
constexpr char ansiQuery[] = "\x1B[6n\b \b\b \b\b \b\b \b";
constexpr char ripQuery[] = "\x1B[!\b \b\b \b\b \b";

// Swallows the rest of an answer: every byte that follows the one before within a
// second. A caller who keeps sending is let go after 10 s, or when the time is up.
// Carrier lost here ends the program in waitRemoteByte, as in any wait, wherever
// between two bytes it is noticed (the language door's end handler then stores a choice
// already made).
void drainAnswer() {
    uint16_t start = pc::biosTickLow();
    for (;;) {
        if (waitRemoteByte(1) == noByte) break;
        if (static_cast<uint16_t>(pc::biosTickLow() - start) >= longestDrainTicks) break;
        if (minutesLeft() < 1) break;
    }
}

// Sends a query and judges the terminal by the first byte of its answer; the rest of
// a good answer is swallowed so it does not turn up as typed input.
bool probeTerminal(const char* query, uint8_t expectedFirstByte) {
    while (carrierPresent() && portByteWaiting()) (void)readPortByte();

    sendText(query);

    uint16_t seconds = doorState.baudRate < 2400 ? 6 : 3;
    if (waitRemoteByte(seconds) != expectedFirstByte) return false;
    drainAnswer();
    return true;
}

}  // namespace

int16_t waitRemoteByte(uint16_t seconds) {
    uint16_t last = pc::biosTickLow();
    int16_t count = static_cast<int16_t>(18 * seconds);
    for (;;) {
        // Carrier first: a byte already waiting does not save a dropped call.
        if (!carrierPresent()) pc::endProgram(0);
        if (portByteWaiting()) return readPortByte();
        uint16_t now = pc::biosTickLow();
        if (now != last) {
            last = now;
            count = static_cast<int16_t>(count - 1);
            if (count <= 0) return noByte;
        }
    }
}

bool detectAnsi() {
    if (doorState.baudRate == 0) return true;
    return probeTerminal(ansiQuery, escape);
}

bool detectRip() {
    if (doorState.baudRate == 0) return false;
    return probeTerminal(ripQuery, 'R');
}

}  // namespace door
