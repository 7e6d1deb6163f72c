#pragma once
// The one reset of everything the door keeps for a run: its state record (with what the
// configuration and the drop file gave), and each subsystem's own record: the setting
// lines, the event log, the drop-file reader, key input (its limit messages too), the
// status line's title, the sysop keys, chat, the serial driver, the multitasker, the
// emulator and the cursor shape; and F10 is wired to the sysop's chat. Start-up runs it
// first; tests and fuzz targets run it before each door they start. The port must be
// closed. Nothing here ends the program.

namespace door {

void resetDoorRun();

}  // namespace door
