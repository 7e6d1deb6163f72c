#include "pc/keyboard.h"

#include "host/key_decoder.h"
#include "pc/keyboard_machine.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "pc/sysop_terminal.h"
#include "host/timers.h"

namespace pc {

namespace {

// The keyboard buffer: keystrokes (character, scan code), oldest first. Large enough
// for a scripted line of the longest text and more.
constexpr uint16_t keyBufferSize = 512;
uint16_t keyBuffer[keyBufferSize];
uint16_t keyHead = 0;  // next to read
uint16_t keyCount = 0;
bool scanCodePending = false;  // an extended key was read as 0: its scan code comes next
uint8_t pendingScanCode = 0;

bool keyboardFull = false;  // typed bytes wait in the terminal until keys are read
uint64_t lastInputCheckAt = 0;
uint64_t lastKeyByteAt = 0;

// Look for typed bytes at least this often while the door is busy.
constexpr uint64_t inputPeriod = 5 * timers::millisecond;
constexpr uint64_t keyPause = keys::keyPauseMilliseconds * timers::millisecond;
// A key sequence waits for its next byte: after the UARTs' time-outs, before the clock.
void keyPauseDue(int);
const timers::Timer keyPauseTimer = timers::claim(12, 1, keyPauseDue);
// After an idle wait, before the sysop's terminal looks at its watchers: a watcher that
// has left is let go before the next is greeted.
[[maybe_unused]] const bool readsAfterWaits = machine::aroundIdleWait(4, nullptr, machine::takeTypedKeys);
// A watcher that comes or goes leaves no half sequence behind.
[[maybe_unused]] const bool forgetsForWatchers = (sysopterm::forgetKeys = machine::forgetKeySequence, true);

uint16_t keyBufferFree() { return static_cast<uint16_t>(keyBufferSize - keyCount); }

bool storeKeystroke(uint16_t key) {
    if (keyCount == keyBufferSize) return false;  // full, as the BIOS drops it
    keyBuffer[(keyHead + keyCount) % keyBufferSize] = key;
    ++keyCount;
    return true;
}

void storeKeystrokes(const uint16_t* keys, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) storeKeystroke(keys[i]);
    if (count > 0) machine::noteActivity();
}

void endKeyPauseIfOver(uint64_t now) {
    if (!keys::keyDecoderWaiting() || now - lastKeyByteAt < keyPause) return;
    uint16_t key[1];
    storeKeystrokes(key, keys::endKeyPause(key));
}

// A lone ESC becomes a key when its pause is over, not at the next idle second.
void armKeyPause() {
    if (keys::keyDecoderWaiting())
        timers::arm(keyPauseTimer, lastKeyByteAt + keyPause);
    else
        timers::disarm(keyPauseTimer);
}

// A test's scripted sysop keys, once their row is due.
void takeScriptedKeys() {
    uint8_t keys[keyBufferSize];
    const uint16_t room = keyBufferFree() < keyBufferSize ? keyBufferFree() : keyBufferSize;
    const uint16_t count = line::scriptKeys(keys, room);
    uint16_t strokes[keyBufferSize];
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (keys[i] == 0 && i + 1 < count) {
            strokes[n++] = keys::extendedKey(keys[i + 1]);
            ++i;
        } else {
            strokes[n++] = keys::keystroke(keys[i]);
        }
    }
    storeKeystrokes(strokes, n);
}

// Takes what the sysop typed into the keyboard buffer. Reading stops while the buffer
// has no room, so typed bytes wait in the terminal rather than get lost.
void readTypedKeys(bool always) {
    takeScriptedKeys();
    if (!sysopterm::drawing()) return;
    uint64_t now = timers::now();
    if (!always && now - lastInputCheckAt < inputPeriod) return;
    lastInputCheckAt = now;
    constexpr int chunk = 256;
    for (;;) {
        int room = keyBufferFree() - 2;  // a chunk gives at most one key more than its bytes
        if (room <= 0) {
            // Not watched while full, or every idle wait would wake at once.
            sysopterm::wantKeys(false);
            keyboardFull = true;
            break;
        }
        int capacity = room < chunk ? room : chunk;
        uint8_t bytes[chunk];
        int count = sysopterm::readTyped(bytes, capacity);
        if (count <= 0) break;
        endKeyPauseIfOver(now);  // what came before a pause stands on its own
        uint16_t keys[chunk + 1];
        storeKeystrokes(keys, keys::decodeKeyBytes(bytes, static_cast<uint16_t>(count), keys));
        lastKeyByteAt = now;
        if (count < capacity) break;
    }
    endKeyPauseIfOver(now);
    armKeyPause();
}

bool keyWaiting() { return scanCodePending || keyCount > 0; }

uint8_t takeKey() {
    if (scanCodePending) {
        scanCodePending = false;
        return pendingScanCode;
    }
    uint16_t key = keyBuffer[keyHead];
    keyHead = static_cast<uint16_t>((keyHead + 1) % keyBufferSize);
    --keyCount;
    if (keyboardFull) {
        sysopterm::wantKeys(true);
        keyboardFull = false;
    }
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    if (ch == 0) {
        scanCodePending = true;
        pendingScanCode = static_cast<uint8_t>(key >> 8);
    }
    return ch;
}

}  // namespace

bool keyPressed() {
    machine::boundary();
    if (!keyWaiting()) readTypedKeys(false);
    if (keyWaiting()) return true;
    machine::noteIdlePoll();
    return false;
}

namespace {

// A read from a keyboard that is not there (headless, or the sysop's terminal gone).
constexpr int16_t ioDeviceReadFault = 161;

// Headless, no key ever comes: a line read fails as a fatal I/O error, a key read
// sleeps until an end signal ends the program. A console on a watcher's socket is a
// keyboard still to come: the read waits for a watcher's keys.
uint8_t waitForKey(bool failWithoutKeyboard) {
    for (;;) {
        if (!keyWaiting()) readTypedKeys(true);
        if (keyWaiting()) return takeKey();
        if (failWithoutKeyboard && !sysopterm::keysCanCome()) machine::failRun(ioDeviceReadFault);
        // Nothing typed: sleep until the terminal has bytes, an ESC's pause is over, or
        // an end signal ends the program at the boundary.
        machine::idleWait();
        machine::boundary();
    }
}

}  // namespace

uint8_t readKey() {
    machine::boundary();
    return waitForKey(false);
}

uint8_t readLineKey() {
    machine::boundary();
    return waitForKey(true);
}

void pushKeys(const uint8_t* keys, uint16_t count) {
    machine::boundary();
    for (uint16_t i = 0; i < count; ++i) {
        if (keys[i] == 0 && i + 1 < count) {
            storeKeystroke(keys::extendedKey(keys[i + 1]));
            ++i;
        } else {
            storeKeystroke(keys::keystroke(keys[i]));
        }
    }
    if (count > 0) machine::noteActivity();
}

namespace machine {

void resetKeyboard() {
    scanCodePending = false;
    keyboardFull = false;
    forgetKeySequence();
}

void forgetKeySequence() {
    keys::resetKeyDecoder();
    timers::disarm(keyPauseTimer);
}

void takeTypedKeys() { readTypedKeys(true); }

}  // namespace machine

namespace {

// A key sequence cut short is taken as it stands.
void keyPauseDue(int) {
    endKeyPauseIfOver(timers::now());
    armKeyPause();
}

}  // namespace

}  // namespace pc
