#pragma once
// Inside the virtual PC: the sysop's terminal as the console uses it. Which terminal
// (LANGDOOR_CONSOLE), its modes (raw while the door runs, its own around a child
// program and at the end), the screen drawn onto it through the renderer, the bytes
// typed on it, and the stall rule: a terminal that takes nothing for the stall limit
// is let go and the door goes on headless. Output never blocks the door; a frame the
// terminal has not taken yet holds back the next one.
// The terminal is a device of the host's, or a watcher attached to the door's socket
// (socket:PATH, watch_socket.h): the same frames, keys and stall rule reach either. A
// watcher comes and goes while the door runs; between watchers the door is headless.
#include <cstddef>
#include <cstdint>

#include "host/timers.h"

namespace pc::sysopterm {

// What the console shows, handed over with every frame.
struct Screen {
    const uint8_t* cells;  // 4000 bytes of video memory
    uint8_t cursorColumn, cursorRow;
    bool cursorVisible;
    bool monochrome;
};

// Opens the terminal LANGDOOR_CONSOLE names (auto: standard input and output, unless a
// line carries a caller there) and draws the whole screen, or listens for watchers.
// False: no terminal now. A line for the sysop (a socket that cannot be made, say) goes
// to message, else it is left empty.
bool open(const Screen& screen, char* message, size_t messageSize);
bool isOpen();       // a terminal is there now
bool drawing();      // open and not given to a child program
bool keysCanCome();  // open, or a watcher may still attach

void ring();                           // a bell with the next frame
void draw(const Screen& screen);       // the changes, now
void drawIfDue(const Screen& screen);  // at most every few milliseconds during long output

// Bytes typed since the last call, at most capacity; -1 once the terminal is gone.
int readTyped(uint8_t* buffer, int capacity);
void wantKeys(bool want);  // the keyboard has room: typed bytes wake the idle wait

void suspend(const Screen& screen);  // a child program gets the terminal in its own modes
void resume(const Screen& screen);   // and gives it back: everything is drawn again
void finish(const Screen& screen);   // the last screen, the cursor on row 24, the modes back

// Watchers connecting, after every wait: the listening socket and the greetings.
void serviceWatchers();
// A child program on a watcher's socket console runs on a pseudo-terminal of its own:
// its name for the child (nullptr: the child shares the door's own descriptors), and
// the wait for its end, showing it to whoever watches meanwhile.
const char* childTerminalName();
void runChildOnTerminal(int pid);

void stallDue();  // the stall timer
timers::Timer stallTimer();
void setStallLimit(uint32_t milliseconds);  // test control; 10 s unless set
// What a watcher's coming and going asks of the console and the keyboard, which fill
// these at static initialisation (nullptr: nothing): the screen drawn now, and a key
// sequence begun on the terminal forgotten.
inline void (*drawNow)() = nullptr;
inline void (*forgetKeys)() = nullptr;

}  // namespace pc::sysopterm
