#include "host/key_decoder.h"

#include "host/cp437.h"
#include "host/key_codes.h"

namespace pc::keys {

namespace {

enum class State : uint8_t { ground, escape, csi, ss3, linuxFunction, utf8 };

constexpr int maxParameters = 4;

State state = State::ground;
uint16_t parameters[maxParameters];
int parameterCount = 0;        // parameters begun so far
bool sequenceUnknown = false;  // private markers or intermediates: swallowed whole
uint32_t utf8CodePoint = 0;
int utf8Missing = 0;
// The Enter just given came as this byte: CR LF, LF CR and CR NUL are one Enter
// (a terminal in raw mode sends CR, a pipe LF, a telnet client CR LF or CR NUL).
uint8_t lineEndTaken = 0;

bool endsLineEndPair(uint8_t first, uint8_t b) {
    return (first == '\r' && (b == '\n' || b == 0)) || (first == '\n' && b == '\r');
}

// Scan codes of the US keyboard for each printable ASCII character (the key it is on);
// Alt with that key gives 0 and this code. The digit row has its own Alt codes.
uint8_t altScanCode(uint8_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
    switch (ch) {
        case 'q': return 0x10;
        case 'w': return 0x11;
        case 'e': return 0x12;
        case 'r': return 0x13;
        case 't': return 0x14;
        case 'y': return 0x15;
        case 'u': return 0x16;
        case 'i': return 0x17;
        case 'o': return 0x18;
        case 'p': return 0x19;
        case '[':
        case '{': return 0x1A;
        case ']':
        case '}': return 0x1B;
        case 'a': return 0x1E;
        case 's': return 0x1F;
        case 'd': return 0x20;
        case 'f': return 0x21;
        case 'g': return 0x22;
        case 'h': return 0x23;
        case 'j': return 0x24;
        case 'k': return 0x25;
        case 'l': return 0x26;
        case ';':
        case ':': return 0x27;
        case '\'':
        case '"': return 0x28;
        case '`':
        case '~': return 0x29;
        case '\\':
        case '|': return 0x2B;
        case 'z': return 0x2C;
        case 'x': return 0x2D;
        case 'c': return 0x2E;
        case 'v': return 0x2F;
        case 'b': return 0x30;
        case 'n': return 0x31;
        case 'm': return 0x32;
        case ',':
        case '<': return 0x33;
        case '.':
        case '>': return 0x34;
        case '/':
        case '?': return 0x35;
        case '1':
        case '!': return 120;
        case '2':
        case '@': return 121;
        case '3':
        case '#': return 122;
        case '4':
        case '$': return 123;
        case '5':
        case '%': return 124;
        case '6':
        case '^': return 125;
        case '7':
        case '&': return 126;
        case '8':
        case '*': return 127;
        case '9':
        case '(': return 128;
        case '0':
        case ')': return 129;
        case '-':
        case '_': return 130;
        case '=':
        case '+': return 131;
        default: return 0;
    }
}

enum Modifier : uint8_t { plain, shift, ctrl, alt };

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4). Alt counts before Ctrl
// before Shift, as the PC keyboard does when several are held.
Modifier modifierOf(uint16_t parameter) {
    if (parameter < 2) return plain;
    uint16_t bits = static_cast<uint16_t>((parameter - 1) & 7);
    if (bits & 2) return alt;
    if (bits & 4) return ctrl;
    if (bits & 1) return shift;
    return plain;
}

// Scan codes of the editing keys: plain (Shift changes nothing), Ctrl, Alt.
struct EditingKey {
    uint8_t plain, ctrl, alt;
};
constexpr EditingKey homeKey{scanHome, 119, 151}, upKey{scanUp, 141, 152}, pageUpKey{scanPageUp, 132, 153},
    leftKey{scanLeft, 115, 155}, rightKey{scanRight, 116, 157}, endKey{scanEnd, 117, 159}, downKey{scanDown, 145, 160},
    pageDownKey{scanPageDown, 118, 161}, insertKey{scanInsert, 146, 162}, deleteKey{scanDelete, 147, 163};

uint16_t editingKey(const EditingKey& key, Modifier m) {
    return extendedKey(m == ctrl ? key.ctrl : m == alt ? key.alt : key.plain);
}

// F1-F12 (n from 1) with a modifier.
uint16_t functionKey(int n, Modifier m) {
    if (n <= 10) {
        constexpr uint8_t firstOf[] = {scanF1, 84, 94, 104};  // plain, shift, ctrl, alt
        return extendedKey(static_cast<uint8_t>(firstOf[m] + n - 1));
    }
    constexpr uint8_t f11Of[] = {133, 135, 137, 139};
    return extendedKey(static_cast<uint8_t>(f11Of[m] + n - 11));
}

// The final letter shared by CSI and SS3 sequences; 0 when it is no key.
uint16_t letterKey(uint8_t final, Modifier m) {
    switch (final) {
        case 'A': return editingKey(upKey, m);
        case 'B': return editingKey(downKey, m);
        case 'C': return editingKey(rightKey, m);
        case 'D': return editingKey(leftKey, m);
        case 'H': return editingKey(homeKey, m);
        case 'F': return editingKey(endKey, m);
        case 'P': return functionKey(1, m);
        case 'Q': return functionKey(2, m);
        case 'R': return functionKey(3, m);
        case 'S': return functionKey(4, m);
        default: return 0;
    }
}

// ESC [ n ~ (and rxvt's $ ^ @ finals, which carry Shift, Ctrl, Ctrl+Shift).
uint16_t tildeKey(uint16_t n, Modifier m) {
    switch (n) {
        case 1:
        case 7: return editingKey(homeKey, m);
        case 2: return editingKey(insertKey, m);
        case 3: return editingKey(deleteKey, m);
        case 4:
        case 8: return editingKey(endKey, m);
        case 5: return editingKey(pageUpKey, m);
        case 6: return editingKey(pageDownKey, m);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return functionKey(n - 10, m);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return functionKey(n - 11, m);
        case 23:
        case 24: return functionKey(n - 12, m);
        default: return 0;
    }
}

uint16_t parameter(int i, uint16_t missing) {
    return i < parameterCount && parameters[i] != 0 ? parameters[i] : missing;
}

uint16_t csiKey(uint8_t final) {
    if (sequenceUnknown) return 0;
    Modifier m = modifierOf(parameter(1, 1));
    switch (final) {
        case '~': return tildeKey(parameter(0, 0), m);
        case '$': return tildeKey(parameter(0, 0), shift);
        case '^': return tildeKey(parameter(0, 0), ctrl);
        case '@': return tildeKey(parameter(0, 0), ctrl);
        case 'Z': return extendedKey(0x0F);  // Shift+Tab
        default: return letterKey(final, m);
    }
}

uint16_t ss3Key(uint8_t final) {
    if (sequenceUnknown) return 0;
    // The keypad in application mode sends its characters as SS3 letters.
    if (final == 'M') return keystroke('\r');
    if (final == 'X') return keystroke('=');
    if (final >= 'j' && final <= 'y') return keystroke(static_cast<uint8_t>(final - 'j' + '*'));
    return letterKey(final, modifierOf(parameter(1, parameter(0, 1))));
}

void beginSequence(State s) {
    state = s;
    parameterCount = 0;
    sequenceUnknown = false;
}

// Parameter bytes of a CSI or SS3 sequence: digits and ';' are kept, anything else in
// 30h-3Fh (private markers) makes the sequence one we do not know.
void collectParameter(uint8_t b) {
    if (b >= '0' && b <= '9') {
        if (parameterCount == 0) parameters[parameterCount++] = 0;
        if (parameterCount <= maxParameters) {
            uint16_t& p = parameters[parameterCount - 1];
            if (p < 1000) p = static_cast<uint16_t>(p * 10 + (b - '0'));
        }
    } else if (b == ';') {
        if (parameterCount == 0) parameters[parameterCount++] = 0;
        if (parameterCount < maxParameters) parameters[parameterCount] = 0;
        if (parameterCount <= maxParameters) ++parameterCount;
    } else {
        sequenceUnknown = true;
    }
}

uint16_t* out = nullptr;
uint16_t produced = 0;

void emit(uint16_t key) {
    if (key != 0) out[produced++] = key;
}

void ground(uint8_t b);

// A byte that cannot continue the sequence under way ends it unheard; the byte then
// counts on its own.
void abandonSequence(uint8_t b) {
    state = State::ground;
    ground(b);
}

void ground(uint8_t b) {
    if (b == keyEscape) {
        beginSequence(State::escape);
    } else if (b == 0x7F || b == 0x08) {
        emit(keystroke(8));
    } else if (b == '\r' || b == '\n') {
        emit(keystroke('\r'));
        lineEndTaken = b;
    } else if (b == 0) {
        emit(extendedKey(3));  // Ctrl+@ (Ctrl+Space)
    } else if (b < 0x80) {
        emit(keystroke(b));
    } else if (b >= 0xC2 && b <= 0xF4) {
        state = State::utf8;
        utf8Missing = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        utf8CodePoint = static_cast<uint32_t>(b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07));
    }
    // Any other byte above 7Fh is no character of UTF-8 and is dropped.
}

