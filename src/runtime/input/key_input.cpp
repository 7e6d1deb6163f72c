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
[[noreturn]] void endDoor(const char* message, bool pause) {
    endingOutput();  // a caller holding XOFF gets the message if XON comes soon, else not
    moveCursor(1, 23);
    setColor(14, 0);
    sendLine("");
    sendLine(message);
    logDoorEnd(message);
    if (pause) pc::delay(1000);
    pc::endProgram(0);
}

[[noreturn]] void endOnCarrierLoss() { endDoor("Loss of Carrier Detected!  Returning to BBS!", false); }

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
};
KeyInputRun keyInput;

}  // namespace

uint8_t getKey() {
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
            if (secondsSince(reference) > 60) {
                drawStatusLine(false);
                reference = secondOfDay();
                idleMinutes = static_cast<int16_t>(idleMinutes + 1);
                if (idleMinutes == idleMinuteLimit) endDoor("Keyboard input time has expired!", true);
            }
            if (minutesLeft() < 1) endDoor("Sorry, your time has expired!", true);
            releaseTimeSlice();
        }

        // A local key wins over a waiting serial byte.
        if (!localKeyWaiting()) return readCallerKey();
        uint8_t key = handleLocalKey();
        if (key != 0) return key;
        // A sysop key was handled: the wait starts afresh.
    }
}

void serveHeldOutputWait(bool waitBegins) {
    if (waitBegins) {
        keyInput.heldReference = secondOfDay();
        keyInput.heldIdleMinutes = 0;
    }
    serveSysopKeysWhileOutputHeld();
    // A line that takes nothing may be a caller who has gone: the hang-up ends it here.
    if (doorState.baudRate != 0 && !carrierPresent()) endOnCarrierLoss();
    if (secondsSince(keyInput.heldReference) > 60) {
        drawStatusLine(false);
        keyInput.heldReference = secondOfDay();
        keyInput.heldIdleMinutes = static_cast<int16_t>(keyInput.heldIdleMinutes + 1);
        if (keyInput.heldIdleMinutes == idleMinuteLimit) endDoor("Keyboard input time has expired!", true);
    }
    if (minutesLeft() < 1) endDoor("Sorry, your time has expired!", true);
    releaseTimeSlice();
}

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
