#pragma once
// The machine's own settings (LANGDOOR_COM1..4, LANGDOOR_CONSOLE, LANGDOOR_DRIVE_A..Z) as
// a program hands them over from a file of its own, as a driver's parameters come from
// a DOS program's configuration. An environment variable that is set and not empty
// wins over the value handed. A program run with its wiring left to it (runProgram's
// wiresItself) switches the sysop's terminal and the lines on with switchOnWiring
// (program.h) once it has handed its values over. Nothing here ends the program.
#include "pc/text.h"

namespace pc {

bool isMachineSetting(const Text& name);
// The longest value the machine keeps.
inline constexpr uint16_t longestSettingValue = 255;
// False when the name is no setting of the machine; a value handed again replaces it.
bool handSetting(const Text& name, const Text& value);

}  // namespace pc
