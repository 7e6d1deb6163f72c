/*
 * Sends the door's text, files, colours and cursor moves through the terminal output layer, and
 * reads colour and cursor position back from the local console. write and writeLine convert from
 * UTF-8 and replace NUL and ESC, while writeCp437 and sendFile pass their bytes on without that
 * step. Outside a run the calls do nothing or answer 0; only toCp437 and fromCp437 work at any
 * time.
 */
#include "langdoor/output.h"

#include "base/door_state.h"
#include "kit/kit_core.h"
#include "pc/console.h"
#include "dos/files.h"
#include "terminal/output.h"

namespace langdoor {

namespace {

constexpr uint8_t ctrlZ = 0x1A;
constexpr uint8_t escape = 0x1B;

// The door's text in PC characters, without the bytes that are no text.
std::string shownText(std::string_view utf8Text) {
    std::string bytes = kit::cp437Of(utf8Text);
    // An ESC would begin a terminal sequence, so ordinary text shows '?' in its place.
    for (char& ch : bytes)
        if (ch == '\0' || static_cast<uint8_t>(ch) == escape) ch = '?';
    return bytes;
}

}  // namespace

void write(std::string_view utf8Text) {
    if (!kit::taken()) return;
    kit::sendBytes(shownText(utf8Text), false);
}

void writeLine(std::string_view utf8Text) {
    if (!kit::taken()) return;
    kit::sendBytes(shownText(utf8Text), true);
}

void writeCp437(std::string_view bytes) {
    if (!kit::taken()) return;
    kit::sendBytes(bytes, false);
}

void bell() {
    if (!kit::taken()) return;
    door::sendBell();
}

void sendFile(std::string_view path) {
    if (!kit::taken()) return;
    pc::TextFile file;
    pc::openTextFile(file, kit::nameOf(path));
    Text piece;
    for (;;) {
        const int16_t byte = pc::readTextByte(file);
        // A negative result ends the loop, and so does Ctrl-Z, the DOS end mark in text files:
        // bytes after it are not sent.
        if (byte < 0 || byte == ctrlZ) break;
        appendChar(piece, static_cast<uint8_t>(byte));
        // A full piece goes out at once and is emptied for reuse; the rest is sent after the loop.
        if (piece.length == textCapacity) {
            door::sendText(piece);
            piece.length = 0;
        }
    }
    if (piece.length > 0) door::sendText(piece);
    pc::closeTextFile(file);
}

void setColour(int foreground, int background) {
    if (!kit::taken()) return;
    // Bit 4 of the foreground asks for blinking, which setColor takes as bit 3 of the background:
    // foreground 0x1E on background 1 is sent as 14 and 9.
    const bool blinks = (foreground & 0x10) != 0;
    door::setColor(static_cast<int16_t>(foreground & 0x0F),
                   static_cast<int16_t>((background & 0x07) | (blinks ? 0x08 : 0)));
}

int foregroundColour() {
    if (!kit::taken()) return 0;
    // Turns the attribute back into setColour's numbers: 0x9E gives 0x0E with 0x10 added for its
    // blink bit, so 0x1E, and backgroundColour gives 1.
    return (pc::currentAttr & 0x0F) | ((pc::currentAttr & 0x80) != 0 ? 0x10 : 0);
}

int backgroundColour() { return kit::taken() ? (pc::currentAttr >> 4) & 0x07 : 0; }

void moveCursor(int column, int row) {
    if (!kit::taken()) return;
    // Limits the value before it is narrowed to int16_t, where 65537 would otherwise become column
    // 1.
    const auto fit = [](int value) {
        return static_cast<int16_t>(value < -9999 ? -9999 : value > 9999 ? 9999 : value);
    };
    door::moveCursor(fit(column), fit(row));
}

void clearScreen() {
    if (!kit::taken()) return;
    door::clearScreen();
}

void clearToEndOfLine() {
    // Without ANSI the sequence would appear on the caller's screen as characters.
    if (!kit::taken() || !door::doorState.ansiEnabled) return;
    door::sendText("\x1B[K");
}

int cursorColumn() { return kit::taken() ? pc::whereX() : 0; }
int cursorRow() { return kit::taken() ? pc::whereY() : 0; }

std::string toCp437(std::string_view utf8Text) { return kit::cp437Of(utf8Text); }
std::string fromCp437(std::string_view bytes) { return kit::utf8Of(bytes); }

}  // namespace langdoor
