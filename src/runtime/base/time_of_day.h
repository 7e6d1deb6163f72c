#pragma once
// Second of the day and elapsed seconds across one midnight, from the PC's clock:
// what the door's idle and time limits count with. Nothing here ends the program.
#include <cstdint>

namespace door {

int32_t secondOfDay();                    // now: hour*3600 + minute*60 + second
int32_t secondsSince(int32_t reference);  // adds 86400 when now is the smaller

}  // namespace door
