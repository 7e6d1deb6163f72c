/*
 * Interprets a byte stream holding ANSI escape sequences and carries it out on the PC console.
 * emulateText feeds its bytes one by one to emulateChar, which picks a handler by the length of
 * the pending sequence, so a sequence may be split over several calls. Parameters are collected as
 * text and read with takeNumber once the final byte has come. The pending sequence and the saved
 * position last from call to call; the colour is kept in pc::currentAttr, where other code reads
 * it too.
 */
#include "terminal/ansi_emulator.h"

#include "pc/console.h"
#include "terminal/ansi_emulator_internal.h"
#include "terminal/ansi_colours.h"

namespace door {

namespace {

constexpr uint8_t escape = 0x1B;

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

struct EmulatorRun {
    // The escape sequence collected so far; its length is the machine's state:
    // 0 text, 1 ESC seen, 2 ESC [ seen, 3 or more collecting parameters.
    Text pendingSequence;
    // Until an ESC [s is seen, ESC [u goes to the top left corner.
    uint16_t savedRow = 1;
    uint16_t savedColumn = 1;
};
EmulatorRun emulator;

// Positions are formed in 16 bits and handed to the console as bytes, so a move
// past an edge lands outside the window and the console ignores it.
void moveTo(uint16_t column, uint16_t row) { pc::gotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row)); }

uint16_t column() { return pc::whereX(); }
uint16_t row() { return pc::whereY(); }

// Works on one code at a time: bits 0-2 of the attribute are the foreground, bit 3 bright, bits
// 4-6 the background, bit 7 blink. Code 0 wipes what earlier codes set, so order matters:
// 0;1;31;44 goes through 0x07, 0x0F and 0x0C to 0x1C. A code not handled here leaves the attribute
// as it was.
void applyGraphicRendition(uint16_t n) {
    uint8_t attr = pc::currentAttr;
    if (n == 0) {
        attr = 0x07;
    } else if (n == 1) {
        attr = static_cast<uint8_t>(attr | 0x08);
    } else if (n == 5) {
        attr = static_cast<uint8_t>(attr | 0x80);
    } else if (n >= 30 && n <= 37) {
        attr = static_cast<uint8_t>((attr & 0xF8) | pcColourOf(static_cast<uint8_t>(n - 30)));
    } else if (n >= 40 && n <= 47) {
        // The mask keeps blink and the foreground; the shift binds tighter than the or, so just
        // the new colour is moved up.
        attr = static_cast<uint8_t>((attr & 0x8F) | pcColourOf(static_cast<uint8_t>(n - 40)) << 4);
    }
    pc::currentAttr = attr;
}

bool startsWith(const Text& s, uint8_t b) { return s.length > 0 && s.bytes[0] == b; }

void emulateInText(uint8_t ch) {
    switch (ch) {
        case escape: assignText(emulator.pendingSequence, "\x1B"); break;
        case 0x00: break;
        case 0x08:
        case 0x7F:
            // Back, blank, back wipes the cell on the left and leaves the cursor on it; in column
            // 1 the row has no such cell.
            if (pc::whereX() != 1) {
                pc::writeChar(0x08);
                pc::writeChar(' ');
                pc::writeChar(0x08);
            }
            break;
        case 0x09:
            // A tab never needs more than eight blanks to reach the next stop.
            for (int blanks = 0; blanks < 8; ++blanks) {
                pc::writeChar(' ');
                // Stops stand at columns 1, 9, 17 and so on: from column 6 three blanks reach
                // column 9, and 9 % 8 is 1.
                if (pc::whereX() % 8 == 1) break;
            }
            break;
        case 0x0C: pc::clearWindow(); break;
        default: pc::writeChar(ch); break;
    }
}

void emulateEscapeSeen(uint8_t ch) {
    if (ch == '[') {
        appendChar(emulator.pendingSequence, ch);
    } else if (ch == escape) {
        // The first ESC was not a sequence after all; the second one may be.
        pc::writeChar(escape);
    } else {
        pc::writeChar(escape);
        pc::writeChar(ch);
        emulator.pendingSequence.length = 0;
    }
}

