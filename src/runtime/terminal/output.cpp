/*
 * Sends the door's output to the local ANSI emulator and, when the baud rate is not 0, to the
 * serial port as well. Colours and cursor moves are built as escape sequences and take the same
 * two ways; with ANSI off they send nothing. The emulator changes pc::currentAttr as it draws, so
 * the colour queries read that attribute and no second copy has to be kept in step.
 */
#include "terminal/output.h"

#include "base/door_state.h"
#include "terminal/status_line.h"
#include "pc/console.h"
#include "serial/uart_driver.h"
#include "terminal/ansi_colours.h"
#include "terminal/ansi_emulator.h"

namespace door {

namespace {

bool callerIsRemote() { return doorState.baudRate != 0; }

void sendRemoteText(const Text& text) {
    for (uint16_t i = 0; i < text.length; ++i) writePortByte(text.bytes[i]);
}

// ";3n" for a foreground, ";4n" for a background.
void appendColour(Text& sequence, char group, uint8_t pcColour) {
    appendChar(sequence, ';');
    appendChar(sequence, static_cast<uint8_t>(group));
    appendChar(sequence, static_cast<uint8_t>('0' + ansiColourOf(pcColour)));
}

}  // namespace

void sendText(const Text& text) {
    // The whole text is drawn locally before its first byte goes to the caller.
    emulateText(text);
    if (callerIsRemote()) sendRemoteText(text);
}

void sendText(const char* text) { sendText(makeText(text)); }

void sendCharacter(uint8_t ch) {
    Text one;
    appendChar(one, ch);
    sendText(one);
}

void sendLine(const Text& text) {
    sendText(text);
    // The line end always goes out in light grey on black, then the colour in force
    // before the call is set again.
    uint8_t saved = pc::currentAttr;
    setColor(7, 0);
    Text lineEnd = makeText("\r\n");
    emulateText(lineEnd);
    if (callerIsRemote()) sendRemoteText(lineEnd);
    // A saved 0x9E splits into foreground 14 and background 9; bit 3 of that background becomes
    // the blink bit again in setColor.
    setColor(static_cast<int16_t>(saved & 0x0F), static_cast<int16_t>(saved >> 4));
}

void sendLine(const char* text) { sendLine(makeText(text)); }

void sendNumber(int16_t n) { sendText(numberText(n)); }

// Rings at one end: with a remote caller the local emulator does not get the bell.
void sendBell() {
    Text bell = makeText("\a");
    if (callerIsRemote())
        sendRemoteText(bell);
    else
        emulateText(bell);
}

void setColor(int16_t foreground, int16_t background) {
    if (!doorState.ansiEnabled) return;
    uint8_t attribute = static_cast<uint8_t>((background << 4) | foreground);
    Text sequence = buildColorSequence(attribute);
    emulateText(sequence);
    if (callerIsRemote()) sendRemoteText(sequence);
}

int16_t foregroundColor() { return static_cast<int16_t>(pc::currentAttr & 0x0F); }

int16_t backgroundColor() { return static_cast<int16_t>(pc::currentAttr >> 4); }

void clearScreen() {
    sendText(screenClearing());
    drawStatusLine(false);
}

const char* screenClearing() { return doorState.ansiEnabled ? "\x1B[2J\x1B[H" : "\f"; }

void moveCursor(int16_t column, int16_t row) {
    if (!doorState.ansiEnabled) return;
    // The sequence takes the row first, the reverse of the arguments: column 5, row 12 goes out as
    // ESC [12;5H.
    Text sequence = makeText("\x1B[");
    appendText(sequence, numberText(row));
    appendChar(sequence, ';');
    appendText(sequence, numberText(column));
    appendChar(sequence, 'H');
    sendText(sequence);
}

// Starts with 0 because bright and blink are only ever added after it; without the reset they
// would stay on from the colour before. 0x1E gives ESC [0;1;33;44m.
Text buildColorSequence(uint8_t attribute) {
    Text sequence = makeText("\x1B[0");
    if ((attribute & 0x80) != 0) appendCString(sequence, ";5");
    if ((attribute & 0x08) != 0) appendCString(sequence, ";1");
    appendColour(sequence, '3', static_cast<uint8_t>(attribute & 0x07));
    appendColour(sequence, '4', static_cast<uint8_t>((attribute >> 4) & 0x07));
    appendChar(sequence, 'm');
    return sequence;
}

}  // namespace door
