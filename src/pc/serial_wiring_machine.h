#pragma once
// Inside the virtual PC: what the program services ask of the serial wiring at the
// start of a run. Nothing here ends the program.
namespace pc::machine {

bool startLines();           // startSerialHardware, then wireLines; false as wireLines
void startSerialHardware();  // BIOS handlers, modem lines settled, no jumper hint yet
// LANGDOOR_COM1..4 wired and callers of listening lines waited for; false (each failure
// told) when a setting cannot be wired.
bool wireLines();

}  // namespace pc::machine