void afterEscape(uint8_t b) {
    if (b == '[') {
        beginSequence(State::csi);
    } else if (b == 'O') {
        beginSequence(State::ss3);
    } else if (b == keyEscape) {
        emit(keystroke(keyEscape));  // the first ESC was the key; the second may begin a sequence
    } else if (b == ' ') {
        state = State::ground;
        emit(keystroke(' '));  // Alt+Space is a blank on the PC
    } else if (b > 0x20 && b < 0x7F) {
        state = State::ground;
        emit(extendedKey(altScanCode(b)));
    } else if (b == 0x7F || b == 0x08) {
        state = State::ground;
        emit(extendedKey(0x0E));  // Alt+Backspace
    } else if (b == '\r') {
        state = State::ground;
        emit(extendedKey(0x1C));  // Alt+Enter
    } else if (b == '\t') {
        state = State::ground;
        emit(extendedKey(0xA5));  // Alt+Tab
    } else {
        emit(keystroke(keyEscape));
        abandonSequence(b);
    }
}

void inCsi(uint8_t b) {
    if (b == '[' && parameterCount == 0 && !sequenceUnknown) {
        state = State::linuxFunction;
    } else if (b >= 0x30 && b <= 0x3F) {
        collectParameter(b);
    } else if (b == '$') {
        state = State::ground;  // rxvt ends Shift+key sequences with '$'
        emit(csiKey(b));
    } else if (b >= 0x20 && b <= 0x2F) {
        sequenceUnknown = true;  // intermediates: no key of ours
    } else if (b >= 0x40 && b <= 0x7E) {
        state = State::ground;
        emit(csiKey(b));
    } else if (b == keyEscape) {
        beginSequence(State::escape);
    } else {
        abandonSequence(b);
    }
}

