#include "langdoor/sysop_key.h"

#include "input/sysop_keys.h"
#include "kit/kit_core.h"
#include "langdoor/input.h"
#include "dos/program.h"

namespace langdoor {

namespace {

// The door's action for this run, and whether it runs now (a wait inside it serves the
// sysop's keys again: the key then does nothing).
uint32_t actionRun = 0;
void (*doorAction)() = nullptr;
bool acting = false;

void actOnce() {
    if (acting || doorAction == nullptr || actionRun != pc::programRunNumber()) return;
    acting = true;
    doorAction();
    acting = false;
}

}  // namespace

bool onSysopKey(int key, void (*action)()) {
    if (!kit::taken()) return false;
    const bool free = (key >= keyF1 && key <= keyF5) || key == keyF8;
    if (!free) return false;
    actionRun = pc::programRunNumber();
    doorAction = action;
    acting = false;
    door::setDoorSysopKey(action == nullptr ? 0 : static_cast<uint8_t>(key - 0x100), actOnce);
    return true;
}

}  // namespace langdoor