// Handles the byte right after ESC [. A digit opens the parameters; another byte ends the sequence
// here, so a move without a number goes one step and H or F goes to the corner.
void emulateBracketSeen(uint8_t ch) {
    if (isDigit(ch)) {
        appendChar(emulator.pendingSequence, ch);
        return;
    }
    switch (ch) {
        case 's':
            emulator.savedRow = row();
            emulator.savedColumn = column();
            break;
        case 'u': moveTo(emulator.savedColumn, emulator.savedRow); break;
        case 'K': pc::clearToEndOfLine(); break;
        case 'H':
        case 'F': moveTo(1, 1); break;
        case 'A': moveTo(column(), static_cast<uint16_t>(row() - 1)); break;
        case 'B': moveTo(column(), static_cast<uint16_t>(row() + 1)); break;
        case 'C': moveTo(static_cast<uint16_t>(column() + 1), row()); break;
        case 'D': moveTo(static_cast<uint16_t>(column() - 1), row()); break;
        default: break;
    }
    emulator.pendingSequence.length = 0;
}

// parameters comes without ESC [ but with the final byte at its end, and is eaten from the front
// as it is read. For 12;40H takeNumber gives row 12 and leaves ;40H, the separator is deleted, and
// the next takeNumber gives column 40.
void actOnFinalByte(uint8_t finalByte, Text& parameters) {
    switch (finalByte) {
        case 'H':
        case 'F': {
            // The row needs a statement of its own before the column is read: both reads eat the
            // same text, and C++ does not fix the order in which arguments are evaluated.
            uint16_t r = takeNumber(parameters);
            if (!startsWith(parameters, ';')) {
                moveTo(1, r);
            } else {
                deleteText(parameters, 1, 1);
                if (parameters.length > 0 && isDigit(parameters.bytes[0])) moveTo(takeNumber(parameters), r);
            }
            break;
        }
        case 'A': {
            uint16_t n = takeNumber(parameters);
            moveTo(column(), static_cast<uint16_t>(row() - n));
            break;
        }
        case 'B': {
            uint16_t n = takeNumber(parameters);
            moveTo(column(), static_cast<uint16_t>(row() + n));
            break;
        }
        case 'C': {
            uint16_t n = takeNumber(parameters);
            moveTo(static_cast<uint16_t>(column() + n), row());
            break;
        }
        case 'D': {
            uint16_t n = takeNumber(parameters);
            moveTo(static_cast<uint16_t>(column() - n), row());
            break;
        }
        case 'J':
            if (takeNumber(parameters) == 2) pc::clearWindow();
            break;
        case 'm':
            for (;;) {
                // An empty parameter reads as 0 and so resets the colour. Each pass eats one
                // number and one separator, and the final m ends the loop.
                applyGraphicRendition(takeNumber(parameters));
                if (!startsWith(parameters, ';')) break;
                deleteText(parameters, 1, 1);
            }
            break;
        default: break;
    }
}

void emulateCollecting(uint8_t ch) {
    if (isDigit(ch) || ch == ';') {
        appendChar(emulator.pendingSequence, ch);  // a full buffer drops it
        return;
    }
    // Cutting ESC [ off first makes room, so the final byte fits even when the parameters have
    // filled the buffer.
    deleteText(emulator.pendingSequence, 1, 2);
    appendChar(emulator.pendingSequence, ch);
    actOnFinalByte(ch, emulator.pendingSequence);
    emulator.pendingSequence.length = 0;
}

}  // namespace

void emulateText(const Text& s) {
    for (uint16_t i = 0; i < s.length; ++i) emulateChar(s.bytes[i]);
}

void emulateChar(uint8_t ch) {
    switch (emulator.pendingSequence.length) {
        case 0: emulateInText(ch); break;
        case 1: emulateEscapeSeen(ch); break;
        case 2: emulateBracketSeen(ch); break;
        default: emulateCollecting(ch); break;
    }
}

// Without a leading digit the result is 0. The value wraps at 16 bits, so 65537 reads as 1.
uint16_t takeNumber(Text& s) {
    uint16_t n = 0;
    uint16_t digits = 0;
    while (digits < s.length && isDigit(s.bytes[digits])) {
        n = static_cast<uint16_t>(n * 10u + static_cast<uint16_t>(s.bytes[digits] - '0'));
        ++digits;
    }
    deleteText(s, 1, digits);
    return n;
}

void resetEmulator() { emulator = EmulatorRun{}; }

}  // namespace door
