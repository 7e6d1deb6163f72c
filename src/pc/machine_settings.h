#pragma once
// The machine's own settings (LANGDOOR_COM1..4, LANGDOOR_CONSOLE, LANGDOOR_DRIVE_A..Z) as
// a program hands them over from a file of its own, as a driver's parameters come from
// a DOS program's configuration. An environment variable that is set and not empty
// wins over the value handed. A program run with its wiring left to it (runProgram's
// wiresItself) switches the sysop's terminal and the lines on with switchOnWiring once
// it has handed its values over; a line waiting for its caller is waited for there, and
// an end signal meanwhile ends the program (exit code 0).
#include "pc/text.h"

namespace pc {

bool isMachineSetting(const Text& name);
// The longest value the machine keeps.
inline constexpr uint16_t longestSettingValue = 255;
// False when the name is no setting of the machine; a value handed again replaces it.
bool handSetting(const Text& name, const Text& value);
// Opens the sysop's terminal and wires the lines as the settings say, once a run; later
// calls, and every call of a run whose machine was switched on at its start, do nothing.
// A setting that cannot be wired is told, one line each, and ends the program with exit
// code 1.
void switchOnWiring();

}  // namespace pc
