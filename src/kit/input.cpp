/*
 * Delivers the door's keys and joins the bytes of ANSI and VT sequences into single key codes.
 * getKey goes through doorKey, which on an ESC lets afterEscape read on; bytes that make no known
 * sequence are put into held, and nextKey hands them out before it asks for new ones. getLine
 * takes held bytes first too, which keeps the order of typing, but reads characters one by one and
 * joins no sequences. Held bytes count only in the run that stored them.
 */
#include "langdoor/input.h"

#include "base/door_state.h"
#include "host/key_codes.h"
#include "input/key_input.h"
#include "input/sysop_keys.h"
#include "kit/kit_core.h"
#include "dos/program.h"
#include "terminal/output.h"

namespace langdoor {

namespace {

using pc::keys::keyBackspace;
using pc::keys::keyEnter;
using pc::keys::keyEscape;

constexpr uint32_t sequenceWait = 500;  // an ESC no sequence follows within this is the key
constexpr uint16_t longestLine = 255;

// Bytes read after an ESC that made no key sequence, handed out before new keys.
struct HeldBytes {
    uint32_t run = 0;
    uint8_t bytes[8] = {};
    uint8_t start = 0, count = 0;
};
HeldBytes held;

bool bytesHeld() { return held.run == pc::programRunNumber() && held.count > 0; }

// Must be called only while bytesHeld() is true; neither the count nor the index is checked here.
int takeHeld() {
    const uint8_t b = held.bytes[held.start];
    held.start = static_cast<uint8_t>(held.start + 1);
    held.count = static_cast<uint8_t>(held.count - 1);
    return b;
}

// Starts from an empty store. Nothing is lost by that: an ESC ends the sequence being read, so it
// can only be the last held byte, and the store is empty again when afterEscape begins.
void holdBytes(const int* bytes, int count) {
    held = HeldBytes{};
    held.run = pc::programRunNumber();
    for (int i = 0; i < count && i < 8; ++i) held.bytes[held.count++] = static_cast<uint8_t>(bytes[i]);
}

int nextKey(bool limited, uint32_t milliseconds) {
    if (bytesHeld()) return takeHeld();
    return door::getDoorKey(limited, milliseconds);
}

// The key an ANSI or VT sequence stands for: final letter, or number before '~'.
int keyOfLetter(int introducer, int letter) {
    switch (letter) {
        case 'A': return keyUp;
        case 'B': return keyDown;
        case 'C': return keyRight;
        case 'D': return keyLeft;
        case 'H': return keyHome;
        case 'F': return keyEnd;
        default: break;
    }
    // Needs consecutive codes for F1 to F4: 'R' lies 2 after 'P', which gives keyF1 + 2. After '['
    // these letters mean no key here.
    if (introducer == 'O' && letter >= 'P' && letter <= 'S') return keyF1 + (letter - 'P');
    return -1;
}

// Home and End each have two numbers, as terminals differ. Numbers not listed, 16 among them, give
// -1.
int keyOfNumber(int number) {
    switch (number) {
        case 1:
        case 7: return keyHome;
        case 4:
        case 8: return keyEnd;
        case 11: return keyF1;
        case 12: return keyF2;
        case 13: return keyF3;
        case 14: return keyF4;
        case 15: return keyF5;
        case 17: return keyF6;
        case 18: return keyF7;
        case 19: return keyF8;
        case 20: return keyF9;
        case 21: return keyF10;
        default: return -1;
    }
}

// After an ESC: the key of the sequence that follows, or ESC itself with what came
// after it held for the next reads.
int afterEscape() {
    int seen[8];
    int count = 0;
    const int introducer = nextKey(true, sequenceWait);
    if (introducer < 0) return keyEscape;
    seen[count++] = introducer;
    if (introducer == '[' || introducer == 'O') {
        int number = 0;
        for (;;) {
            const int b = nextKey(true, sequenceWait);
            if (b < 0) break;
            seen[count++] = b;
            // count already includes this byte. Four digits fit; a fifth makes count 6 and ends
            // the attempt, so seen fills at most six of its eight places and number stays below
            // 10000.
            if (b >= '0' && b <= '9' && count < 6) {
                number = number * 10 + (b - '0');
                continue;
            }
            // A '~' closes a number: ESC [ 1 5 ~ gives 15, which is F5. Another final byte counts
            // only without a number before it, so ESC [ A is the up key, while ESC [ 5 A comes
            // back as ESC with the rest held.
            const int key = b == '~' ? keyOfNumber(number) : number == 0 ? keyOfLetter(introducer, b) : -1;
            if (key >= 0) return key;
            break;
        }
    }
    holdBytes(seen, count);
    return keyEscape;
}

int doorKey(bool limited, uint32_t milliseconds) {
    const int key = nextKey(limited, milliseconds);
    return key == keyEscape ? afterEscape() : key;
}

}  // namespace

int getKey() {
    if (!kit::taken()) return -1;
    return doorKey(false, 0);
}

int getKey(int timeoutMilliseconds) {
    if (!kit::taken()) return -1;
    // A negative timeout means a wait without limit, the same as getKey().
    if (timeoutMilliseconds < 0) return doorKey(false, 0);
    return doorKey(true, static_cast<uint32_t>(timeoutMilliseconds));
}

bool keyWaiting() {
    if (!kit::taken()) return false;
    // Held bytes count as waiting keys. The caller's line is asked only when there is one, that is
    // when the speed is not 0.
    return bytesHeld() || door::localKeyWaiting() || (door::doorState.baudRate != 0 && door::callerKeyWaiting());
}

std::string getLine(int maxLength) {
    if (!kit::taken() || maxLength <= 0) return "";
    // Capped at 255 because the length of a Text is stored in a uint8_t.
    const uint16_t longest = maxLength > longestLine ? longestLine : static_cast<uint16_t>(maxLength);
    Text typed;
    for (;;) {
        const uint8_t ch = bytesHeld() ? static_cast<uint8_t>(takeHeld()) : door::getKey();
        if (ch == keyBackspace) {
            // On an empty line a backspace sends nothing, so the cursor does not move back over
            // what stood before the input.
            if (typed.length > 0) {
                typed.length = static_cast<uint8_t>(typed.length - 1);
                door::sendText("\b");
            }
        } else if (ch == keyEnter) {
            door::sendLine("");
            return kit::utf8Of(kit::bytesOf(typed));
        } else {
            if (typed.length < longest) appendChar(typed, ch);  // past it: echoed, not kept
            door::sendCharacter(ch);
        }
    }
}

}  // namespace langdoor
