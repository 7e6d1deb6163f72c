/*
 * Puts the state record back to its defaults and calls each module's own reset, so that a door
 * started later in the same process sees nothing of the one before.
 */
#include "door/door_run.h"

#include "chat/sysop_chat_internal.h"
#include "door/configuration.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "dropfiles/drop_file_internal.h"
#include "input/key_input_internal.h"
#include "input/status_line.h"
#include "input/sysop_keys_internal.h"
#include "multitask/multitasker_internal.h"
#include "serial/uart_driver_internal.h"
#include "terminal/ansi_emulator_internal.h"
#include "terminal/screen_internal.h"

void resetDoorRun() {
    // A whole fresh record replaces the old one: timeLimit is 60 again, nodeNumber 1.
    doorState = DoorState{};
    resetConfiguration();
    resetEventLog();
    resetDropFileReader();
    resetKeyInput();
    setStatusTitle(Text{});
    resetSysopKeys();
    resetChat();
    resetUartDriver();
    forgetMultitasker();
    resetEmulator();
    forgetCursorShape();
}
