#pragma once
// A BBS that runs its callers over sockets hands the caller's connection to a door as an
// inherited descriptor. This attaches it to a COM port, the way a FOSSIL or door32 driver
// hands a BBS's handle to a DOS door: as a raw line, or with the telnet filter for a BBS
// that passes the caller's telnet connection on as it is.
#include <cstdint>

namespace pc {

enum SocketHandoff : uint8_t {
    socketAttached,       // the connection is the port's line now
    socketLeftToSetting,  // LANGDOOR_COMn is set: its wiring stands, the handle is not looked at
    socketNotOpen,        // no open descriptor of that number (-1, closed)
    socketNotASocket,     // a regular file, a pipe, a terminal
    socketNotConnected,   // a socket that carries no connection (listening, datagram)
};

SocketHandoff attachInheritedSocket(uint8_t com, int32_t handle, bool telnet = false);

}  // namespace pc
