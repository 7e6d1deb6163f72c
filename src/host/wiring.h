#pragma once
// Inside the virtual PC: what a LANGDOOR_COMn value says a COM port's wire is
// connected to. Text in, a plain description out; nothing is opened here.
#include <cstddef>
#include <cstdint>

namespace pc::wiring {

enum class Kind : uint8_t {
    none,        // no modem
    stdio,       // standard input and output
    descriptor,  // fd:N, an inherited socket, tty or pipe
    tcp,         // tcp:HOST:PORT, connect to a listening BBS
    listen,      // listen:PORT or listen:HOST:PORT, wait for one caller
    pty,         // a pseudo-terminal made for the line
    device,      // a device path: a real serial line
};

struct Wiring {
    Kind kind = Kind::none;
    bool telnet = false;    // ,telnet: the line speaks telnet
    bool utf8 = false;      // ,utf8: the caller's terminal speaks UTF-8
    bool utf8Auto = false;  // ,utf8=auto: the caller's terminal is asked whether it does
    uint8_t irq = 0;        // ,irq=N: the UART's IRQ jumper; 0: the port's standard line
    int descriptor = -1;    // fd:N
    uint16_t port = 0;      // tcp: and listen:
    char host[80] = {};     // tcp: and listen: (listen's default 127.0.0.1)
    char path[160] = {};    // a device
};

// A value, then options after commas: ,telnet ,utf8 or ,utf8=auto ,irq=N (N 2-15). False on a
// malformed value, with the reason in error.
bool parse(const char* setting, Wiring& wiring, char* error, size_t errorSize);

// A socket kind: one that may speak telnet.
bool isSocketKind(Kind kind);

}  // namespace pc::wiring
