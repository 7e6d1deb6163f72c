// A line with ,utf8=auto asks the caller's terminal once, before the door's first byte,
// whether it takes UTF-8, against scripted terminals: a UTF-8 one, a CP437 one, one that
// answers twice, late, with garbage, not at all, and one that hangs up meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/terminal_probe.h"
#include "base/door_state.h"
#include "input/key_input.h"
#include "pc/clock.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/caller.h"
#include "support/door.h"
#include "support/log.h"
#include "support/machine.h"
#include "terminal/output.h"

using namespace door;

namespace {

// The three bytes in the middle are one line-drawing character in UTF-8 and three characters in
// CP437. Starting from column 1, the cursor position asked for next is therefore column 2 or
// column 4.
const std::string query("\r\xE2\x94\x80\x1B[6n");
// Goes back to column 1, overwrites the test character with blanks and returns again, so the
// door's own output starts on a clean line.
const std::string wipe("\r        \r");

struct ProbeCase {
    const char* what;
    std::vector<support::Row> rows;  // the terminal's script after the query
    bool utf8;                       // the line runs as ,utf8 afterwards
    const char* logged;
};

// The -1 values stand until the program has really got that far, so a run that breaks off early
// cannot look like a good result.
struct Outcome {
    int exitCode = -1;
    std::string heard;
    std::string keys;  // what the program read, up to its Enter
    int32_t secondsToFirstOutput = -1;
    std::vector<std::string> log;
};

// Runs a small door program against a scripted terminal and collects what both sides saw. The
// script is in place before the port opens, since the question goes out before the door's first
// byte. With probe false the line is wired without the question.
Outcome runProbe(const std::vector<support::Row>& rows, bool probe = true) {
    Outcome o;
    support::Caller caller;
    ::testing::internal::CaptureStderr();
    // The program writes its findings through references into o, so what it had gathered stays
    // available even if a hang-up ends it early.
    o.exitCode = support::runProgram([&] {
        support::logOnAt({10, 0, 0, 0});
        pc::wireComToScript(1, probe);
        for (const support::Row& r : rows) caller.script({r});
        support::openCallerPort(38400);
        doorState.ansiEnabled = false;
        // The byte 0xCD shows the decision: it goes out unchanged on a CP437 line and as the three
        // bytes E2 95 90 on a UTF-8 one.
        sendText("A\xCD");  // waits for the decision, then goes as the line now runs
        // Taken after the send, so the time includes the wait for the terminal's answer.
        o.secondsToFirstOutput = support::secondsSince({10, 0, 0, 0});
        // Ends at Enter. When the caller hangs up no Enter comes, and the end of the program
        // breaks off the reading.
        for (;;) {
            uint8_t k = getKey();
            if (k == '\r') break;
            o.keys += static_cast<char>(k);
        }
    });
    o.log = support::logLines(::testing::internal::GetCapturedStderr());
    o.heard = caller.heard();
    return o;
}

bool logHas(const Outcome& o, const std::string& text) {
    for (const std::string& line : o.log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The keys must be exactly 3 in each case: late, repeated and malformed answers are swallowed,
// while a 3 typed before the answer is kept. Columns 2 and 4 decide for and against UTF-8; without
// a usable answer in time the line stays as it was.
TEST(Utf8Probe, EachKindOfTerminalGetsItsLineAndItsAnswerNeverComesAsKeys) {
    const ProbeCase cases[] = {
        {"UTF-8: one column on", {{query, "\x1B[7;2R"}, {"", "3\r"}}, true, "takes UTF-8"},
        {"CP437: three columns on", {{query, "\x1B[7;4R"}, {"", "3\r"}}, false, "takes no UTF-8"},
        {"answers twice", {{query, "\x1B[7;2R"}, {"", "\x1B[7;2R", 300}, {"", "3\r", 100}}, true, "takes UTF-8"},
        {"answers twice at once", {{query, "\x1B[7;2R\x1B[7;2R3\r"}}, true, "takes UTF-8"},
        {"answers late", {{query, "\x1B[7;2R", 1500}, {"", "3\r", 100}}, false, "no answer"},
        {"garbage, then no answer", {{query, "\x1B[?1;2c\x1B[;R\x1B[7;99999R"}, {"", "3\r", 1500}}, false, "no answer"},
        {"garbage, then the answer", {{query, "\x1B[?1;2c"}, {"", "\x1B[7;2R3\r", 200}}, true, "takes UTF-8"},
        {"no answer", {{query, "3\r", 1200}}, false, "no answer"},
        {"types meanwhile", {{query, "3"}, {"", "\x1B[7;4R\r", 200}}, false, "takes no UTF-8"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runProbe(c.rows);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.keys, "3");
        // Comparing the complete output also proves that the question was asked once and wiped
        // before the door's text.
        EXPECT_EQ(o.heard, query + wipe + (c.utf8 ? "A\xE2\x95\x90" : "A\xCD")) << ::testing::PrintToString(o.heard);
        EXPECT_TRUE(logHas(o, c.logged)) << ::testing::PrintToString(o.log);
        EXPECT_LE(o.secondsToFirstOutput, 1) << "the door's output waits a second at most";
    }
}

TEST(Utf8Probe, ACallerWhoHangsUpDuringItEndsTheDoorAsAnyHangUp) {
    const Outcome o = runProbe({{query, "", 0, true}});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.keys, "");
    // Only the beginning is compared, because what is still sent after the hang-up is not what
    // this test is about.
    EXPECT_EQ(o.heard.substr(0, query.size()), query);
    EXPECT_TRUE(logHas(o, "left during the UTF-8 probe")) << ::testing::PrintToString(o.log);
    EXPECT_TRUE(logHas(o, "Loss of Carrier")) << ::testing::PrintToString(o.log);
}

// The whole output is the door's two bytes: no question, no wipe and no conversion.
TEST(Utf8Probe, WithoutTheSettingNothingIsAsked) {
    const Outcome o = runProbe({{"", "3\r"}}, false);
    EXPECT_EQ(o.heard, "A\xCD");
    EXPECT_EQ(o.keys, "3");
    EXPECT_FALSE(logHas(o, "UTF-8")) << ::testing::PrintToString(o.log);
}

// The door's own question for a position, after the probe, gets its answer.
TEST(Utf8Probe, TheDoorsOwnPositionRequestStillGetsItsAnswer) {
    support::Caller caller;
    bool ansi = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(support::runProgram([&] {
                  support::logOnAt({10, 0, 0, 0});
                  pc::wireComToScript(1, true);
                  caller.script({{query, "\x1B[7;2R"}, {"\x1B[6n\b", "\x1B[1;1R"}});
                  support::openCallerPort(38400);
                  doorState.ansiEnabled = false;
                  // The first output completes the probe, so the request that follows is the
                  // door's own and its answer must reach detectAnsi instead of being swallowed as
                  // a late one.
                  sendText("A");
                  ansi = detectAnsi();
              }),
              0);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ansi);
}

}  // namespace
