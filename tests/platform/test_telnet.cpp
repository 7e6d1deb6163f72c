// The telnet layer of a socket line: what the caller's client sends, what reaches
// the UART and what the machine answers.
#include <gtest/gtest.h>

#include <string>

#include "host/telnet.h"

namespace {

using namespace std::string_literals;

// Feeds byte strings to a telnet session and compares two outputs: the data meant for the UART and
// the reply meant for the client. A session has to go through start before receive, which also
// yields the opening offers; freshSession does this and drops those bytes. Parsing and option
// state live in the Session between calls, so the tests either take a new one for each case or
// keep one on purpose to see what it remembers.
const std::string IAC = "\xFF"s, WILL = "\xFB"s, WONT = "\xFC"s, DO = "\xFD"s, DONT = "\xFE"s, SB = "\xFA"s,
                  SE = "\xF0"s;
// The s suffix keeps the zero byte: BINARY is one character long, where a plain C string would be
// empty.
const std::string BINARY = "\x00"s, ECHO_ = "\x01"s, SGA = "\x03"s, TTYPE = "\x18"s, NAWS = "\x1F"s;

struct Filtered {
    std::string data, reply;
};

Filtered feed(pc::telnet::Session& session, const std::string& in) {
    // Input may be at most 512 bytes, as data has room for one output byte per input byte; reply
    // is larger because one byte can complete a command with a longer answer, such as the five
    // characters of [Yes].
    uint8_t data[512], reply[512 * pc::telnet::maxReplyPerByte];
    uint16_t replyCount = 0;
    uint16_t n = pc::telnet::receive(session, reinterpret_cast<const uint8_t*>(in.data()),
                                     static_cast<uint16_t>(in.size()), data, reply, replyCount);
    return {std::string(reinterpret_cast<char*>(data), n), std::string(reinterpret_cast<char*>(reply), replyCount)};
}

pc::telnet::Session freshSession() {
    pc::telnet::Session s;
    uint8_t opening[pc::telnet::openingLength];
    pc::telnet::start(s, opening);
    return s;
}

TEST(Telnet, OpensWithBinaryEchoAndSuppressGoAhead) {
    pc::telnet::Session s;
    uint8_t opening[pc::telnet::openingLength];
    pc::telnet::start(s, opening);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(opening), sizeof opening),
              IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + ECHO_ + IAC + WILL + SGA);
}

TEST(Telnet, InputBytesToDataAndReplies) {
    struct Case {
        const char* name;
        std::string in, data, reply;
    } cases[] = {
        {"plain bytes pass", "abc\x7F\x80", "abc\x7F\x80", ""},
        {"doubled FFh is one data byte", "a" + IAC + IAC + "b",
         "a\xFF"
         "b",
         ""},
        {"CR NUL is CR", "x\r"s + "\0"s + "y", "x\ry", ""},
        {"CR LF is CR", "x\r\ny", "x\ry", ""},
        {"LF alone stays", "x\ny", "x\ny", ""},
        {"CR CR NUL is two CRs", "\r\r"s + "\0"s, "\r\r", ""},
        {"NUL not after CR stays", "\0a"s, "\0a"s, ""},
        {"two-byte commands vanish", "a" + IAC + "\xF1" + IAC + "\xF9" + "b", "ab", ""},
        {"are you there: a visible answer", "a" + IAC + "\xF6" + "b", "ab", "[Yes]"},
        {"subnegotiation vanishes", "a" + IAC + SB + TTYPE + "\x00VT100" + IAC + SE + "b", "ab", ""},
        {"FFh doubled inside subnegotiation", IAC + SB + NAWS + "\x00\x50" + IAC + IAC + IAC + SE + "z", "z", ""},
        {"answers to our offers are taken quietly", IAC + DO + ECHO_ + IAC + DO + SGA + IAC + DO + BINARY, "", ""},
        {"their binary is welcome", IAC + WILL + BINARY, "", ""},
        {"an option we do not do is refused", IAC + DO + TTYPE, "", IAC + WONT + TTYPE},
        {"an option they offer is refused", IAC + WILL + NAWS, "", IAC + DONT + NAWS},
        {"their go-ahead suppression is accepted", IAC + WILL + SGA, "", IAC + DO + SGA},
        {"a refusal of an offer is taken quietly", IAC + DONT + ECHO_, "", ""},
        {"a refusal of a request is taken quietly", IAC + WONT + BINARY, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session keeps a pending CR or a changed option of one case from altering the next.
        pc::telnet::Session s = freshSession();
        Filtered f = feed(s, c.in);
        EXPECT_EQ(f.data, c.data);
        EXPECT_EQ(f.reply, c.reply);
    }
}

TEST(Telnet, SplitCommandsAndLineEndsAcrossReads) {
    pc::telnet::Session s = freshSession();
    // The option request sits between CR and LF, so the session must remember the CR across a
    // whole command: the LF is still swallowed and the data reads ab, CR, cd.
    std::string in = "ab\r" + IAC + DO + TTYPE + "\ncd" + IAC + SB + TTYPE + "xx" + IAC + SE + IAC + IAC + "e";
    std::string data, reply;
    for (char ch : in) {
        Filtered f = feed(s, std::string(1, ch));
        data += f.data;
        reply += f.reply;
    }
    EXPECT_EQ(data,
              "ab\rcd\xFF"
              "e");
    EXPECT_EQ(reply, IAC + WONT + TTYPE);
}

// The opening already offered ECHO and asked for BINARY, so the client's first DO or WILL for them
// is an answer and gets no reply. Later only a change of state is answered, which keeps two ends
// from acknowledging each other forever.
TEST(Telnet, OptionStatesChangeOnlyOnceSoNegotiationEnds) {
    pc::telnet::Session s = freshSession();
    // Accepted, switched off by the client, asked for again: each change answered once.
    EXPECT_EQ(feed(s, IAC + DO + ECHO_).reply, "");
    EXPECT_EQ(feed(s, IAC + DO + ECHO_).reply, "");
    EXPECT_EQ(feed(s, IAC + DONT + ECHO_).reply, IAC + WONT + ECHO_);
    EXPECT_EQ(feed(s, IAC + DONT + ECHO_).reply, "");
    EXPECT_EQ(feed(s, IAC + DO + ECHO_).reply, IAC + WILL + ECHO_);
    EXPECT_EQ(feed(s, IAC + WILL + BINARY).reply, "");
    EXPECT_EQ(feed(s, IAC + WONT + BINARY).reply, IAC + DONT + BINARY);
    EXPECT_EQ(feed(s, IAC + WILL + BINARY).reply, IAC + DO + BINARY);
}

}  // namespace
