#pragma once
// The door's own lines in the log (start-up messages go there through their module):
// who started on which node at what speed, and why the door ended. Nothing here ends
// the program.
#include <cstdint>

#include "pc/text.h"

namespace door {

// "Start: user NAME, node N, SPEED bps (or local), BBS type TYPE (or local logon)".
void logDoorStart();
// "End: REASON". The first end reason of a run counts; later ones are not written.
void logDoorEnd(const char* reason);
void logDoorEnd(const Text& reason);
void logDoorEnd(const Text* pieces, uint16_t count);  // a reason longer than one text
// "End: language N stored in FILE".
void logLanguageStored(int16_t language, const Text& selectionFile);
// True once an end reason of this run is written.
bool doorEndTold();

}  // namespace door
