/*
 * Turns a setting's text into a Wiring without opening anything. The text is copied and cut at the
 * first comma; the options after it are read first, then the value's prefix picks the parser for
 * the rest. The helpers write straight into the caller's Wiring, even when they go on to fail, and
 * parse puts the defaults back on failure. Whether an option suits the kind of line can be judged
 * only at the end, when both are known.
 */
#include "host/wiring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::wiring {

namespace {

bool parsePort(const char* text, bool zeroAllowed, uint16_t& port) {
    // strtol reads empty text as 0, which would otherwise pass as a port where zero is allowed.
    if (*text == '\0') return false;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Text after the digits is refused, as is a number too large for long, which strtol returns as
    // its limit, far above 65535.
    if (*end != '\0' || value < (zeroAllowed ? 0 : 1) || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "HOST:PORT" or "[V6HOST]:PORT" into host and port text.
bool splitHostPort(const char* text, char* host, size_t hostSize, const char*& port) {
    // The last colon divides host from port, so an IPv6 host keeps its own. In "[::1]:23" it is at
    // index 5, and dropping the brackets leaves "::1" as the host and "23" as the port.
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr) return false;
    size_t length = static_cast<size_t>(colon - text);
    const char* start = text;
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
        ++start;
        length -= 2;
    }
    // A host that does not fit with its closing zero is refused, not cut short, since a shortened
    // name could mean another machine.
    if (length == 0 || length >= hostSize) return false;
    std::memcpy(host, start, length);
    host[length] = '\0';
    port = colon + 1;
    return true;
}

// Checks only the number's form and range; whether the descriptor is open is not asked here.
bool parseDescriptor(const char* text, Wiring& w, char* error, size_t errorSize) {
    char* end = nullptr;
    long fd = std::strtol(text, &end, 10);
    if (text[0] == '\0' || *end != '\0' || fd < 0 || fd > 65535) {
        std::snprintf(error, errorSize, "expected fd:N with a descriptor number");
        return false;
    }
    w.kind = Kind::descriptor;
    w.descriptor = static_cast<int>(fd);
    return true;
}

// Port 0 is refused, as there is no such port to call.
bool parseTcp(const char* text, Wiring& w, char* error, size_t errorSize) {
    const char* portText = nullptr;
    if (!splitHostPort(text, w.host, sizeof w.host, portText) || !parsePort(portText, false, w.port)) {
        std::snprintf(error, errorSize, "expected tcp:HOST:PORT");
        return false;
    }
    w.kind = Kind::tcp;
    return true;
}

bool parseListen(const char* text, Wiring& w, char* error, size_t errorSize) {
    // The loopback address is the default, so a plain listen:2323 is reachable from this machine
    // only. A host given in the text overwrites it.
    std::snprintf(w.host, sizeof w.host, "127.0.0.1");
    const char* portText = text;
    if (std::strchr(text, ':') != nullptr && !splitHostPort(text, w.host, sizeof w.host, portText)) {
        std::snprintf(error, errorSize, "expected listen:PORT or listen:HOST:PORT");
        return false;
    }
    // Port 0 is allowed here and leaves the choice of port to the system when the socket is bound.
    if (!parsePort(portText, true, w.port)) {
        std::snprintf(error, errorSize, "\"%s\" is not a port number", portText);
        return false;
    }
    w.kind = Kind::listen;
    return true;
}

// The options after the value, each after a comma, each at most once.
bool parseOptions(char* options, Wiring& w, char* error, size_t errorSize) {
    bool seenTelnet = false, seenUtf8 = false, seenIrq = false;
    for (char* option = options; option != nullptr;) {
        char* next = std::strchr(option, ',');
        // The comma becomes the option's end, so the text is changed in place. A trailing comma
        // leaves an empty option, which is refused like an unknown one.
        if (next != nullptr) *next++ = '\0';
        bool* seen = nullptr;
        if (std::strcmp(option, "telnet") == 0) {
            seen = &seenTelnet;
            w.telnet = true;
        } else if (std::strcmp(option, "utf8") == 0) {
            seen = &seenUtf8;
            w.utf8 = true;
        } else if (std::strcmp(option, "utf8=auto") == 0) {
            seen = &seenUtf8;  // one or the other
            w.utf8Auto = true;
        } else if (std::strncmp(option, "irq=", 4) == 0) {
            seen = &seenIrq;
            const char* number = option + 4;
            char* end = nullptr;
            long irq = std::strtol(number, &end, 10);
            // The first character must be a digit because strtol would accept spaces or a sign. 0
            // is out of range as a choice, since it stands for the port's standard line in Wiring.
            if (number[0] < '0' || number[0] > '9' || *end != '\0' || irq < 2 || irq > 15) {
                std::snprintf(error, errorSize, "%s is no IRQ from 2 to 15", option);
                return false;
            }
            w.irq = static_cast<uint8_t>(irq);
        } else {
            std::snprintf(error, errorSize, "\",%s\" is no option (,telnet ,utf8 ,utf8=auto ,irq=N)", option);
            return false;
        }
        // Both utf8 forms share one flag, so "utf8,utf8=auto" is refused as given twice. The field
        // is already set by then, which parse undoes.
        if (*seen) {
            std::snprintf(error, errorSize, "\",%s\" is given twice", option);
            return false;
        }
        *seen = true;
        option = next;
    }
    return true;
}

}  // namespace

// Standard streams and inherited descriptors count here whatever they turn out to be, since the
// text alone cannot tell a socket from a tty or pipe.
bool isSocketKind(Kind kind) {
    return kind == Kind::stdio || kind == Kind::descriptor || kind == Kind::tcp || kind == Kind::listen;
}

bool parse(const char* setting, Wiring& w, char* error, size_t errorSize) {
    w = Wiring{};
    error[0] = '\0';
    // A value is read as its first 159 characters.
    char value[160];
    std::snprintf(value, sizeof value, "%s", setting);
    bool ok = true;
    // Everything from the first comma on is options, so a device path cannot contain a comma.
    char* options = std::strchr(value, ',');
    if (options != nullptr) {
        *options++ = '\0';
        ok = parseOptions(options, w, error, errorSize);
    }

    // After a bad option the value is not looked at, which keeps the option's message in error.
    if (!ok) {
    } else if (std::strcmp(value, "none") == 0) {
        w.kind = Kind::none;
    } else if (std::strcmp(value, "stdio") == 0) {
        w.kind = Kind::stdio;
    } else if (std::strncmp(value, "fd:", 3) == 0) {
        ok = parseDescriptor(value + 3, w, error, errorSize);
    } else if (std::strncmp(value, "tcp:", 4) == 0) {
        ok = parseTcp(value + 4, w, error, errorSize);
    } else if (std::strncmp(value, "listen:", 7) == 0) {
        ok = parseListen(value + 7, w, error, errorSize);
    } else if (std::strcmp(value, "pty") == 0) {
        w.kind = Kind::pty;
    } else if (value[0] == '/') {
        w.kind = Kind::device;
        std::snprintf(w.path, sizeof w.path, "%s", value);
    } else {
        std::snprintf(error, errorSize,
                      "not a line (none, stdio, fd:N, tcp:HOST:PORT, listen:PORT, pty or a device path)");
        ok = false;
    }
    if (ok && w.telnet && !isSocketKind(w.kind)) {
        std::snprintf(error, errorSize, ",telnet goes only with stdio, fd:N, tcp: or listen:");
        ok = false;
    }
    // A caller that gets false sees the defaults, never a half-filled description.
    if (!ok) w = Wiring{};
    return ok;
}

}  // namespace pc::wiring
