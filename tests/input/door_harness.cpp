/*
 * Runs a test body as a door program without a real console or modem and gives the test both ends
 * of it. runDoor starts the program, and the body calls startDoorAt first, which wipes what an
 * earlier program left in the port, keyboard, door state and screen. Keys then go in through the
 * console queue, while a caller is one end of a socket pair whose other end is wired to COM1.
 * Output is read from video memory or from that socket. The caller's descriptor, the stopwatch
 * start and the hang-up thread are shared by the functions here, so one caller exists at a time.
 */
#include "input/door_harness.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "door/door_state.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/serial_wiring.h"
#include "serial/uart_driver.h"
#include "terminal/ansi_emulator.h"

namespace harness {

namespace {

pc::TimeOfDay startTime;
// -1 means that no caller's end is held here.
int callerEnd = -1;
std::thread hangUp;

// Fractions of a second are dropped: 10:01:30 gives 36090.
int32_t secondOf(const pc::TimeOfDay& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

const uint8_t* screen() { return pc::videoMemory(pc::colorSegment); }

}  // namespace

int runDoor(void (*body)()) {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    unsetenv("LANGDOOR_COM1");
    char programName[] = "langdoor";
    char* argv[] = {programName, nullptr};
    return pc::runProgram(1, argv, body);
}

// The open port is closed before the serial hardware under it is reset.
void startDoorAt(pc::TimeOfDay now) {
    // One test process runs many programs: nothing of an earlier one may carry over.
    if (portIsOpen()) closePort();
    pc::resetSerialHardware();
    while (pc::keyPressed()) (void)pc::readKey();
    doorState = DoorState{};
    doorState.logonTime = LogonTime{now.hour, now.minute, now.second};
    startTime = now;
    pc::useVirtualClock(now);
    resetEmulator();
    pc::currentAttr = 7;
    // The window spans all 25 rows while clearing, so the status rows are wiped too; only then
    // does it shrink to the door's 23.
    pc::setWindow(1, 1, 80, 25);
    pc::clearWindow();
    pc::setWindow(1, 1, 80, 23);
}

int32_t virtualSecondsSinceStart() {
    int32_t elapsed = secondOf(pc::getTime()) - secondOf(startTime);
    // A negative difference means midnight was passed: from 23:59:50 to 0:00:05 is -86385, plus
    // 86400 is 15. A full day or more cannot be told from a shorter time.
    return elapsed < 0 ? elapsed + 86400 : elapsed;
}

void restartStopwatch() { startTime = pc::getTime(); }

void pushKeys(const char* keys) {
    pc::pushKeys(reinterpret_cast<const uint8_t*>(keys), static_cast<uint16_t>(std::strlen(keys)));
}

void pushExtendedKey(uint8_t scanCode) {
    const uint8_t keys[2] = {0, scanCode};
    pc::pushKeys(keys, 2);
}

Text screenText(uint8_t column, uint8_t row, uint16_t length) {
    Text t;
    for (uint16_t i = 0; i < length; ++i) {
        // Each cell is two bytes, character then attribute: column 3 of row 2 is at (80 + 2) * 2 =
        // 164, its attribute at 165.
        appendChar(t, screen()[((row - 1) * 80 + (column - 1 + i)) * 2]);
    }
    return t;
}

uint8_t screenAttribute(uint8_t column, uint8_t row) {
    return screen()[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

bool screenRowContains(uint8_t row, const char* text) {
    Text line = screenText(1, row, 80);
    uint16_t length = static_cast<uint16_t>(std::strlen(text));
    // The bound keeps the comparison inside the row; a text longer than 80 never matches, an empty
    // one matches at once.
    for (uint16_t start = 0; start + length <= 80; ++start) {
        if (std::memcmp(line.bytes + start, text, length) == 0) return true;
    }
    return false;
}

void connectCaller(int32_t baudRate) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    callerEnd = ends[1];
    pc::wireComToDescriptor(1, ends[0]);
    doorState.commPort = 1;
    doorState.baudRate = baudRate;
    openPort(1);
    configurePort(baudRate, 8, 0, 1);
}

uint32_t takeCallerBytes(uint8_t* buffer, uint32_t capacity, uint32_t atLeast) {
    using Clock = std::chrono::steady_clock;
    // The UART hands its batches to the line at platform calls, the last one when it
    // has aged: keep making calls until atLeast bytes came and the line stayed quiet.
    const auto quietNeeded = std::chrono::milliseconds(atLeast == 0 ? 300 : 40);
    // Bounds the wait in real time, so a silent door yields fewer than atLeast bytes instead of a
    // hang.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    uint32_t taken = 0;
    auto lastArrival = Clock::now();
    while (taken < capacity && Clock::now() < deadline) {
        (void)pc::keyPressed();
        pollfd p{callerEnd, POLLIN, 0};
        ssize_t n = poll(&p, 1, 5) > 0 ? read(callerEnd, buffer + taken, capacity - taken) : 0;
        if (n > 0) {
            taken += static_cast<uint32_t>(n);
            lastArrival = Clock::now();
        } else if (taken >= atLeast && Clock::now() - lastArrival >= quietNeeded) {
            break;
        }
    }
    return taken;
}

void sendFromCaller(const char* bytes) {
    size_t length = std::strlen(bytes);
    if (write(callerEnd, bytes, length) != static_cast<ssize_t>(length)) std::abort();
    // Let the virtual PC see the line until the bytes have reached the ring.
    for (int tries = 0; tries < 200 && !portByteWaiting(); ++tries) {
        // No events are asked for: the poll serves as a pause of at most a millisecond between
        // looks.
        pollfd p{callerEnd, 0, 0};
        (void)poll(&p, 1, 1);
    }
}

void disconnectCaller() {
    closePort();
    if (callerEnd >= 0) close(callerEnd);
    callerEnd = -1;
}

}  // namespace harness

namespace harness {

void hangUpAfter(uint32_t milliseconds) {
    int end = callerEnd;
    // The thread now owns the descriptor; clearing it here keeps disconnectCaller from closing it
    // a second time. joinHangUp must come before another hangUpAfter, since assigning over a
    // joinable thread ends the process.
    callerEnd = -1;
    hangUp = std::thread([end, milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        close(end);
    });
}

void joinHangUp() {
    if (hangUp.joinable()) hangUp.join();
}

}  // namespace harness
