// A BBS's inherited socket handed to COM1: only a connected stream socket is taken, it
// becomes a raw line with the caller's carrier, and an explicit LANGDOOR_COM1 wins.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/ports.h"
#include "pc/serial_wiring.h"
#include "pc/socket_handoff.h"
#include "pc/uart_registers.h"
#include "support/machine.h"

namespace {

// Tries descriptors of several kinds on attachInheritedSocket and checks the result through its
// return value, the UART's ports and the far end of a socketpair. The fixture powers the machine
// on and makes the pair: ends[0] plays the inherited handle, ends[1] the caller. Bytes written to
// THR must come out of ends[1] and bytes sent there must turn up in RBR, with
// support::runLinesUntil moving the line in between.
constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t THR = com1 + pc::uart::regData, RBR = com1 + pc::uart::regData,
                   MCR = com1 + pc::uart::regModemControl, LSR = com1 + pc::uart::regLineStatus,
                   MSR = com1 + pc::uart::regModemStatus;
constexpr uint8_t carrier = pc::uart::msrDcd;

struct SocketHandoffTest : ::testing::Test {
    int ends[2] = {-1, -1};
    void SetUp() override {
        // A value left in the environment would make attachInheritedSocket answer
        // socketLeftToSetting, and the handle would go untested.
        unsetenv("LANGDOOR_COM1");
        support::powerOn();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    }
    void TearDown() override {
        pc::resetSerialHardware();
        unsetenv("LANGDOOR_COM1");
        // An end holding -1 was never opened or was already closed by the test; ends[0] is closed
        // here even after a successful attach.
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
};

TEST_F(SocketHandoffTest, AnythingButAConnectedStreamSocketIsRefused) {
    FILE* regular = tmpfile();
    ASSERT_NE(regular, nullptr);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0, left by the zero initialisation, lets the kernel pick a free one.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int datagrams[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagrams), 0);
    const int closed = 987;  // above anything the machine opens, so it stays closed
    ASSERT_LT(fcntl(closed, F_GETFD), 0);

    // The last two rows share an outcome for different reasons: the listener is a stream socket
    // without a peer, the datagram socket has a peer but the wrong type.
    const struct {
        const char* what;
        int32_t handle;
        pc::SocketHandoff outcome;
    } cases[] = {
        {"-1", -1, pc::socketNotOpen},
        {"a closed descriptor", closed, pc::socketNotOpen},
        {"a regular file", fileno(regular), pc::socketNotASocket},
        {"a pipe", pipeEnds[0], pc::socketNotASocket},
        {"a listening socket", listener, pc::socketNotConnected},
        {"a datagram socket", datagrams[0], pc::socketNotConnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pc::attachInheritedSocket(1, c.handle), c.outcome);
        EXPECT_EQ(pc::inPort(MSR) & carrier, 0) << "COM1 stays without a line";
    }
    fclose(regular);
    for (int fd : {pipeEnds[0], pipeEnds[1], listener, datagrams[0], datagrams[1]}) close(fd);
}

TEST_F(SocketHandoffTest, AConnectedSocketBecomesARawLineWithTheCallersCarrier) {
    ASSERT_EQ(pc::attachInheritedSocket(1, ends[0]), pc::socketAttached);
    EXPECT_NE(pc::inPort(MSR) & carrier, 0);
    pc::outPort(MCR, 0x0B);  // DTR, RTS, OUT2: the caller's bytes come in
    // FFh crosses as one byte each way: the BBS speaks telnet, not the door.
    pc::outPort(THR, 0xFF);
    pc::outPort(THR, 'A');
    std::string got;
    // The two bytes may arrive in separate reads, and MSG_DONTWAIT makes an empty socket return at
    // once, so got collects across passes.
    ASSERT_TRUE(support::runLinesUntil([&] {
        char buffer[16];
        ssize_t n = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        return got.size() >= 2;
    }));
    // The literal is split because A is a hex digit and would be taken into the \xFF escape.
    EXPECT_EQ(got,
              "\xFF"
              "A");
    ASSERT_EQ(send(ends[1], "\xFFz", 2, 0), 2);
    std::string in;
    ASSERT_TRUE(support::runLinesUntil([&] {
        if ((pc::inPort(LSR) & 0x01) != 0) in += static_cast<char>(pc::inPort(RBR));
        return in.size() >= 2;
    }));
    EXPECT_EQ(in, "\xFFz");
    close(ends[1]);
    ends[1] = -1;
    EXPECT_TRUE(support::runLinesUntil([] { return (pc::inPort(MSR) & carrier) == 0; }))
        << "the caller left: carrier drops";
}

TEST_F(SocketHandoffTest, AnExplicitSettingWinsAndTheHandleIsNotLookedAt) {
    setenv("LANGDOOR_COM1", "none", 1);
    EXPECT_EQ(pc::attachInheritedSocket(1, ends[0]), pc::socketLeftToSetting);
    // Without the setting -1 gives socketNotOpen, so this answer shows that the setting is checked
    // first.
    EXPECT_EQ(pc::attachInheritedSocket(1, -1), pc::socketLeftToSetting);
    EXPECT_EQ(pc::inPort(MSR) & carrier, 0);
}

}  // namespace
