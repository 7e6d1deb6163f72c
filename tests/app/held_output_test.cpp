// A caller who holds the door's output with XOFF and then sends nothing: the door run
// whole on the virtual clock still ends by its limits, the sysop's keys and the BBS's
// signals, and its last words reach the caller only when XON comes soon.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "language/language_door.h"
#include "base/door_state.h"
#include "startup/startup.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/scratch.h"
#include "support/screen.h"

using namespace door;

namespace {

// A remote caller on COM1 at 38400 bps (CHAIN.TXT), the door's files beside it.
struct RemoteDoor {
    support::Scratch scratch;
    std::string config;

    explicit RemoteDoor(int timeLimitSeconds) {
        scratch.write("CHAIN.TXT", "1\r\nADA\r\nAda Marsh\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n1\r\n\r\n" +
                                       std::to_string(timeLimitSeconds) + "\r\n\r\n\r\n\r\n38400\r\n1\r\n");
        scratch.write("languages.txt", "English\r\nDeutsch\r\nFrancais\r\nEspanol\r\n");
        scratch.write("selection.dat", std::string(256, 'S'));
        config = scratch.write("door.cfg", "WWIV\r\n" + scratch.directory() + "\r\nBBS\r\nAda Marsh\r\n0\r\n" +
                                               scratch.path("selection.dat") + "\r\n" + scratch.path("languages.txt") +
                                               "\r\n");
    }
};

enum class Push { nothing, f9, sigterm, f6AndChoice, hangUp };

struct HeldRun {
    support::Caller* caller = nullptr;
    Push push = Push::nothing;
    uint32_t xonAfterMilliseconds = 0;
    std::string heardBeforeHold;
};
HeldRun held;
pc::TimeOfDay heldSince{};
int32_t endedAfterSeconds = -1;
int32_t stoppedAfterSeconds = -1;  // once the end's own output is through or dropped
int16_t timeLimitAtEnd = 0;

void recordEndThenStop() {
    endedAfterSeconds = support::secondsSince(heldSince);
    timeLimitAtEnd = doorState.timeLimit;
    stopDoor();
    stoppedAfterSeconds = support::secondsSince(heldSince);
}

// Start-up as main() runs it; then the caller's XOFF is in before the menu's first byte,
// what the case pushes comes, and the application runs into the hold.
void doorHeldFromTheMenu() {
    startDoor();
    pc::setEndHandler(recordEndThenStop);
    held.caller->sends("\x13");
    ASSERT_TRUE(held.caller->settle());
    held.heardBeforeHold = held.caller->take();
    heldSince = pc::getTime();
    held.caller->script({{"", "\x11", held.xonAfterMilliseconds}});
    if (held.push == Push::f9) pc::pushKeys(reinterpret_cast<const uint8_t*>("\0\x43"), 2);
    if (held.push == Push::f6AndChoice)
        pc::pushKeys(reinterpret_cast<const uint8_t*>("\0\x40"
                                                      "3\r"),
                     4);
    if (held.push == Push::sigterm) ::raise(SIGTERM);
    runLanguageDoor();
}

TEST(HeldOutput, TheDoorEndsWhileTheCallerHoldsXoff) {
    struct Case {
        const char* name;
        Push push;
        int timeLimitSeconds;
        uint32_t xonAfterMilliseconds;  // the caller's XON, after the hold began
        const char* endedWith;          // on the local screen; nullptr: no message of the door's
        bool messageHeard;              // the caller got it, XON having come within a second
        int32_t leastSeconds, mostSeconds;
    };
    const Case cases[] = {
        {"idle limit, XON much later", Push::nothing, 3600, 600000, "Keyboard input time has expired!", false, 183,
         186},
        {"idle limit, XON half a second after it", Push::nothing, 3600, 183500, "Keyboard input time has expired!",
         true, 183, 186},
        {"time limit", Push::nothing, 120, 600000, "Sorry, your time has expired!", false, 120, 123},
        {"sysop's F9", Push::f9, 3600, 600000, nullptr, false, 0, 2},
        {"the BBS's SIGTERM", Push::sigterm, 3600, 600000, nullptr, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteDoor files(c.timeLimitSeconds);
        support::Caller caller;
        held = HeldRun{&caller, c.push, c.xonAfterMilliseconds, ""};
        endedAfterSeconds = -1;
        const int exitCode =
            support::runDoor(doorHeldFromTheMenu, support::Run().withArgs({files.config}).withCaller(caller));
        EXPECT_EQ(exitCode, 0);
        EXPECT_GE(endedAfterSeconds, c.leastSeconds);
        EXPECT_LE(endedAfterSeconds, c.mostSeconds);
        if (c.endedWith != nullptr) {
            EXPECT_NE(support::rowHolding(c.endedWith), 0) << support::screenDump();
            EXPECT_EQ(caller.heard().find(c.endedWith) != std::string::npos, c.messageHeard)
                << ::testing::PrintToString(caller.heard());
        }
        // Nothing of the menu went out, and the choice was never made.
        EXPECT_EQ(caller.heard().find("LANGUAGES"), std::string::npos);
        EXPECT_EQ(files.scratch.read("selection.dat"), std::string(256, 'S'));
    }
}

// XOFF at the prompt, where the door waits for a key: the idle limit ends it there, and
// its message, held by the XOFF, is dropped after a second rather than holding the end.
TEST(HeldOutput, TheIdleLimitsMessageIsDroppedWhenXonNeverComes) {
    RemoteDoor files(3600);
    support::Caller caller;
    caller.script({{"selection : ", "\x13"}, {"", "\x11", 600000}});
    endedAfterSeconds = -1;
    const int exitCode = support::runDoor(
        [] {
            startDoor();
            heldSince = pc::getTime();
            pc::setEndHandler(recordEndThenStop);
            runLanguageDoor();
        },
        support::Run().withArgs({files.config}).withCaller(caller));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(endedAfterSeconds, 183);
    EXPECT_LE(endedAfterSeconds, 186);
    EXPECT_NE(support::rowHolding("Keyboard input time has expired!"), 0);
    EXPECT_NE(caller.heard().find("selection : "), std::string::npos);
    EXPECT_EQ(caller.heard().find("expired"), std::string::npos);
}

// XON ten seconds into the hold: the door goes on as if nothing had happened. The sysop's
// F6 acted during the hold; the digit and Enter typed behind it wait for the prompt.
TEST(HeldOutput, KeysTypedDuringTheHoldKeepTheirOrder) {
    RemoteDoor files(3600);
    support::Caller caller;
    held = HeldRun{&caller, Push::f6AndChoice, 10000, ""};
    endedAfterSeconds = -1;
    const int exitCode =
        support::runDoor(doorHeldFromTheMenu, support::Run().withArgs({files.config}).withCaller(caller));
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(caller.heard().find("LANGUAGES"), std::string::npos);
    EXPECT_EQ(timeLimitAtEnd, 55);
    EXPECT_GE(endedAfterSeconds, 10);
    EXPECT_LE(endedAfterSeconds, 12);
    const std::string record = files.scratch.read("selection.dat");
    ASSERT_EQ(record.size(), 256u);
    EXPECT_EQ(record[38], 3);
    EXPECT_EQ(record[39], 0);
}

// The line itself stops taking output: the modem holds CTS low, or the caller's side
// stops reading once the line's transmit side is full. The door must go on serving its
// limits, the sysop's keys and the BBS's signals, and its end must not wait the line's
// two minutes on every byte it still has to send.
enum class Stall { ctsLow, callerStoppedReading };

struct StalledRun {
    support::Caller* caller = nullptr;
    Stall stall = Stall::ctsLow;
    Push push = Push::nothing;
};
StalledRun stalled;

void doorStalledFromTheMenu() {
    startDoor();
    pc::setEndHandler(recordEndThenStop);
    ASSERT_TRUE(stalled.caller->settle());
    if (stalled.stall == Stall::ctsLow) {
        pc::setClearToSend(1, false);
    } else {
        stalled.caller->stopReading(true);
        // What the door sent before fills the line: THRE stays clear from here on.
        for (int sent = 0; (pc::inPort(0x3FD) & 0x20) != 0; ++sent) {
            ASSERT_LT(sent, 1 << 20) << "THRE never cleared";
            pc::outPort(0x3F8, ' ');
        }
    }
    heldSince = pc::getTime();
    if (stalled.push == Push::f9) pc::pushKeys(reinterpret_cast<const uint8_t*>("\0\x43"), 2);
    if (stalled.push == Push::sigterm) ::raise(SIGTERM);
    if (stalled.push == Push::hangUp) stalled.caller->hangUp();
    runLanguageDoor();
}

TEST(HeldOutput, TheDoorEndsWhileTheLineTakesNothing) {
    struct Case {
        const char* name;
        Push push;
        int timeLimitSeconds;
        const char* endedWith;  // on the local screen; nullptr: no message of the door's
        int32_t leastSeconds, mostSeconds;
    };
    const Case cases[] = {
        {"idle limit", Push::nothing, 3600, "Keyboard input time has expired!", 183, 186},
        {"time limit", Push::nothing, 120, "Sorry, your time has expired!", 120, 123},
        {"sysop's F9", Push::f9, 3600, nullptr, 0, 2},
        {"the BBS's SIGTERM", Push::sigterm, 3600, nullptr, 0, 2},
        {"the caller hangs up", Push::hangUp, 3600, "Loss of Carrier Detected!", 0, 2},
    };
    for (Stall stall : {Stall::ctsLow, Stall::callerStoppedReading}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stall == Stall::ctsLow ? "CTS low, " : "caller stopped reading, ") + c.name);
            RemoteDoor files(c.timeLimitSeconds);
            support::Caller caller;
            stalled = StalledRun{&caller, stall, c.push};
            endedAfterSeconds = stoppedAfterSeconds = -1;
            const int exitCode =
                support::runDoor(doorStalledFromTheMenu, support::Run().withArgs({files.config}).withCaller(caller));
            EXPECT_EQ(exitCode, 0);
            EXPECT_GE(endedAfterSeconds, c.leastSeconds);
            EXPECT_LE(endedAfterSeconds, c.mostSeconds);
            EXPECT_LE(stoppedAfterSeconds, c.mostSeconds) << "the end waited on the line";
            if (c.endedWith != nullptr) {
                EXPECT_NE(support::rowHolding(c.endedWith), 0) << support::screenDump();
            }
            EXPECT_EQ(caller.heard().find("LANGUAGES"), std::string::npos);
            EXPECT_EQ(files.scratch.read("selection.dat"), std::string(256, 'S'));
        }
    }
}

}  // namespace
