#pragma once
// The two status rows under the door's 23-row window on the local screen: the caller,
// the time online and left, or the sysop's key help (Home switches). The same facts go
// to the node status the sysop's watch lists. Nothing here ends the program.
#include <cstdint>

#include "pc/text.h"

namespace door {

// clear: the rows are blanked first. Puts the window, cursor and colour back.
void drawStatusLine(bool clear);
// The door's title, centred on the first row over the caller's name where they meet,
// at most statusTitleLength characters (the rest is cut); empty: none. Drawn from the
// next drawing on.
inline constexpr uint16_t statusTitleLength = 30;
void setStatusTitle(const Text& text);

}  // namespace door
