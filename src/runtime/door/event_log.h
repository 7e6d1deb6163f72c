#pragma once
// The door's own lines in the log (start-up messages go there through their module):
// who started on which node at what speed, and why the door ended.
#include <cstdint>

#include "pc/text.h"

// "Start: user NAME, node N, SPEED bps (or local), BBS type TYPE (or local logon)".
void logDoorStart();
// "End: REASON". The first end reason of a run counts; later ones are not written.
void logDoorEnd(const char* reason);
void logDoorEnd(const Text& reason);
void logDoorEnd(const Text* pieces, uint16_t count);  // a reason longer than one text
// "End: language N stored in FILE".
void logLanguageStored(int16_t language, const Text& selectionFile);
// An end that no reason was logged for: carrier loss is told, else nothing.
void logUntoldEnd();

// A new run, for resetDoorRun: no end told yet.
void resetEventLog();
