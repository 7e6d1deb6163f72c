#pragma once
// <langdoor/output.h>: text, colour and cursor to the caller and the sysop's screen.
// Text is UTF-8: it goes to the line as the PC's characters (CP437), which the line
// turns back into UTF-8 for a UTF-8 caller; a character CP437 lacks, and every byte of
// invalid UTF-8, shows as "?". NUL and ESC are no text: in write and writeLine each
// shows as "?" too (writeCp437 sends them as they are). Colour and cursor moves reach
// only an ANSI caller; without ANSI they send nothing. Every call that sends may end the
// program as getKey does while the line waits on the caller (limits, carrier loss, the
// sysop's F9). Outside the door's run (door.h) each is refused: nothing is sent, 0 or
// "" comes back.
#include <string>
#include <string_view>

namespace langdoor {

void write(std::string_view utf8Text);
void writeLine(std::string_view utf8Text);  // and CR LF, the line end light grey on black
void writeCp437(std::string_view bytes);    // bytes as they are (an ANSI screen's)
void bell();                                // BEL to the caller, or the sysop's beep
// A CP437 text file or ANSI screen, sent as it is up to its end or a Ctrl-Z. A file that
// does not open or read is a run-time error (its DOS error number), or kept for
// ioResult with I/O checking off (files.h).
void sendFile(std::string_view path);

// PC attributes: foreground 0-15 (8-15 bright), background 0-7; 16-31 for the
// foreground blinks. Values out of range are cut to their low bits.
void setColour(int foreground, int background);
int foregroundColour();  // 0-15, 16 more when it blinks
int backgroundColour();  // 0-7
// From 1, within the door's 80 x 23 window; a position off the screen is sent as it is
// (terminals stop at the edge).
void moveCursor(int column, int row);
void clearScreen();       // and the cursor home
void clearToEndOfLine();  // ANSI only, as the cursor moves
int cursorColumn();       // where the sysop's screen has the cursor, from 1
int cursorRow();

// UTF-8 to the PC's characters and back, byte for byte as write and the line do it:
// bytes below 80h stay, CP437's other characters are its glyphs. toCp437 of
// fromCp437(b) gives b again for every byte string b. These two work at any time.
std::string toCp437(std::string_view utf8Text);
std::string fromCp437(std::string_view bytes);

}  // namespace langdoor
