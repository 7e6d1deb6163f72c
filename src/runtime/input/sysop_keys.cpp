#include "input/sysop_keys.h"

#include "input/sysop_keys_internal.h"

#include "chat/sysop_chat.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "host/key_codes.h"
#include "input/status_line.h"
#include "pc/console.h"
#include "pc/files.h"
#include "pc/program.h"
#include "pc/text.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace {

// The whole local screen as it stood when the DOS shell began (chat keeps its own).
uint8_t shellScreenCopy[4000];

using namespace pc::keys;

constexpr int16_t minutesPerKey = 5;

// A local key as the keyboard gives it: a character, or 0 and a scan code.
struct LocalKey {
    uint8_t character;
    uint8_t scanCode;
};
constexpr uint16_t setAsideCapacity = 32;
LocalKey keysSetAside[setAsideCapacity];
uint16_t setAsideHead = 0;
uint16_t setAsideCount = 0;
// The last extended key handleLocalKey read that is no sysop key (0: none), for a door
// that reads arrows and function keys.
uint8_t unusedScanCode = 0;
uint8_t doorKeyScanCode = 0;
void (*doorKeyAction)() = nullptr;

LocalKey readLocalKey() {
    if (setAsideCount > 0) {
        LocalKey key = keysSetAside[setAsideHead];
        setAsideHead = static_cast<uint16_t>((setAsideHead + 1) % setAsideCapacity);
        setAsideCount = static_cast<uint16_t>(setAsideCount - 1);
        return key;
    }
    LocalKey key{pc::readKey(), 0};
    if (key.character == 0) key.scanCode = pc::readKey();
    return key;
}

void setAside(LocalKey key) {
    keysSetAside[(setAsideHead + setAsideCount) % setAsideCapacity] = key;
    setAsideCount = static_cast<uint16_t>(setAsideCount + 1);
}

// The time keys stop at the bounds of the 16-bit limit instead of wrapping round to
// the other end, where "give time" would throw the caller out.
int16_t limitMovedBy(int16_t minutes) {
    int32_t moved = static_cast<int32_t>(doorState.timeLimit) + minutes;
    if (moved > INT16_MAX) return INT16_MAX;
    if (moved < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(moved);
}

}  // namespace

namespace {

// Ends the program with the directory change's run-time error (its DOS error number)
// when the door's directory went while the shell ran.
void shellToDos();

void actOnSysopKey(uint8_t scanCode) {
    switch (scanCode) {
        case scanAltD: shellToDos(); break;
        case scanF6:
            doorState.timeLimit = limitMovedBy(-minutesPerKey);
            drawStatusLine(false);
            break;
        case scanF7:
            doorState.timeLimit = limitMovedBy(minutesPerKey);
            drawStatusLine(false);
            break;
        case scanF9: logDoorEnd("sysop quit (F9)"); pc::endProgram(0);
        case scanF10:
            if (!doorState.inChat) sysopChat();
            break;
        case scanHome:
            doorState.statusHelpShown = !doorState.statusHelpShown;
            drawStatusLine(true);
            break;
        default:  // every other extended key is swallowed, but the door's own
            if (doorKeyAction != nullptr && scanCode == doorKeyScanCode) doorKeyAction();
            break;
    }
}

}  // namespace

bool localKeyWaiting() { return setAsideCount > 0 || pc::keyPressed(); }

uint8_t handleLocalKey() {
    LocalKey key = readLocalKey();
    if (key.character != 0) return key.character;
    unusedScanCode = 0;
    actOnSysopKey(key.scanCode);
    const bool sysopKey = key.scanCode == scanAltD || key.scanCode == scanF6 || key.scanCode == scanF7 ||
                          key.scanCode == scanF9 || key.scanCode == scanF10 || key.scanCode == scanHome ||
                          (doorKeyAction != nullptr && key.scanCode == doorKeyScanCode);
    if (!sysopKey) unusedScanCode = key.scanCode;
    return 0;
}

void setDoorSysopKey(uint8_t scanCode, void (*action)()) {
    doorKeyScanCode = scanCode;
    doorKeyAction = scanCode == 0 ? nullptr : action;
}

uint8_t takeUnusedScanCode() {
    const uint8_t scanCode = unusedScanCode;
    unusedScanCode = 0;
    return scanCode;
}

void serveSysopKeysWhileOutputHeld() {
    while (setAsideCount < setAsideCapacity && pc::keyPressed()) {
        LocalKey key{pc::readKey(), 0};
        if (key.character == 0) key.scanCode = pc::readKey();
        if (key.character != 0 || key.scanCode == scanF10 || key.scanCode == scanAltD)
            setAside(key);
        else
            actOnSysopKey(key.scanCode);
    }
}

namespace {

void shellToDos() {
    uint8_t column = pc::whereX();
    uint8_t row = pc::whereY();
    int16_t foreground = foregroundColor();
    int16_t background = backgroundColor();
    saveScreenRegion(1, 1, 80, 25, shellScreenCopy);

    setColor(14, 0);
    sendLine("");
    sendLine("Your sysop has dropped to DOS.....");

    uint8_t drive = pc::currentDrive();
    Text directory = pc::currentDirectory(0);

    // The sysop's screen only: the caller keeps the notice above.
    pc::currentAttr = 7;
    pc::clearWindow();
    pc::writeCString("Type EXIT to return to the door.....\r\n");

    pc::swapVectors();
    pc::execProgram(pc::getEnvironment("COMSPEC"), Text{});
    pc::swapVectors();

    pc::selectDrive(drive);
    // The directory may have gone while the shell ran; that must end the program with
    // the run-time error report, even if a collecting group happened to be open.
    bool checking = pc::ioChecking();
    pc::setIoChecking(true);
    pc::changeDirectory(directory);
    pc::setIoChecking(checking);

    restoreScreenRegion(1, 1, 80, 25, shellScreenCopy);
    pc::gotoXY(column, row);
    setColor(foreground, background);
    clearScreen();
    resendScreen(shellScreenCopy);
    setColor(foreground, background);
    sendText(" \b");
    moveCursor(column, row);
}

}  // namespace

void resendScreen(const uint8_t* screenCopy) {
    uint8_t lastAttribute = 0;
    for (uint16_t row = 1; row <= 23; ++row) {
        // Row 23 stops short of its end so that the caller's screen never scrolls.
        uint16_t lastColumn = row == 23 ? 78 : 80;
        // Every row after the first is placed by position: a terminal wider than 80
        // columns, or one that holds the wrap at the last column, keeps the rows apart.
        if (row > 1) moveCursor(1, static_cast<int16_t>(row));
        for (uint16_t column = 1; column <= lastColumn; ++column) {
            uint16_t offset = static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
            uint8_t attribute = screenCopy[offset + 1];
            if (doorState.ansiEnabled && attribute != lastAttribute) {
                lastAttribute = attribute;
                sendText(buildColorSequence(attribute));
            }
            sendCharacter(screenCopy[offset]);
        }
    }
}

void resetSysopKeys() {
    setAsideHead = 0;
    setAsideCount = 0;
    unusedScanCode = 0;
    doorKeyScanCode = 0;
    doorKeyAction = nullptr;
}
