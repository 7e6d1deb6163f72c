#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"
#include "dos/files.h"

namespace door {

namespace {

// Whole seconds, with a fraction after them allowed ("    3540.00", as WWIV writes
// line 16); the fraction is dropped. False for anything else that is not a number.
bool parseSeconds(const Text& run, int32_t& seconds) {
    uint16_t point = 0;
    for (uint16_t i = 1; i <= run.length && point == 0; ++i)
        if (textAt(run, i) == '.') point = i;
    if (point == 0) return parseInteger(run, seconds);
    for (uint16_t i = static_cast<uint16_t>(point + 1); i <= run.length; ++i) {
        if (textAt(run, i) < '0' || textAt(run, i) > '9') return false;
    }
    const Text whole = copyText(run, 1, static_cast<uint16_t>(point - 1));
    for (uint16_t i = 1; i <= whole.length; ++i)
        if (textAt(whole, i) == '$') return false;  // a fraction goes with decimal seconds only
    return parseInteger(whole, seconds);
}

// Line 16: seconds, perhaps with a fraction.
int32_t readSecondsLine(pc::TextFile& file) {
    Text run;
    int32_t seconds = 0;
    if (readNumberRun(file, run) && !parseSeconds(run, seconds)) {
        seconds = 0;
        pc::reportIoError(pc::ioInvalidNumber);
    }
    skipLine(file);
    return seconds;
}

// Line 20: the speed, or KB for a caller at the keyboard (0, local).
int32_t readSpeedLine(pc::TextFile& file) {
    Text run;
    int32_t speed = 0;
    if (readNumberRun(file, run) && !textEquals(run, "KB") && !parseInteger(run, speed)) {
        speed = 0;
        pc::reportIoError(pc::ioInvalidNumber);
    }
    skipLine(file);
    return speed;
}

}  // namespace

void readChainTxt() {
    pc::TextFile file;
    openDropFile(file, chainTxtFile, "CHAIN.TXT", "CHAIN.TXT");
    skipLines(file, 1);                                           // 1
    doorState.userAlias = readTextLine(file);                     // 2
    doorState.userName = readTextLine(file);                      // 3
    skipLines(file, 7);                                           // 4-10
    doorState.securityLevel = fit16(readNumberLine(file));        // 11
    skipLines(file, 2);                                           // 12-13
    doorState.ansiEnabled = textEquals(readTextLine(file), "1");  // 14
    skipLines(file, 1);                                           // 15
    // Seconds: divided while still 32 bits wide, so a limit of more than 32767
    // seconds still gives its minutes.
    doorState.timeLimit = fit16(readSecondsLine(file) / 60);  // 16
    skipLines(file, 3);                                       // 17-19
    doorState.baudRate = readSpeedLine(file);                 // 20
    doorState.commPort = fit16(readNumberLine(file));         // 21
    closeDropFile(file, chainTxtFile);
}

}  // namespace door
