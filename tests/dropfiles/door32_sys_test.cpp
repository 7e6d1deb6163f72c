// DOOR32.SYS: the line map, the comm types, and the socket handle of a telnet caller.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/reader_outcome.h"
#include "pc/ports.h"
#include "pc/serial_wiring.h"
#include "support/machine.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace door;

using namespace readers;
using support::stringFrom;

namespace {

// As Synchronet 3.22a wrote it for a native door: LF line ends, socket handle 14.
std::string synchronetDoor32(const std::string& commType = "2", const std::string& handle = "14",
                             const std::string& speed = "38400", const std::string& emulation = "1") {
    return commType + "\n" + handle + "\n" + speed +
           "\nSynchronet BBS for Linux  Version 3.22a\n1\nAcceptance Caller\nldaccept\n50\n239\n" + emulation + "\n1\n";
}

// Each test writes its own DOOR32.SYS into the scratch directory and has the reader run on it; the
// results are then checked in doorState.
struct Door32Test : ::testing::Test {
    support::Scratch d;
    std::string com1;  // LANGDOOR_COM1 of the run; none set when empty
    void SetUp() override {
        resetDoorState(d);
        // The file says node 1. Starting from another number proves that the reader stored it and
        // that it was not there before.
        doorState.nodeNumber = 77;
    }
    // com1 is taken at the time of the call, so a test has to set it before it reads.
    Outcome read(const std::string& bytes) {
        d.write("DOOR32.SYS", bytes);
        return runReader(readDoor32Sys, support::Run().withCom1(com1));
    }
};

TEST_F(Door32Test, LineMapOfTheFileAsSynchronetWritesIt) {
    com1 = "none";  // an explicit wiring wins: handle 14 is not looked at
    ASSERT_TRUE(readCompletely(read(synchronetDoor32())));
    EXPECT_EQ(stringFrom(doorState.userName), "Acceptance Caller");
    EXPECT_EQ(stringFrom(doorState.userAlias), "ldaccept");
    EXPECT_EQ(doorState.securityLevel, 50);
    EXPECT_EQ(doorState.timeLimit, 239);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.nodeNumber, 1);
    EXPECT_EQ(doorState.commPort, 1);
    EXPECT_EQ(doorState.baudRate, 38400);
}

TEST_F(Door32Test, CommTypeAndEmulationDecideTheLineAndAnsi) {
    com1 = "none";
    // A speed of 0 or below counts as not given and becomes 38400. Emulations 1 to 4 turn ANSI on,
    // while 0 and -1 leave it off. The unknown type 3 is treated like type 0: port 0, and the
    // 38400 of the file is dropped for 0.
    const struct {
        const char* commType;
        const char* speed;
        const char* emulation;
        int16_t port;
        int32_t baud;
        bool ansi;
    } cases[] = {
        {"0", "38400", "1", 0, 0, true},       // local
        {"1", "19200", "0", 1, 19200, false},  // serial
        {"2", "0", "2", 1, 38400, true},       // telnet, no speed given
        {"2", "-5", "3", 1, 38400, true},     {"2", "115200", "4", 1, 115200, true},
        {"3", "38400", "-1", 0, 0, false},  // no such type: local
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commType) + "/" + c.speed + "/" + c.emulation);
        // SetUp runs once for the whole test, so each case has to clear the state itself, or a
        // value from the case before could satisfy its checks.
        resetDoorState(d);
        ASSERT_TRUE(readCompletely(read(synchronetDoor32(c.commType, "14", c.speed, c.emulation))));
        EXPECT_EQ(doorState.commPort, c.port);
        EXPECT_EQ(doorState.baudRate, c.baud);
        EXPECT_EQ(doorState.ansiEnabled, c.ansi);
    }
}