void inSs3(uint8_t b) {
    if (b >= 0x30 && b <= 0x3F) {
        collectParameter(b);
    } else if (b >= 0x40 && b <= 0x7E) {
        state = State::ground;
        emit(ss3Key(b));
    } else if (b == keyEscape) {
        beginSequence(State::escape);
    } else {
        abandonSequence(b);
    }
}

void inLinuxFunction(uint8_t b) {
    if (b == keyEscape) {
        beginSequence(State::escape);
        return;
    }
    state = State::ground;
    if (b >= 'A' && b <= 'E') emit(functionKey(b - 'A' + 1, plain));
}

void inUtf8(uint8_t b) {
    if ((b & 0xC0) != 0x80) {
        abandonSequence(b);
        return;
    }
    utf8CodePoint = (utf8CodePoint << 6) | (b & 0x3Fu);
    if (--utf8Missing > 0) return;
    state = State::ground;
    emit(keystroke(cp437::byteOfCodePoint(utf8CodePoint)));
}

}  // namespace

void resetKeyDecoder() {
    state = State::ground;
    parameterCount = 0;
    sequenceUnknown = false;
    utf8Missing = 0;
    lineEndTaken = 0;
}

uint16_t decodeKeyBytes(const uint8_t* bytes, uint16_t count, uint16_t* keys) {
    out = keys;
    produced = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        uint8_t lineEnd = lineEndTaken;
        lineEndTaken = 0;
        if (state == State::ground && endsLineEndPair(lineEnd, b)) continue;
        switch (state) {
            case State::ground: ground(b); break;
            case State::escape: afterEscape(b); break;
            case State::csi: inCsi(b); break;
            case State::ss3: inSs3(b); break;
            case State::linuxFunction: inLinuxFunction(b); break;
            case State::utf8: inUtf8(b); break;
        }
    }
    return produced;
}

bool keyDecoderWaiting() { return state != State::ground; }

uint16_t endKeyPause(uint16_t* keys) {
    out = keys;
    produced = 0;
    bool bare = parameterCount == 0 && !sequenceUnknown;
    if (state == State::escape)
        emit(keystroke(keyEscape));
    else if (state == State::csi && bare)
        emit(extendedKey(altScanCode('[')));
    else if (state == State::ss3 && bare)
        emit(extendedKey(altScanCode('o')));
    // A sequence cut off in its middle stands for no key.
    state = State::ground;
    return produced;
}

}  // namespace pc::keys
