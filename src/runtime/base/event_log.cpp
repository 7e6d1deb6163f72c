/*
 * Builds each log line from pieces between startLogLine and finishLogLine, and keeps one flag so
 * that a run gets a single end line. The end functions return at once when the flag is set, so the
 * earliest reason stands. logDoorStart and resetEventLog clear the flag for the next run.
 */
#include "base/event_log.h"

#include "base/event_log_internal.h"

#include "base/door_state.h"
#include "pc/door_log.h"

namespace door {

namespace {

bool endTold = false;

// Sets the flag before the first piece is written; callers must have tested it already.
void startEndLine() {
    endTold = true;
    pc::startLogLine();
    pc::addToLogLine("End: ");
}

}  // namespace

void logDoorStart() {
    endTold = false;
    pc::startLogLine();
    pc::addToLogLine("Start: user ");
    pc::addToLogLine(doorState.userName);
    pc::addToLogLine(", node ");
    pc::addToLogLine(numberText(doorState.nodeNumber));
    if (doorState.baudRate == 0) {
        pc::addToLogLine(", local");
    } else {
        pc::addToLogLine(", ");
        pc::addToLogLine(numberText(doorState.baudRate));
        pc::addToLogLine(" bps");
    }
    // Independent of the speed: a drop file may give speed 0, and the line then reads ", local,
    // BBS type X".
    if (doorState.localLogon) {
        pc::addToLogLine(", local logon");
    } else {
        pc::addToLogLine(", BBS type ");
        pc::addToLogLine(doorState.bbsType);
    }
    pc::finishLogLine();
}

void logDoorEnd(const char* reason) { logDoorEnd(makeText(reason)); }

void logDoorEnd(const Text& reason) {
    if (endTold) return;
    startEndLine();
    pc::addToLogLine(reason);
    pc::finishLogLine();
}

void logDoorEnd(const Text* pieces, uint16_t count) {
    if (endTold) return;
    startEndLine();
    for (uint16_t i = 0; i < count; ++i) pc::addToLogLine(pieces[i]);
    pc::finishLogLine();
}

void logLanguageStored(int16_t language, const Text& selectionFile) {
    if (endTold) return;
    startEndLine();
    pc::addToLogLine("language ");
    pc::addToLogLine(numberText(language));
    pc::addToLogLine(" stored in ");
    pc::addToLogLine(selectionFile);
    pc::finishLogLine();
}

bool doorEndTold() { return endTold; }

void resetEventLog() { endTold = false; }

}  // namespace door
