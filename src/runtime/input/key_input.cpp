#include "input/key_input.h"

#include "input/key_input_internal.h"

#include "base/door_state.h"
#include "base/event_log.h"
#include "base/time_of_day.h"
#include "host/key_codes.h"
#include "terminal/status_line.h"
#include "input/sysop_keys.h"
#include "base/timekeeping.h"
#include "multitask/multitasker.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"
#include "serial/uart_driver.h"
#include "terminal/output.h"

namespace door {

namespace {

using pc::keys::keyBackspace;
using pc::keys::keyEnter;
constexpr int16_t idleMinuteLimit = 3;

// A planned end while the door runs: the caller is told why, below the last text.
[[noreturn]] void endDoor(const Text& message, bool pause) {
    endingOutput();  // a caller holding XOFF gets the message if XON comes soon, else not
    moveCursor(1, 23);
    setColor(14, 0);
    sendLine("");
    sendLine(message);
    logDoorEnd(message);
    if (pause) pc::delay(1000);
    pc::endProgram(0);
}

[[noreturn]] void endOnCarrierLoss() { endDoor(makeText("Loss of Carrier Detected!  Returning to BBS!"), false); }

const char* const standardTimeLimitMessage = "Sorry, your time has expired!";
const char* const standardInactivityMessage = "Keyboard input time has expired!";

constexpr uint8_t lineFeed = 10;

// Clients end a line with CR, LF, CR LF, LF CR or CR NUL. The second byte of a pair is
// dropped when it comes next, so one Enter is one Enter; a byte kept back by the look
// for it is handed out first.
enum class LineEnd : uint8_t { none, afterCr, afterLf };

struct KeyInputRun {
    // A wait of output on the caller's XOFF counts its idle minutes as a wait of getKey
    // does, from its own start: a caller holding XOFF and sending nothing is idle.
    int32_t heldReference = 0;
    int16_t heldIdleMinutes = 0;
    LineEnd lastLineEnd = LineEnd::none;
    bool byteHeld = false;
    uint8_t heldByte = 0;
    int32_t workReference = 0;  // long work's own minute, for the status line's refresh
    Text timeLimitMessage;      // the door's; empty: the standard one
    Text inactivityMessage;
};
KeyInputRun keyInput;

Text messageOr(const Text& message, const char* standard) { return message.length > 0 ? message : makeText(standard); }

// The limits every wait serves; idleMinutes counts the wait's own minutes.
void serveLimits(int32_t& reference, int16_t& idleMinutes, bool countsIdle) {
    if (secondsSince(reference) > 60) {
        drawStatusLine(false);
        reference = secondOfDay();
        if (countsIdle) {
            idleMinutes = static_cast<int16_t>(idleMinutes + 1);
            if (idleMinutes == idleMinuteLimit)
                endDoor(messageOr(keyInput.inactivityMessage, standardInactivityMessage), true);
        }
    }
    if (minutesLeft() < 1) endDoor(messageOr(keyInput.timeLimitMessage, standardTimeLimitMessage), true);
    releaseTimeSlice();
}

// Hundredths of a second of the day on the PC's clock.
int32_t hundredthOfDay() {
    const pc::TimeOfDay now = pc::getTime();
    return ((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths;
}

constexpr int32_t hundredthsPerDay = 86400 * 100;

int32_t hundredthsSince(int32_t start) {
    int32_t passed = hundredthOfDay() - start;
    return passed < 0 ? passed + hundredthsPerDay : passed;
}

// getKey's wait, bounded when limited: -1 once the milliseconds have passed. extended:
// a local extended key that is no sysop key comes back as 100h + its scan code.
int16_t waitForKey(bool limited, uint32_t milliseconds, bool extended) {
    const int32_t start = limited ? hundredthOfDay() : 0;
    const int32_t hundredths = static_cast<int32_t>(milliseconds > 86399999u ? 8639999u : (milliseconds + 9) / 10);
    for (;;) {
        int32_t reference = secondOfDay();
        drawStatusLine(false);
        int16_t idleMinutes = 0;
        if (doorState.baudRate != 0 && !carrierPresent()) endOnCarrierLoss();

        for (;;) {
            if (localKeyWaiting()) break;
            if (doorState.baudRate != 0 && callerKeyWaiting()) break;
            // Watched while idle too, so that a caller who hangs up does not hold the
            // node until the idle limit; what arrived before the drop is still read.
            if (doorState.baudRate != 0 && !carrierPresent()) endOnCarrierLoss();
            serveLimits(reference, idleMinutes, true);
            // Past the bound, not at it: a bound of 0 still lets the line bring in
            // what the caller has already sent.
            if (limited && hundredthsSince(start) > hundredths) return -1;
        }

        // A local key wins over a waiting serial byte.
        if (!localKeyWaiting()) return readCallerKey();
        uint8_t key = handleLocalKey();
        if (key != 0) return key;
        const uint8_t scanCode = takeUnusedScanCode();
        if (extended && scanCode != 0) return static_cast<int16_t>(0x100 | scanCode);
        // A sysop key was handled: the wait starts afresh.
    }
}

}  // namespace

uint8_t getKey() { return static_cast<uint8_t>(waitForKey(false, 0, false)); }

int16_t getDoorKey(bool limited, uint32_t milliseconds) { return waitForKey(limited, milliseconds, true); }

void serveHeldOutputWait(bool waitBegins) {
    if (waitBegins) {
        keyInput.heldReference = secondOfDay();
        keyInput.heldIdleMinutes = 0;
    }
    serveSysopKeysWhileOutputHeld();
    // A line that takes nothing may be a caller who has gone: the hang-up ends it here.
    if (doorState.baudRate != 0 && !carrierPresent()) endOnCarrierLoss();
    serveLimits(keyInput.heldReference, keyInput.heldIdleMinutes, true);
}

void serveLongWork() {
    serveSysopKeysWhileOutputHeld();
    if (doorState.baudRate != 0 && !carrierPresent()) endOnCarrierLoss();
    int16_t noIdleMinutes = 0;
    serveLimits(keyInput.workReference, noIdleMinutes, false);
}

void setTimeLimitMessage(const Text& message) { keyInput.timeLimitMessage = message; }

void setInactivityMessage(const Text& message) { keyInput.inactivityMessage = message; }

void getLine(Text& line) {
    Text typed;
    for (;;) {
        uint8_t ch = getKey();
        if (ch == keyBackspace) {
            if (typed.length > 0) {
                typed.length = static_cast<uint8_t>(typed.length - 1);
                sendText("\b");
            }
        } else if (ch == keyEnter) {
            line = typed;
            sendLine("");
            return;
        } else {
            appendChar(typed, ch);  // dropped beyond 255, echoed all the same
            sendCharacter(ch);
        }
    }
}

bool callerKeyWaiting() {
    if (keyInput.byteHeld) return true;
    while (portByteWaiting()) {
        uint8_t b = readPortByte();
        bool partner = (keyInput.lastLineEnd == LineEnd::afterCr && (b == lineFeed || b == 0)) ||
                       (keyInput.lastLineEnd == LineEnd::afterLf && b == keyEnter);
        keyInput.lastLineEnd = LineEnd::none;
        if (partner) continue;
        keyInput.heldByte = b;
        keyInput.byteHeld = true;
        return true;
    }
    return false;
}

uint8_t readCallerKey() {
    if (!callerKeyWaiting()) return readPortByte();
    keyInput.byteHeld = false;
    uint8_t b = keyInput.heldByte;
    if (b == keyEnter || b == lineFeed) {
        keyInput.lastLineEnd = b == keyEnter ? LineEnd::afterCr : LineEnd::afterLf;
        return keyEnter;
    }
    return b;
}

void forgetCallerLineEnd() {
    keyInput.lastLineEnd = LineEnd::none;
    keyInput.byteHeld = false;
}

void resetKeyInput() { keyInput = KeyInputRun{}; }

}  // namespace door
