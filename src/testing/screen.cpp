/*
 * Turns a door's output into a grid of characters and colour attributes that tests can query.
 * Screen::ofTerminal() plays a byte stream through a small ANSI terminal, while Screen::ofPc()
 * copies the virtual PC's video memory; both fill the same Screen. In the terminal, a state
 * machine separates text from escape sequences and TerminalState applies them to the cells and the
 * cursor. Rows and columns count from 1 in the interface and from 0 in the arrays.
 */
#include "langdoor/testing/screen.h"

#include <cstring>

#include "host/cp437.h"
#include "host/utf8.h"
#include "pc/console.h"

namespace langdoor::testing {

namespace {

// The PC's colour numbers of ANSI's 30-37 / 40-47 order (black red green yellow blue
// magenta cyan white).
constexpr uint8_t pcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// An ANSI terminal over a Screen.
struct TerminalState {
    Screen& s;
    // A PC text attribute: bits 0-2 are the foreground, 0x08 bright, bits 4-6 the background and
    // 0x80 blink. 0x07 is white on black without bright.
    uint8_t attribute = 0x07;
    int savedColumn = 1, savedLine = 1;

    void clearCells(int fromLine, int fromColumn, int toLine, int toColumn) {
        for (int l = fromLine; l <= toLine; ++l)
            for (int c = (l == fromLine ? fromColumn : 1); c <= (l == toLine ? toColumn : Screen::columns); ++c) {
                s.characters[l - 1][c - 1] = ' ';
                s.attributes[l - 1][c - 1] = attribute;
            }
    }
    void scrollUp() {
        // Source and target overlap, hence memmove and not memcpy.
        std::memmove(s.characters[0], s.characters[1], sizeof s.characters[0] * (Screen::rows - 1));
        std::memmove(s.attributes[0], s.attributes[1], sizeof s.attributes[0] * (Screen::rows - 1));
        clearCells(Screen::rows, 1, Screen::rows, Screen::columns);
    }
    void lineFeed() {
        // The column stays as it is; only a carriage return goes back to column 1.
        if (s.atRow == Screen::rows)
            scrollUp();
        else
            ++s.atRow;
    }
    void put(uint8_t ch) {
        // The wrap waits for the next character: after the last cell the cursor stands at columns
        // + 1. A full row followed by CR LF therefore leaves no empty row behind.
        if (s.atColumn > Screen::columns) {
            s.atColumn = 1;
            lineFeed();
        }
        s.characters[s.atRow - 1][s.atColumn - 1] = ch;
        s.attributes[s.atRow - 1][s.atColumn - 1] = attribute;
        ++s.atColumn;
    }
    void control(uint8_t ch) {
        switch (ch) {
            case '\r': s.atColumn = 1; break;
            case '\n': lineFeed(); break;
            case '\b':
                // Moves the cursor without erasing, and stops at column 1.
                if (s.atColumn > 1) --s.atColumn;
                break;
            case '\t':
                // Stops lie at 9, 17, 25 and so on: column 1 or 8 goes to 9, and column 9 to 17.
                // From the last column on, the cursor is held there.
                s.atColumn = s.atColumn >= Screen::columns ? Screen::columns : ((s.atColumn - 1) / 8 + 1) * 8 + 1;
                break;
            case '\f':
                clearCells(1, 1, Screen::rows, Screen::columns);
                s.atColumn = s.atRow = 1;
                break;
            default: break;  // a bell and the others show nothing
        }
    }
    // Applies the parameters from left to right, each on the result of the one before: 0;1;33 goes
    // 0x07, 0x0F, 0x0E. With no parameters it resets, and unknown numbers change nothing.
    void graphics(const int* p, int count) {
        if (count == 0) attribute = 0x07;
        for (int i = 0; i < count; ++i) {
            const int n = p[i];
            if (n == 0) attribute = 0x07;
            if (n == 1) attribute = static_cast<uint8_t>(attribute | 0x08);
            if (n == 22) attribute = static_cast<uint8_t>(attribute & ~0x08);
            if (n == 5) attribute = static_cast<uint8_t>(attribute | 0x80);
            if (n == 25) attribute = static_cast<uint8_t>(attribute & ~0x80);
            // Swaps foreground and background but leaves bright and blink in place: 0x1E becomes
            // 0x69.
            if (n == 7)
                attribute =
                    static_cast<uint8_t>((attribute & 0x88) | ((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07));
            if (n >= 30 && n <= 37) attribute = static_cast<uint8_t>((attribute & 0xF8) | pcColourOfAnsi[n - 30]);
            if (n == 39) attribute = static_cast<uint8_t>((attribute & 0xF8) | 0x07);
            // The shift binds before the OR, so 44 looks up blue as 1 and turns 0x07 into 0x17.
            if (n >= 40 && n <= 47) attribute = static_cast<uint8_t>((attribute & 0x8F) | pcColourOfAnsi[n - 40] << 4);
            if (n == 49) attribute = static_cast<uint8_t>(attribute & 0x8F);
        }
    }
    static int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }
    void sequence(uint8_t final, const int* p, int count, bool privateMarker) {
        // Marked sequences are swallowed whole, so that one ending in a known letter is not taken
        // for the plain command.
        if (privateMarker) return;
        // A missing or zero parameter counts as 1 for cursor moves. The erase commands read p[0]
        // themselves, because 0 has its own meaning there.
        const int first = count > 0 && p[0] > 0 ? p[0] : 1;
        switch (final) {
            case 'm': graphics(p, count); break;
            case 'H':
            case 'f':
                // Positions off the screen land on its edge; unlike a line feed, no cursor move
                // scrolls.
                s.atRow = clamp(first, 1, Screen::rows);
                s.atColumn = clamp(count > 1 && p[1] > 0 ? p[1] : 1, 1, Screen::columns);
                break;
            case 'A': s.atRow = clamp(s.atRow - first, 1, Screen::rows); break;
            case 'B': s.atRow = clamp(s.atRow + first, 1, Screen::rows); break;
            case 'C': s.atColumn = clamp(s.atColumn + first, 1, Screen::columns); break;
            case 'D': s.atColumn = clamp(s.atColumn - first, 1, Screen::columns); break;
            case 'J': {
                const int how = count > 0 ? p[0] : 0;
                // The cursor may stand at columns + 1 while a wrap is pending; unclamped, erasing
                // up to it would write past the row.
                const int at = clamp(s.atColumn, 1, Screen::columns);
                if (how == 2) {
                    clearCells(1, 1, Screen::rows, Screen::columns);
                    s.atRow = s.atColumn = 1;  // as the PC's ANSI.SYS does
                } else if (how == 1) {
                    clearCells(1, 1, s.atRow, at);
                } else {
                    clearCells(s.atRow, at, Screen::rows, Screen::columns);
                }
                break;
            }
            case 'K': {
                // The same three choices as for 'J' but within the cursor's row, and the cursor
                // stays put even for 2.
                const int how = count > 0 ? p[0] : 0;
                const int at = clamp(s.atColumn, 1, Screen::columns);
                if (how == 1)
                    clearCells(s.atRow, 1, s.atRow, at);
                else if (how == 2)
                    clearCells(s.atRow, 1, s.atRow, Screen::columns);
                else
                    clearCells(s.atRow, at, s.atRow, Screen::columns);
                break;
            }
            case 's':
                // One slot, position only: the attribute is not saved. Restoring before any save
                // goes to row 1, column 1.
                savedColumn = s.atColumn;
                savedLine = s.atRow;
                break;
            case 'u':
                s.atColumn = savedColumn;
                s.atRow = savedLine;
                break;
            default: break;
        }
    }
};

// With ansi false, ESC is drawn like any other character; with utf8 false, bytes from 0x80 up go
// into the cells as they are. A sequence still unfinished at the end of the bytes has no effect.
Screen Screen::ofTerminal(std::string_view bytes, bool utf8, bool ansi) {
    Screen screen;
    TerminalState t{screen};
    t.clearCells(1, 1, rows, columns);
    // Lives outside the loop because the bytes of one character are fed to it in separate passes.
    pc::utf8::Decoder decoder;
    enum class State { text, escape, csi } state = State::text;
    int parameters[16];
    int count = 0;
    bool privateMarker = false;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (state == State::escape) {
            if (b == '[') {
                state = State::csi;
                count = 0;
                privateMarker = false;
                parameters[0] = 0;
            } else {
                state = State::text;  // a two-byte sequence: nothing shown
            }
            continue;
        }
        if (state == State::csi) {
            if (b >= '0' && b <= '9') {
                if (count == 0) count = 1;
                // Taking digits stops once the value reaches 10000, so it never exceeds 99999 and
                // cannot overflow.
                if (parameters[count - 1] < 10000) parameters[count - 1] = parameters[count - 1] * 10 + (b - '0');
            } else if (b == ';') {
                // A leading semicolon makes an empty first parameter: ESC [ ; 5 H gives 0 and 5,
                // which is row 1, column 5. The check below keeps count within the array.
                if (count == 0) count = 1;
                if (count < 16) parameters[count++] = 0;
            } else if ((b >= 0x3C && b <= 0x3F) || (b >= 0x20 && b <= 0x2F)) {
                privateMarker = true;  // a private or intermediate byte: a sequence taken without effect
            } else if (b >= 0x40 && b <= 0x7E) {
                t.sequence(b, parameters, count, privateMarker);
                state = State::text;
            } else if (b == 0x1B) {
                // An ESC drops the unfinished sequence and starts a new one.
                state = State::escape;
            } else if (b < 0x20) {
                // The state is left alone, so the sequence goes on after the control takes effect.
                t.control(b);  // as a terminal does inside a sequence
            } else {
                state = State::text;  // cut short
            }
            continue;
        }
        if (b == 0x1B && ansi) {
            state = State::escape;
            continue;
        }
        // ESC gets this far only when ansi is false, and is let through to be drawn.
        if (b < 0x20 && b != 0x1B) {
            t.control(b);
            continue;
        }
        if (!utf8 || b < 0x80) {
            t.put(b);
            continue;
        }
        uint8_t decoded[2];
        const uint16_t n = pc::utf8::decode(decoder, &b, 1, decoded);
        // One input byte may yield no cell yet or more than one, so the count decides.
        for (uint16_t i = 0; i < n; ++i) t.put(decoded[i]);
    }
    return screen;
}

Screen Screen::ofPc() {
    Screen screen;
    // Each cell is two bytes, character then attribute, row after row, so cell (l, c) starts at (l
    // * columns + c) * 2.
    const uint8_t* video = pc::videoMemory(pc::colorSegment);
    for (int l = 0; l < rows; ++l)
        for (int c = 0; c < columns; ++c) {
            screen.characters[l][c] = video[(l * columns + c) * 2];
            screen.attributes[l][c] = video[(l * columns + c) * 2 + 1];
        }
    screen.atColumn = pc::whereX();
    screen.atRow = pc::whereY();
    return screen;
}

// A position off the screen gives a default Cell instead of reading outside the arrays, and a zero
// byte counts as a blank.
Cell Screen::cell(int column, int row) const {
    if (column < 1 || column > columns || row < 1 || row > rows) return Cell{};
    const uint8_t ch = characters[row - 1][column - 1];
    Cell found;
    found.character = ch == 0 ? U' ' : static_cast<char32_t>(pc::cp437::glyphOf(ch));
    found.attribute = attributes[row - 1][column - 1];
    return found;
}

// Gives the row as UTF-8 without trailing blanks, or an empty string for a row off the screen.
std::string Screen::row(int row) const {
    const int l = row;
    if (l < 1 || l > rows) return "";
    std::string text;
    size_t kept = 0;
    for (int c = 0; c < columns; ++c) {
        const uint8_t ch = characters[l - 1][c];
        char glyph[4] = {static_cast<char>(ch)};
        // Printable ASCII is already in glyph from its initializer and needs one byte; other codes
        // are encoded over it.
        const uint8_t n = ch >= 0x20 && ch < 0x7F ? uint8_t{1} : pc::cp437::encodeGlyph(ch, glyph);
        text.append(glyph, n);
        // Remembers the length in bytes, not columns, after the last visible character, since a
        // glyph may take several bytes.
        if (ch != ' ' && ch != 0) kept = text.size();
    }
    text.resize(kept);
    return text;
}

std::string Screen::text() const {
    std::string all;
    // Blank rows keep their line end, so line n of the text is row n of the screen.
    for (int l = 1; l <= rows; ++l) all += row(l) + "\n";
    return all;
}

// Finds the topmost match, or gives 0, which is no valid row. The search sees one trimmed row at a
// time, so text running over two rows or ending in trailing blanks is not found.
int Screen::rowHolding(std::string_view wanted) const {
    for (int l = 1; l <= rows; ++l)
        if (row(l).find(wanted) != std::string::npos) return l;
    return 0;
}

}  // namespace langdoor::testing
