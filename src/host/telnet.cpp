/*
 * Separates a caller's telnet commands from the data bytes, one input byte at a time, and answers
 * option requests. receive hands each byte to the handler for the session's current state, which
 * may store a data byte, add a reply or move the state on. The state lives in the Session, so a
 * command split between two calls resumes where it stopped. start has to run first: it marks the
 * opening requests as pending, which is how negotiate tells an answer from a new request.
 */
#include "host/telnet.h"

#include <cstring>

namespace pc::telnet {

namespace {

// Option states. "Pending" means we sent the request and wait for the answer, so an
// answer is taken without replying (no negotiation loops).
enum : uint8_t { optionNo, optionYes, optionPending };

// Fills the array exactly, with no closing zero: afterIac sends every element, so a shorter text
// would send zero bytes too.
constexpr char ayeText[maxReplyPerByte] = {'[', 'Y', 'e', 's', ']'};

bool weOffer(uint8_t option) {
    return option == optionBinary || option == optionEcho || option == optionSuppressGoAhead;
}

// Echo is ours only: a caller's WILL ECHO is answered with DONT.
bool weAccept(uint8_t option) { return option == optionBinary || option == optionSuppressGoAhead; }

void put3(uint8_t* reply, uint16_t& count, uint8_t verb, uint8_t option) {
    reply[count++] = iac;
    reply[count++] = verb;
    reply[count++] = option;
}

// Replies only when a request changes an option or is refused, so a repeated DO for one already on
// gets silence. After start, DO ECHO finds ours[1] pending and just turns it on; DO 24 finds it
// off, is not offered, and gets WONT 24.
void negotiate(Session& s, uint8_t verb, uint8_t option, uint8_t* reply, uint16_t& count) {
    uint8_t& ours = s.ours[option];
    uint8_t& theirs = s.theirs[option];
    switch (verb) {
        case doOption:
            if (ours == optionPending) {
                ours = optionYes;
            } else if (ours == optionNo) {
                if (weOffer(option)) {
                    ours = optionYes;
                    put3(reply, count, will, option);
                } else {
                    put3(reply, count, wont, option);
                }
            }
            break;
        case dont:
            // A DONT that refuses a pending offer needs no WONT back.
            if (ours == optionYes) put3(reply, count, wont, option);
            ours = optionNo;
            break;
        case will:
            if (theirs == optionPending) {
                theirs = optionYes;
            } else if (theirs == optionNo) {
                if (weAccept(option)) {
                    theirs = optionYes;
                    put3(reply, count, doOption, option);
                } else {
                    put3(reply, count, dont, option);
                }
            }
            break;
        default:  // WONT
            if (theirs == optionYes) put3(reply, count, dont, option);
            theirs = optionNo;
            break;
    }
}

// What one input byte does in each state; the data and reply outputs of a call.
struct Output {
    uint8_t* data;
    uint16_t dataCount;
    uint8_t* reply;
    uint16_t replyCount;
};

// CR is passed on at once and the flag drops the next NUL or LF, even one in a later call. CR LF
// LF gives CR LF, since the dropped byte clears the flag.
void inData(Session& s, uint8_t b, Output& out) {
    if (b == iac) {
        s.state = State::afterIac;
    } else if (s.afterCr && (b == 0x00 || b == 0x0A)) {
        s.afterCr = false;  // the NVT line end CR NUL / CR LF is one CR
    } else {
        s.afterCr = b == 0x0D;
        out.data[out.dataCount++] = b;
    }
}

void afterIac(Session& s, uint8_t b, Output& out) {
    if (b == iac) {
        s.afterCr = false;
        out.data[out.dataCount++] = iac;
        s.state = State::data;
    } else if (b >= will && b <= dont) {
        s.verb = b;
        s.state = State::verb;
    } else if (b == sb) {
        s.state = State::sub;
    } else {
        // The caller's client asks whether the line is alive: visible evidence, as the
        // protocol asks. NOP, GA, BRK and the rest are dropped.
        if (b == areYouThere) {
            for (char c : ayeText) out.reply[out.replyCount++] = static_cast<uint8_t>(c);
        }
        s.state = State::data;
    }
}

void inVerb(Session& s, uint8_t b, Output& out) {
    negotiate(s, s.verb, b, out.reply, out.replyCount);
    s.state = State::data;
}

void inSub(Session& s, uint8_t b) {
    if (b == iac) s.state = State::subIac;
}

// IAC IAC is a literal 255 within the subnegotiation, so anything but SE goes back to skipping.
void inSubIac(Session& s, uint8_t b) { s.state = b == se ? State::data : State::sub; }

}  // namespace

void start(Session& session, uint8_t* opening) {
    std::memset(&session, 0, sizeof session);
    session.state = State::data;
    uint16_t count = 0;
    put3(opening, count, will, optionBinary);
    put3(opening, count, doOption, optionBinary);
    put3(opening, count, will, optionEcho);
    put3(opening, count, will, optionSuppressGoAhead);
    // These marks must match the requests above: WILL is tracked in ours, DO in theirs. Without
    // them the caller's agreement would be taken as a new request and answered again.
    session.ours[optionBinary] = optionPending;
    session.theirs[optionBinary] = optionPending;
    session.ours[optionEcho] = optionPending;
    session.ours[optionSuppressGoAhead] = optionPending;
}

uint16_t receive(Session& s, const uint8_t* in, uint16_t count, uint8_t* data, uint8_t* reply, uint16_t& replyCount) {
    Output out{data, 0, reply, 0};
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        switch (s.state) {
            case State::data: inData(s, b, out); break;
            case State::afterIac: afterIac(s, b, out); break;
            case State::verb: inVerb(s, b, out); break;
            case State::sub: inSub(s, b); break;
            case State::subIac: inSubIac(s, b); break;
        }
    }
    replyCount = out.replyCount;
    return out.dataCount;
}

}  // namespace pc::telnet
