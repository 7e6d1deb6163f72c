#include "pc/socket_handoff.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "pc/line.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "pc/uart.h"

namespace pc {

SocketHandoff attachInheritedSocket(uint8_t com, int32_t handle, bool telnet) {
    machine::boundary();
    if (com < 1 || com > 4) return socketNotOpen;
    char name[16];
    std::snprintf(name, sizeof name, "LANGDOOR_COM%u", static_cast<unsigned>(com));
    const char* setting = machine::setting(name);
    if (setting != nullptr && setting[0] != '\0') return socketLeftToSetting;
    // A test's scripted caller on the port stands in for the caller the BBS handed over.
    if (line::wiredToScript(com - 1)) return socketAttached;

    if (handle < 0 || ::fcntl(handle, F_GETFD) < 0) return socketNotOpen;
    struct stat info = {};
    if (::fstat(handle, &info) != 0 || !S_ISSOCK(info.st_mode)) return socketNotASocket;
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return socketNotConnected;
    size = sizeof listening;
    if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0)
        return socketNotConnected;

    // Wired as LANGDOOR_COMn=fd:N (or fd:N,telnet) would wire it: the BBS's descriptor
    // stays open, and the port is unwired again at the end of the run.
    wiring::Wiring wiring;
    wiring.kind = wiring::Kind::descriptor;
    wiring.descriptor = handle;
    wiring.telnet = telnet;
    char error[200];
    const bool wired = line::wire(com - 1, wiring, error, sizeof error);
    uart::service(com - 1);
    return wired ? socketAttached : socketNotOpen;
}

}  // namespace pc
