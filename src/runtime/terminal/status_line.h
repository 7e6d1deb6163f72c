#pragma once
// The two status rows under the door's 23-row window on the local screen: the caller,
// the time online and left, or the sysop's key help (Home switches). The same facts go
// to the node status the sysop's watch lists. Nothing here ends the program.

namespace door {

// clear: the rows are blanked first. Puts the window, cursor and colour back.
void drawStatusLine(bool clear);

}  // namespace door
