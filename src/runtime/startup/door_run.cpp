/*
 * Returns the runtime to its starting state by replacing the shared state record and calling the
 * subsystems' own resets in turn, so one process can run several doors in succession.
 */
#include "startup/door_run.h"

#include "chat/sysop_chat.h"
#include "chat/sysop_chat_internal.h"
#include "startup/configuration_internal.h"
#include "startup/setting_lines_internal.h"
#include "base/door_state.h"
#include "base/event_log_internal.h"
#include "dropfiles/drop_file_internal.h"
#include "input/key_input_internal.h"
#include "input/sysop_keys.h"
#include "input/sysop_keys_internal.h"
#include "multitask/multitasker_internal.h"
#include "serial/uart_driver_internal.h"
#include "terminal/ansi_emulator_internal.h"
#include "terminal/screen_internal.h"
#include "terminal/status_line.h"

namespace door {

void resetDoorRun() {
    doorState = DoorState{};
    resetConfiguration();
    resetSettingLines();
    resetEventLog();
    resetDropFileReader();
    resetKeyInput();
    setStatusTitle(Text{});
    resetSysopKeys();
    resetChat();
    resetUartDriver();
    // startDoor detects the multitasker just after this reset; detected any earlier, the result
    // would be forgotten here.
    forgetMultitasker();
    resetEmulator();
    forgetCursorShape();
    openChatWith(sysopChat);
}

}  // namespace door
