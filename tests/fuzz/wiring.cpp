// LANGDOOR_COMn values: whatever the text, the parser gives a description it can read
// back (the same wiring once more from its own words), or a reason that fits its room.
#include <cstring>
#include <string>

#include "harness.h"
#include "host/wiring.h"

namespace {

using pc::wiring::Kind;

// The search stops at size, so a field with no terminator gives false instead of a read past its
// end.
bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// The setting that stands for a description, in the documented forms.
std::string settingOf(const pc::wiring::Wiring& w) {
    // Brackets around the host keep its own colons apart from the one before the port: host ::1
    // and port 23 give tcp:[::1]:23.
    std::string value;
    switch (w.kind) {
        case Kind::none: value = "none"; break;
        case Kind::stdio: value = "stdio"; break;
        case Kind::descriptor: value = "fd:" + std::to_string(w.descriptor); break;
        case Kind::tcp: value = std::string("tcp:[") + w.host + "]:" + std::to_string(w.port); break;
        case Kind::listen: value = std::string("listen:[") + w.host + "]:" + std::to_string(w.port); break;
        case Kind::pty: value = "pty"; break;
        case Kind::device: value = w.path; break;
    }
    if (w.telnet) value += ",telnet";
    if (w.utf8) value += ",utf8";
    if (w.utf8Auto) value += ",utf8=auto";
    // An irq of 0 means that none was set, so the option is left out rather than written as 0.
    if (w.irq != 0) value += ",irq=" + std::to_string(w.irq);
    return value;
}

// Compares host, path, port and descriptor whatever the kind, so a leftover in a field the kind
// does not use counts as a difference. strcmp needs terminated strings, which the entry point
// checks for w before its first call here.
bool sameWiring(const pc::wiring::Wiring& a, const pc::wiring::Wiring& b) {
    return a.kind == b.kind && a.telnet == b.telnet && a.utf8 == b.utf8 && a.utf8Auto == b.utf8Auto && a.irq == b.irq &&
           a.descriptor == b.descriptor && a.port == b.port && std::strcmp(a.host, b.host) == 0 &&
           std::strcmp(a.path, b.path) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sizes the room for the reason; the rest is the value.
    const size_t errorSize = 1 + data[0] % 200;
    // The value may hold a NUL byte; c_str() then shows the parser only what comes before it.
    const std::string setting(reinterpret_cast<const char*>(data + 1), size - 1);
    // Filled with x so that a terminator found later must have been written by parse. The string's
    // own NUL sits just past errorSize, outside the range searched.
    std::string error(errorSize, 'x');
    pc::wiring::Wiring w;
    const bool ok = pc::wiring::parse(setting.c_str(), w, error.data(), errorSize);
    fuzz::check(terminated(error.data(), errorSize), "the reason overran its room");
    fuzz::check(terminated(w.host, sizeof w.host) && terminated(w.path, sizeof w.path), "an unterminated field");
    if (!ok) {
        fuzz::check(sameWiring(w, pc::wiring::Wiring{}), "a refused value left a description behind");
        // A room of one byte holds only the terminator, so there an empty reason is accepted.
        fuzz::check(errorSize == 1 || error[0] != '\0', "a value refused without a reason");
        return 0;
    }
    fuzz::check(error[0] == '\0', "an accepted value came with a reason");
    fuzz::check(!w.telnet || pc::wiring::isSocketKind(w.kind), ",telnet on a line that is no socket");
    fuzz::check(w.irq == 0 || (w.irq >= 2 && w.irq <= 15), "an IRQ jumper no PC has");
    fuzz::check(w.kind != Kind::descriptor || (w.descriptor >= 0 && w.descriptor <= 65535),
                "a descriptor out of range");
    fuzz::check(w.kind != Kind::tcp || w.port != 0, "tcp: to port 0");
    fuzz::check((w.kind != Kind::tcp && w.kind != Kind::listen) || w.host[0] != '\0', "a socket line without a host");
    fuzz::check(w.kind != Kind::device || w.path[0] == '/', "a device that is no path");

    // The descriptions are compared, not the texts, because the rebuilt setting may be spelled
    // differently from the input.
    const std::string again = settingOf(w);
    pc::wiring::Wiring reread;
    char rereadError[200];
    fuzz::check(pc::wiring::parse(again.c_str(), reread, rereadError, sizeof rereadError),
                "the description's own setting is refused");
    fuzz::check(sameWiring(w, reread), "the description's own setting reads as another wiring");
    return 0;
}
