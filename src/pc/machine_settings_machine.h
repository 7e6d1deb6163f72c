#pragma once
// Inside the virtual PC: the machine's settings as its own modules read them. Nothing
// here ends the program.
namespace pc::machine {

// A setting's value, the environment's when set and not empty, else the one the program
// handed over, else the environment's (nullptr when unset).
const char* setting(const char* name);
// A run begins with nothing handed; leftToProgram: the program switches its terminal and
// lines on itself (switchOnWiring).
void startSettings(bool leftToProgram);
bool wiringSwitchedOn();  // the terminal and lines are on (or were at start)
// Notes the terminal and lines switched on; false when they already were.
bool noteWiringOn();

}  // namespace pc::machine
