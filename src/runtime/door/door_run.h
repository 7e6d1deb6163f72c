#pragma once
// The one reset of everything the door keeps for a run: its state record, what start-up
// and the drop-file reader found, key input and its limit messages, the status line's
// title, the sysop keys, chat, the serial driver, the emulator and the cursor shape. Start-up runs it first; tests and
// fuzz targets run it before each door they start. The port must be closed. Nothing here ends the program.

void resetDoorRun();
