#include "input/sysop_keys.h"

#include "input/sysop_keys_internal.h"

#include "base/door_state.h"
#include "base/event_log.h"
#include "host/key_codes.h"
#include "terminal/status_line.h"
#include "pc/console.h"
#include "dos/files.h"
#include "dos/program.h"
#include "pc/text.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace door {

namespace {

// The whole local screen as it stood when the DOS shell began (chat keeps its own).
uint8_t shellScreenCopy[4000];

// What F10 opens; the chat reads its keys here, so it is handed in from above.
SysopChat chatOnF10 = nullptr;

using namespace pc::keys;

constexpr int16_t minutesPerKey = 5;

// A local key as the keyboard gives it: a character, or 0 and a scan code.
struct LocalKey {
    uint8_t character;
    uint8_t scanCode;
};
constexpr uint16_t setAsideCapacity = 32;
// The keys set aside while output was held, oldest first from head.
struct SysopKeysRun {
    LocalKey keysSetAside[setAsideCapacity]{};
    uint16_t setAsideHead = 0;
    uint16_t setAsideCount = 0;
    // The last extended key handleLocalKey read that is no sysop key (0: none), for a
    // door that reads arrows and function keys.
    uint8_t unusedScanCode = 0;
    // The door's own sysop key and its action (0, nullptr: none).
    uint8_t doorKeyScanCode = 0;
    void (*doorKeyAction)() = nullptr;
};
SysopKeysRun sysopKeys;

LocalKey readLocalKey() {
    if (sysopKeys.setAsideCount > 0) {
        LocalKey key = sysopKeys.keysSetAside[sysopKeys.setAsideHead];
        sysopKeys.setAsideHead = static_cast<uint16_t>((sysopKeys.setAsideHead + 1) % setAsideCapacity);
        sysopKeys.setAsideCount = static_cast<uint16_t>(sysopKeys.setAsideCount - 1);
        return key;
    }
    LocalKey key{pc::readKey(), 0};
    if (key.character == 0) key.scanCode = pc::readKey();
    return key;
}

void setAside(LocalKey key) {
    sysopKeys.keysSetAside[(sysopKeys.setAsideHead + sysopKeys.setAsideCount) % setAsideCapacity] = key;
    sysopKeys.setAsideCount = static_cast<uint16_t>(sysopKeys.setAsideCount + 1);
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
            if (!doorState.inChat && chatOnF10 != nullptr) chatOnF10();
            break;
        case scanHome:
            doorState.statusHelpShown = !doorState.statusHelpShown;
            drawStatusLine(true);
            break;
        default:  // every other extended key is swallowed, but the door's own
            if (sysopKeys.doorKeyAction != nullptr && scanCode == sysopKeys.doorKeyScanCode) sysopKeys.doorKeyAction();
            break;
    }
}

}  // namespace

void openChatWith(SysopChat chat) { chatOnF10 = chat; }

bool localKeyWaiting() { return sysopKeys.setAsideCount > 0 || pc::keyPressed(); }

uint8_t handleLocalKey() {
    LocalKey key = readLocalKey();
    if (key.character != 0) return key.character;
    sysopKeys.unusedScanCode = 0;
    actOnSysopKey(key.scanCode);
    const bool sysopKey = key.scanCode == scanAltD || key.scanCode == scanF6 || key.scanCode == scanF7 ||
                          key.scanCode == scanF9 || key.scanCode == scanF10 || key.scanCode == scanHome ||
                          (sysopKeys.doorKeyAction != nullptr && key.scanCode == sysopKeys.doorKeyScanCode);
    if (!sysopKey) sysopKeys.unusedScanCode = key.scanCode;
    return 0;
}

void setDoorSysopKey(uint8_t scanCode, void (*action)()) {
    sysopKeys.doorKeyScanCode = scanCode;
    sysopKeys.doorKeyAction = scanCode == 0 ? nullptr : action;
}

uint8_t takeUnusedScanCode() {
    const uint8_t scanCode = sysopKeys.unusedScanCode;
    sysopKeys.unusedScanCode = 0;
    return scanCode;
}

void serveSysopKeysWhileOutputHeld() {
    while (sysopKeys.setAsideCount < setAsideCapacity && pc::keyPressed()) {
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

void resetSysopKeys() { sysopKeys = SysopKeysRun{}; }

}  // namespace door
