/*
 * Plays a remote caller for tests by feeding script rows to the virtual PC's COM port and
 * collecting what the door sends. The rows are also kept here, so connect() can wire the port
 * afresh and replay them all.
 */
#include "support/caller.h"

#include "base/door_state.h"
#include "langdoor/testing/failures.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/machine.h"

using namespace door;

namespace support {

Caller::Caller(uint8_t port) : com(port) { connect(); }

// Passes a row to the port without storing it, which lets connect() use it while walking rows.
bool Caller::add(const Row& r) {
    if (pc::scriptCaller(com, r.waitFor.data(), static_cast<uint16_t>(r.waitFor.size()), r.reply.data(),
                         static_cast<uint16_t>(r.reply.size()), r.afterMilliseconds, r.hangUp))
        return true;
    langdoor::testing::fail("the caller's script has no room for the row waiting for " +
                            langdoor::testing::quoted(r.waitFor));
    return false;
}

void Caller::connect() {
    // The wiring comes first, as the rows are then added to the freshly wired port.
    pc::wireComToScript(com);
    received.clear();
    for (const Row& r : rows) add(r);
}

void Caller::script(std::initializer_list<Row> more) {
    for (const Row& r : more) {
        // Stored before it is added, so a row the port had no room for is tried again at the next
        // connect().
        rows.push_back(r);
        add(r);
    }
}

void Caller::sends(const std::string& bytes) { script({Row{"", bytes}}); }

void Caller::hangUp() { pc::hangUpScript(com); }

void Caller::stopReading(bool stopped) { pc::holdScriptOutput(com, stopped); }

const std::string& Caller::heard() {
    char chunk[4096];
    // Drains in chunks until nothing is left, so output longer than the buffer still arrives
    // whole.
    for (uint32_t n; (n = pc::takeScriptHeard(com, chunk, sizeof chunk)) > 0;) received.append(chunk, n);
    return received;
}

std::string Caller::take() {
    // Must be a copy: heard() returns a reference to received, which is cleared next.
    std::string all = heard();
    received.clear();
    return all;
}

bool Caller::settle() { return settleLines(); }

bool Caller::finishScript() {
    // A generous bound: a script's delays are seconds, a wait is at most a second.
    for (int wait = 0; wait < 100000 && pc::scriptRowsLeft(com) > 0; ++wait) pc::waitIdle();
    if (pc::scriptRowsLeft(com) > 0) {
        langdoor::testing::fail(std::to_string(pc::scriptRowsLeft(com)) +
                                " rows of the caller's script never came to be read");
        return false;
    }
    return settle();
}

void openCallerPort(int32_t baudRate) {
    doorState.commPort = 1;
    doorState.baudRate = baudRate;
    // The port is opened before its speed and format are set.
    openPort(1);
    configurePort(baudRate, 8, 0, 1);
}

}  // namespace support
