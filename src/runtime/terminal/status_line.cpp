#include "terminal/status_line.h"

#include <cstdint>

#include "base/door_state.h"
#include "base/timekeeping.h"
#include "pc/console.h"
#include "pc/node_status.h"
#include "pc/text.h"
#include "terminal/screen.h"

namespace door {

namespace {

constexpr uint8_t statusAttribute = 0x70;

constexpr int16_t lastColumn = 80;
constexpr int16_t firstStatusRow = 24;

// A piece is cut to its row: what would stand left of column 1 or right of column 80
// is not written, so the console never wraps and the two rows never scroll. The cell
// in column 80 goes into video memory directly, as the console would move the cursor
// on past it and scroll the window.
void writeAt(int16_t column, uint8_t row, const Text& text) {
    int16_t skipped = static_cast<int16_t>(column < 1 ? 1 - column : 0);
    int16_t start = static_cast<int16_t>(column + skipped);
    if (start > lastColumn || skipped >= text.length) return;
    int16_t count = static_cast<int16_t>(text.length - skipped);
    if (start + count - 1 > lastColumn) count = static_cast<int16_t>(lastColumn - start + 1);
    bool reachesEdge = start + count - 1 == lastColumn;
    Text shown =
        copyText(text, static_cast<uint16_t>(skipped + 1), static_cast<uint16_t>(reachesEdge ? count - 1 : count));
    pc::gotoXY(static_cast<uint8_t>(start), row);
    pc::writeText(shown);
    if (reachesEdge) {
        const uint8_t cell[2] = {textAt(text, static_cast<uint16_t>(skipped + count)), pc::currentAttr};
        int16_t screenRow = static_cast<int16_t>(firstStatusRow + row - 1);
        restoreScreenRegion(lastColumn, screenRow, lastColumn, screenRow, cell);
    }
}

void writeAt(int16_t column, uint8_t row, const char* text) { writeAt(column, row, makeText(text)); }

int16_t centredColumn(int16_t centre, const Text& text) { return static_cast<int16_t>(centre - text.length / 2); }

Text title;  // the door's, centred on the first row; none by default

void drawCallerLayout() {
    Text name = doorState.userName;
    appendChar(name, ' ');
    writeAt(2, 1, name);
    if (title.length > 0) writeAt(centredColumn(40, title), 1, title);
    Text timeOn = makeText("Time On  : ");
    appendText(timeOn, numberTextPadded(minutesOnline(), 3));
    writeAt(66, 1, timeOn);

    Text security = makeText("Security Level: ");
    appendText(security, numberText(doorState.securityLevel));
    writeAt(2, 2, security);
    writeAt(33, 2, "[HOME] For Help");
    Text speed;
    if (doorState.baudRate == 0) {
        assignText(speed, "(LOCAL)");
    } else {
        assignText(speed, "(");
        appendText(speed, numberText(doorState.baudRate));
        appendChar(speed, ')');
    }
    writeAt(centredColumn(55, speed), 2, speed);
    Text timeLeft = makeText("Time Left :");
    appendText(timeLeft, numberTextPadded(minutesLeft(), 3));
    writeAt(66, 2, timeLeft);
}

void drawHelpLayout() {
    writeAt(2, 1, "[F6] Take 5 Minutes");
    writeAt(30, 1, "[ALT]+[D] Drop To DOS");
    writeAt(65, 1, "[F9] Quit Door");
    writeAt(2, 2, "[F7] Give 5 Minutes");
    writeAt(30, 2, "[F10] Chat Mode");
}

}  // namespace

void setStatusTitle(const Text& text) { title = copyText(text, 1, statusTitleLength); }

void drawStatusLine(bool clear) {
    // A sysop's list of watched nodes shows what this line shows.
    pc::setNodeStatus(doorState.nodeNumber, doorState.userName, minutesOnline(), minutesLeft(), doorState.inChat);
    if (!doorState.statusLineEnabled) return;
    hideCursor();
    uint8_t column = pc::whereX();
    uint8_t row = pc::whereY();
    uint8_t attribute = pc::currentAttr;

    pc::setWindow(1, 24, 80, 25);
    pc::currentAttr = statusAttribute;
    if (clear) pc::clearWindow();
    if (doorState.statusHelpShown) {
        drawHelpLayout();
    } else {
        drawCallerLayout();
    }

    pc::setWindow(1, 1, 80, 23);
    pc::gotoXY(column, row);
    pc::currentAttr = attribute;
    showCursor();
}

}  // namespace door
