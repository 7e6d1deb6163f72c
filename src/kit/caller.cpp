/*
 * Answers the door's questions about the caller and the board from door::doorState. Outside a
 * program's run the texts are empty, the numbers 0 and the flags false. Texts are turned from PC
 * characters into UTF-8 on the way out. Only the RIP answer is kept between calls, together with
 * the number of the run it belongs to.
 */
#include "langdoor/caller.h"

#include "detect/terminal_probe.h"
#include "base/door_state.h"
#include "base/timekeeping.h"
#include "kit/kit_core.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"

namespace langdoor {

namespace {

std::string shown(const Text& text) { return kit::taken() ? kit::utf8Of(kit::bytesOf(text)) : ""; }

// The terminal's answer to the RIP query, asked once a run.
uint32_t ripRun = 0;
bool ripAnswer = false;

}  // namespace

std::string userName() { return shown(door::doorState.userName); }
std::string userAlias() { return shown(door::doorState.userAlias); }
std::string location() { return shown(door::doorState.location); }
std::string bbsName() { return shown(door::doorState.bbsName); }
std::string sysopName() { return shown(door::doorState.sysopName); }
int node() { return kit::taken() ? door::doorState.nodeNumber : 0; }
int securityLevel() { return kit::taken() ? door::doorState.securityLevel : 0; }
int minutesLeft() { return kit::taken() ? door::minutesLeft() : 0; }
bool isLocal() { return kit::taken() && door::doorState.baudRate == 0; }
bool ansi() { return kit::taken() && door::doorState.ansiEnabled; }

bool utf8() {
    // Speed 0 means a local session with no line to ask about. The port is held to 1 to 4 before
    // the cast, as 257 would otherwise turn into port 1.
    if (!kit::taken() || door::doorState.baudRate == 0 || door::doorState.commPort < 1 || door::doorState.commPort > 4)
        return false;
    return pc::comSpeaksUtf8(static_cast<uint8_t>(door::doorState.commPort));
}

long lineSpeed() { return kit::taken() ? door::doorState.baudRate : 0; }

bool rip() {
    if (!kit::taken()) return false;
    // A new run has another number, so the answer of the run before is not reused.
    if (ripRun != pc::programRunNumber()) {
        ripAnswer = door::detectRip();
        ripRun = pc::programRunNumber();
    }
    return ripAnswer;
}

int screenColumns() { return kit::taken() ? 80 : 0; }
int screenRows() { return kit::taken() ? 25 : 0; }

}  // namespace langdoor
