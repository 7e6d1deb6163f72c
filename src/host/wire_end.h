#pragma once
// Inside the virtual PC: the host end of one COM port's wire, whatever its kind, and
// what every kind shares: reading and writing its descriptors without blocking, the
// host modes it takes and gives back, and closing what it owns. The kinds themselves
// are wire_socket, wire_stdio, wire_pty, wire_device and (for tests) wire_script.
#include <termios.h>

#include <cstdint>

namespace pc::wire {

enum class Kind : uint8_t {
    none,      // no modem
    stream,    // a connected socket, pipe or terminal
    listener,  // a listening socket still waiting for its caller
    pty,       // a pseudo-terminal's master
    device,    // a serial device through termios
    script,    // a test's scripted caller
};

struct End {
    Kind kind = Kind::none;
    bool owned = false;                          // the end closes its descriptors
    bool inPrivate = false, outPrivate = false;  // own descriptions of shared descriptors
    int inFd = -1, outFd = -1, listenFd = -1;
    bool inIsSocket = false, outIsSocket = false;

    bool connected = false;     // a caller is on the line
    bool inputEnded = false;    // end of input, hangup or reset seen
    bool outputBroken = false;  // a write failed: nothing more goes out
    bool hangupSeen = false;    // the far end left while its input could not be read

    // Host modes given back when the line is unwired.
    bool inModesSaved = false, outModesSaved = false;
    int inFlags = 0, outFlags = 0;
    bool inTermiosSaved = false, outTermiosSaved = false;
    termios inTermios{}, outTermios{};

    // A serial device's modem lines and what was last applied to it.
    bool modemPollable = false;
    uint8_t modemBits = 0;
    uint16_t appliedDivisor = 0;
    int16_t appliedLineControl = -1;
    int16_t appliedModemControl = -1;

    int script = -1;     // the script's slot
    char name[96] = {};  // the pty's path, the listening address, the device
};

// A connected descriptor pair becomes the end (a stream). Shared descriptors (not
// owned) that are no sockets get a description of the end's own, so that the
// non-blocking mode never reaches the one the BBS holds.
void attach(End& end, int inFd, int outFd, bool owned);
// Closes what the end owns and gives back the modes it took; the end is none again.
void release(End& end);

// Raw, non-blocking modes on the end's descriptors, and back (around a child program).
void takeHostModes(End& end);
void giveBackHostModes(End& end);

// Bytes the host has now, at most room: the count, 0 when none are there yet. End of
// input or an error sets inputEnded.
uint16_t readInput(End& end, uint8_t* buffer, uint16_t room);
// Offers count bytes: how many the host took. blocked tells the host took less than
// offered and the rest should wait; a failure sets outputBroken.
uint16_t writeOutput(End& end, const uint8_t* bytes, uint16_t count, bool& blocked);

bool isSocket(int fd);
uint64_t writeCalls();  // write/send calls so far, for measurements

}  // namespace pc::wire
