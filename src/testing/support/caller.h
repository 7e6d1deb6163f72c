#pragma once
// A scripted caller on a COM port of the virtual PC, driven by rows of wait-for and
// reply. A row waits until the door has sent its text (after the row before it matched;
// an empty text matches at once), then after its delay on the machine's clock the reply
// is typed, and the call may end with it. On the virtual clock a delay of seconds
// passes while the door waits, in order, in the test's own thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace support {

struct Row {
    std::string waitFor;  // the door's text that starts the row ("" at once)
    std::string reply;    // typed by the caller
    uint32_t afterMilliseconds = 0;
    bool hangUp = false;  // the caller hangs up once the reply is read
};

class Caller {
public:
    explicit Caller(uint8_t port = 1);  // wires the port to the caller now, carrier up
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Wires the port to the caller again with its whole script, nothing heard yet (a
    // program run given this caller does it after power-on).
    void connect();
    void script(std::initializer_list<Row> more);
    void sends(const std::string& bytes);  // a row without a wait
    void hangUp();                         // at once
    void stopReading(bool stopped);        // the door's output waits while it is stopped

    // What the door has sent so far, its batches handed over first; taken keeps the
    // text from being returned again.
    const std::string& heard();
    std::string take();
    // Runs the line until the caller's bytes are through to the driver and the door's
    // are handed over (a failure is reported).
    bool settle();
    // Lets the machine run (as a door waiting for input does, time moving on to each
    // wake-up) until every row's reply is read, then settles (a failure is reported).
    bool finishScript();

private:
    bool add(const Row& row);

    uint8_t com;
    std::vector<Row> rows;
    std::string received;
};

// The door's own driver on the caller's line: COM1 open at a speed, 8N1, as start-up
// leaves it for a remote caller (door state: port 1, the speed).
void openCallerPort(int32_t baudRate);

}  // namespace support