TEST_F(Door32Test, AHandleThatIsNoOpenSocketEndsWithAClearMessage) {
    // com1 stays empty in this test, because with an explicit wiring the handle would not be
    // looked at. The temporary file and the pipe supply descriptors that are open but are no
    // sockets.
    FILE* regular = tmpfile();
    ASSERT_NE(regular, nullptr);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int closed = 987;  // above anything the run opens, so it stays closed
    ASSERT_LT(fcntl(closed, F_GETFD), 0);
    const struct {
        int handle;
        const char* problem;
    } cases[] = {
        {-1, " is not open!"},
        {closed, " is not open!"},
        {fileno(regular), " is not a socket!"},
        {pipeEnds[1], " is not a socket!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        resetDoorState(d);
        const std::string handle = std::to_string(c.handle);
        // The message names both the handle and the file: for -1 it is "Socket handle -1 in", the
        // path of DOOR32.SYS, and "is not open!".
        EXPECT_TRUE(endedWithMessage(read(synchronetDoor32("2", handle)),
                                     failureLine(("\xFE ERROR: Socket handle " + handle + " in ").c_str(), d.dosPath(),
                                                 (std::string("DOOR32.SYS") + c.problem).c_str())));
    }
    fclose(regular);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// Carries the port's value out of the run, since COM1 has to be looked at while the door is still
// running.
uint8_t modemStatusAfterReading = 0;
void readAndLookAtCom1() {
    readDoor32Sys();
    // 0x3FE is the modem status register of COM1, its base address 0x3F8 plus 6, and bit 0x80 of
    // it is the carrier.
    modemStatusAfterReading = pc::inPort(0x3FE);
}

TEST_F(Door32Test, ATelnetCallersSocketBecomesCom1) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    d.write("DOOR32.SYS", synchronetDoor32("2", std::to_string(ends[0])));
    // No wiring is given for COM1 here, so a carrier can only come from the handle in the file.
    ASSERT_TRUE(readCompletely(runReader(readAndLookAtCom1)));
    EXPECT_NE(modemStatusAfterReading & 0x80, 0) << "carrier of the caller's socket";
    // Left open for the BBS, and closed on exec: no program the door runs gets the caller.
    EXPECT_EQ(fcntl(ends[0], F_GETFD), FD_CLOEXEC) << "the BBS's descriptor is left open, closed on exec";
    close(ends[0]);
    close(ends[1]);
}

// As WWIV 5.9 on Linux wrote it: comm type 0 for every caller, the caller's socket on
// line 2, line 9 in seconds (3480 for 58 minutes), LF line ends.
std::string wwivDoor32(const std::string& handle, const std::string& software = "WWIV 5.9.0") {
    return "0\n" + handle + "\n38400\n" + software + "\n2\nAcceptance Caller\nLDACCEPT\n10\n3480\n1\n1\n";
}

bool telnetHeard = false;
// The body of a run takes no arguments, so the test hands it the far end of the socket pair
// through this global.
int wwivPeer = -1;
void readAndHearTelnet() {
    readDoor32Sys();
    pc::settleSerialLines();
    uint8_t heard[64];
    // recv does not wait, so anything the door sends has to have arrived by now, which is why the
    // serial lines are settled first. It returns -1 when nothing is there, and the test for n > 0
    // keeps the unset buffer from being read.
    const ssize_t n = ::recv(wwivPeer, heard, sizeof heard, MSG_DONTWAIT);
    telnetHeard = n > 0 && heard[0] == 0xFF;  // IAC: the door negotiates telnet
}

TEST_F(Door32Test, WwivsCommTypeZeroWithAConnectedSocketIsACallerSpeakingTelnet) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    wwivPeer = ends[1];
    // Cleared before the run, so that only this run can set it.
    telnetHeard = false;
    d.write("DOOR32.SYS", wwivDoor32(std::to_string(ends[0])));
    ASSERT_TRUE(readCompletely(runReader(readAndHearTelnet)));
    EXPECT_EQ(doorState.commPort, 1);
    EXPECT_EQ(doorState.baudRate, 38400);
    EXPECT_EQ(doorState.timeLimit, 58) << "line 9 in seconds";
    EXPECT_TRUE(telnetHeard) << "the caller's telnet connection gets the telnet filter";
    close(ends[0]);
    close(ends[1]);
}

TEST_F(Door32Test, WwivsCommTypeZeroWithoutASocketAndOtherBbsesStayLocal) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const struct {
        std::string handle;
        const char* software;
        int16_t minutes;
    } cases[] = {
        {"-1", "WWIV 5.9.0", 58},  // a real local logon
        {"0", "wwiv", 58},         // standard input: no socket
        {std::to_string(pipeEnds[0]), "WWIV 5.9.0", 58},
        {std::to_string(ends[0]), "Mystic BBS", 3480},  // line 4 names no WWIV
        {std::to_string(ends[0]), "WWIVnet", 3480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle + " " + c.software);
        resetDoorState(d);
        ASSERT_TRUE(readCompletely(read(wwivDoor32(c.handle, c.software))));
        EXPECT_EQ(doorState.commPort, 0);
        EXPECT_EQ(doorState.baudRate, 0);
        EXPECT_EQ(doorState.timeLimit, c.minutes);
    }
    close(ends[0]);
    close(ends[1]);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
