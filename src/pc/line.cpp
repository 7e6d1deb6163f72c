#include "pc/line.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/door_log.h"
#include "host/line_buffer.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "pc/uart_registers.h"
#include "host/telnet.h"
#include "host/timers.h"
#include "host/utf8.h"
#include "pc/wire_device.h"
#include "host/wire_end.h"
#include "host/wire_pty.h"
#include "host/wire_script.h"
#include "host/wire_socket.h"
#include "host/wire_stdio.h"
#include "host/wiring.h"

namespace pc::line {

namespace {

using wire::Kind;

// The line holds what its UART takes within a tenth of a second at the programmed
// speed (64 bytes at the least); the rest waits in the host, so a caller's TCP is held
// back as a modem would hold it, and a hang-up is seen soon after what came before it.
constexpr uint16_t readAheadPerDivisor = 1152;  // bytes in 0.1 s at divisor 1 (115200 bit/s)
constexpr uint16_t leastReadAhead = 64;
constexpr uint16_t defaultReadAhead = 96;  // 9600 bit/s, as a BIOS leaves a port

// ,utf8=auto: once its caller is there, the line asks the terminal where its cursor
// stands after one box-drawing character sent as UTF-8. One column on: the terminal
// speaks UTF-8; three (its three bytes as PC characters): CP437. The door's output
// waits meanwhile, and the answer never reaches the UART.
constexpr uint8_t probeQuery[] = {'\r', 0xE2, 0x94, 0x80, 0x1B, '[', '6', 'n'};
// Wipes what any terminal showed of the query: the character or its three, and
// "<-[6n" from one that prints the request.
constexpr uint8_t probeWipe[] = {'\r', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\r'};
constexpr uint16_t utf8AnswerColumn = 2;
constexpr uint64_t probeWait = 1000 * timers::millisecond;
// Answers that come late, or twice, are still kept from the program this long after
// the query (unless the door asks for a position itself first).
constexpr uint64_t lateAnswerWait = 5000 * timers::millisecond;
constexpr uint16_t probeHoldCapacity = 256;        // the caller's typing while the door waits
constexpr uint8_t probeAnswerLongest = 16;         // ESC [ row ; column R, generously
constexpr uint32_t positionRequest = 0x1B5B366Eu;  // ESC [ 6 n, as the door sends it

enum class Probe : uint8_t {
    off,        // no probe, or its time is over
    asking,     // the query is out: no decision yet, the door's output waits
    listening,  // decided: late and repeated answers are still dropped
};

struct ProbeState {
    Probe stage = Probe::off;
    bool done = false;  // once a call
    uint64_t sentAt = 0;
    uint8_t answer[probeAnswerLongest] = {};  // an ESC [ ... begun, not yet judged
    uint8_t answerLength = 0;
    uint8_t held[probeHoldCapacity] = {};  // the caller's bytes while asking
    uint16_t heldCount = 0;
    uint32_t lastSent = 0;  // the door's last four bytes
};

struct Line {
    wire::End end;
    bool fromSetting = false;  // wired by LANGDOOR_COMn: given back at the end of the run
    bool telnet = false;       // the filter runs (a listener's starts with its caller)
    telnet::Session session{};
    bool utf8 = false;      // the caller's terminal speaks UTF-8
    bool utf8Auto = false;  // the terminal is asked whether it does
    ProbeState probe{};
    utf8::Decoder decoder{};
    ReceiveBuffer received;
    uint16_t readAhead = defaultReadAhead;  // received bytes held at most; the host holds the rest
    TransmitBuffer transmit;
    short inEvents = 0, outEvents = 0, listenEvents = 0;  // what the wait set watches now
    // A caller who could not be taken (no descriptor or memory to spare): the tries so
    // far, and when the next is due (0: none waits).
    uint8_t acceptFailures = 0;
    uint64_t acceptRetryAt = 0;
};

Line lines[lineCount];
bool hooksAdded = false;

// A pseudo-terminal's peer shows only as its hangup going away; a device's modem
// lines only when asked.
constexpr uint64_t ptyCheckInterval = 20 * timers::millisecond;
constexpr uint64_t modemPollInterval = 20 * timers::millisecond;
// A caller who cannot be taken is tried again (wire::acceptRetryInterval, acceptTries);
// then the door says so and ends.
using wire::acceptRetryInterval;
using wire::acceptTries;

// Served first of all the machine's wake-ups: the four batches, then the four polls.
void batchExpired(int com) {
    batchDue(com);
    if (afterTimer != nullptr) afterTimer(com);
}
void pollExpired(int com) {
    pollDue(com);
    if (afterTimer != nullptr) afterTimer(com);
}
const timers::Timer firstBatchTimer = timers::claim(0, lineCount, batchExpired);
const timers::Timer firstPollTimer = timers::claim(lineCount, lineCount, pollExpired);
// Around every idle wait: every batch handed over before it; callers, peers, input,
// output and hang-ups looked at first after it.
[[maybe_unused]] const bool servedAroundWaits = machine::aroundIdleWait(1, flushAll, serviceAll);

int indexOf(const Line& l) { return static_cast<int>(&l - lines); }

// What may be read from the host now. A UTF-8 sequence begun in an earlier read may
// add its "?" to what the next read gives.
uint16_t readRoom(const Line& l) {
    uint16_t held = static_cast<uint16_t>(l.received.count + (l.utf8 && utf8::pending(l.decoder) ? 1 : 0));
    if (held >= l.readAhead) return 0;
    uint16_t room = static_cast<uint16_t>(l.readAhead - held);
    uint16_t free = static_cast<uint16_t>(receiveCapacity - held);
    if (l.probe.stage != Probe::off) {
        // Room too for an answer begun and given back, and, while asking, for the hold.
        uint16_t probeRoom = static_cast<uint16_t>(free > probeAnswerLongest ? free - probeAnswerLongest : 0);
        if (l.probe.stage == Probe::asking) probeRoom = static_cast<uint16_t>(probeHoldCapacity - l.probe.heldCount);
        if (probeRoom < free) free = probeRoom;
    }
    return room < free ? room : free;
}

// Room the UART's next byte needs in the batch: FFh is doubled for telnet, and a PC
// character takes up to three bytes of UTF-8 (none of them FFh).
uint16_t roomPerByte(const Line& l) { return l.utf8 ? utf8::longestEncoding : l.telnet ? 2 : 1; }

bool carrier(const Line& l) {
    const wire::End& e = l.end;
    return e.connected && !e.outputBroken && !e.hangupSeen && !(e.inputEnded && l.received.count == 0);
}

// The states the UART reads, after every change of the line.
void publish(Line& l) {
    int com = indexOf(l);
    const wire::End& e = l.end;
    receivedWaiting[com] = l.received.count;
    uint16_t needed = roomPerByte(l);
    bool room = dataRoom(l.transmit) >= needed && l.probe.stage != Probe::asking;
    transmitState[com] = static_cast<uint8_t>((room ? uart::lsrThre : 0) | (l.transmit.count == 0 ? uart::lsrTemt : 0));
    uint8_t modem = uart::msrCts;
    if (e.kind == Kind::device && e.modemPollable)
        modem = e.inputEnded ? 0 : e.modemBits;
    else if (e.kind != Kind::none && e.kind != Kind::listener && carrier(l))
        modem = uart::msrCts | uart::msrDsr | uart::msrDcd;
    modemState[com] = modem;
    takesModemOutputs[com] = e.kind == Kind::device;
}

void watch(int fd, short events, short& watching) {
    if (fd < 0 || events == watching) return;
    machine::watchDescriptor(fd, events);
    watching = events;
}

// Watching a descriptor that has data nobody will take, or a hung-up one, would keep
// the idle wait from ever sleeping.
void refreshInterest(Line& l) {
    wire::End& e = l.end;
    watch(e.listenFd, e.kind == Kind::listener && l.acceptRetryAt == 0 ? POLLIN : 0, l.listenEvents);
    bool reading = e.connected && !e.inputEnded && !e.hangupSeen && e.kind != Kind::script;
    short in = 0;
    if (reading) in = readRoom(l) > 0 ? POLLIN : POLLRDHUP;
    short out = (l.transmit.blocked && !e.outputBroken && e.kind != Kind::script) ? POLLOUT : 0;
    if (e.inFd >= 0 && e.inFd == e.outFd) {
        watch(e.inFd, static_cast<short>(in | out), l.inEvents);
        return;
    }
    watch(e.inFd, in, l.inEvents);
    watch(e.outFd, out, l.outEvents);
}

void unwatchAll(Line& l) {
    wire::End& e = l.end;
    watch(e.listenFd, 0, l.listenEvents);
    watch(e.inFd, 0, l.inEvents);
    if (e.outFd != e.inFd) watch(e.outFd, 0, l.outEvents);
    l.inEvents = l.outEvents = l.listenEvents = 0;
}

void armPoll(Line& l) {
    const wire::End& e = l.end;
    uint64_t at = timers::never;
    if (e.kind == Kind::pty && !e.connected) at = timers::lastNow + ptyCheckInterval;
    if (e.kind == Kind::device && e.modemPollable) at = timers::lastNow + modemPollInterval;
    if (e.kind == Kind::listener && l.acceptRetryAt != 0) at = l.acceptRetryAt;
    // A script with no room to read into is looked at again when the UART makes room.
    if (e.kind == Kind::script && !e.inputEnded && readRoom(l) > 0) at = script::nextEvent(e.script);
    uint64_t probeAt = l.probe.stage == Probe::asking      ? l.probe.sentAt + probeWait
                       : l.probe.stage == Probe::listening ? l.probe.sentAt + lateAnswerWait
                                                           : timers::never;
    if (probeAt < at) at = probeAt;
    if (at == timers::never)
        timers::disarm(pollTimer(indexOf(l)));
    else
        timers::arm(pollTimer(indexOf(l)), at);
}

void armBatch(Line& l) {
    if (l.transmit.count > 0 && !l.transmit.blocked)
        timers::arm(batchTimer(indexOf(l)), l.transmit.since + batchAge);
    else
        timers::disarm(batchTimer(indexOf(l)));
}

void settle(Line& l) {
    refreshInterest(l);
    armPoll(l);
    armBatch(l);
    publish(l);
}

void startTelnet(Line& l) {
    l.telnet = true;
    if (l.transmit.count == 0) l.transmit.since = timers::now();
    telnet::start(l.session, l.transmit.bytes + l.transmit.count);
    l.transmit.count = static_cast<uint16_t>(l.transmit.count + telnet::openingLength);
}

void logProbe(const Line& l, const char* outcome) {
    char message[120];
    std::snprintf(message, sizeof message, "COM%d: %s", indexOf(l) + 1, outcome);
    startLogLine();
    addToLogLine(message);
    finishLogLine();
}

void appendRaw(Line& l, const uint8_t* bytes, uint16_t count) {
    if (l.transmit.count == 0) l.transmit.since = timers::now();
    append(l.transmit, bytes, count);
}

// The caller's bytes as the program gets them: through the line's UTF-8 decision.
void putCallerData(Line& l, const uint8_t* data, uint16_t count) {
    if (l.utf8) {
        uint8_t decoded[receiveCapacity + 1];
        putReceived(l.received, decoded, utf8::decode(l.decoder, data, count, decoded));
    } else {
        putReceived(l.received, data, count);
    }
}

void startProbe(Line& l) {
    ProbeState& p = l.probe;
    if (!l.utf8Auto || p.done || !l.end.connected) return;
    p = ProbeState{};
    p.done = true;
    p.stage = Probe::asking;
    p.sentAt = timers::now();
    l.utf8 = false;
    appendRaw(l, probeQuery, sizeof probeQuery);
}

// The decision: the line runs as ,utf8 or as CP437 from here on, the door's output
// goes out, and what the caller typed meanwhile comes in.
void decideProbe(Line& l, bool utf8, const char* outcome) {
    ProbeState& p = l.probe;
    if (p.stage != Probe::asking) return;
    p.stage = Probe::listening;
    l.utf8 = utf8;
    if (l.end.connected && !l.end.outputBroken) appendRaw(l, probeWipe, sizeof probeWipe);
    logProbe(l, outcome);
    putCallerData(l, p.held, p.heldCount);
    p.heldCount = 0;
}

// A byte the probe does not keep: held while asking, else the program's.
void passByte(Line& l, uint8_t b, uint8_t* out, uint16_t& n) {
    ProbeState& p = l.probe;
    if (p.stage == Probe::asking) {
        if (p.heldCount < probeHoldCapacity) p.held[p.heldCount++] = b;
    } else {
        out[n++] = b;
    }
}

void giveBackAnswer(Line& l, uint8_t* out, uint16_t& n) {
    ProbeState& p = l.probe;
    uint8_t length = p.answerLength;
    p.answerLength = 0;
    for (uint8_t i = 0; i < length; ++i) passByte(l, p.answer[i], out, n);
}

void endProbe(Line& l, uint8_t* out, uint16_t& n) {
    giveBackAnswer(l, out, n);
    l.probe.stage = Probe::off;
}

// ESC [ row ; column R: the column, or 0 when the report is malformed.
uint16_t reportedColumn(const ProbeState& p) {
    uint16_t semicolon = 0;
    for (uint16_t i = 2; i < p.answerLength; ++i)
        if (p.answer[i] == ';') {
            if (semicolon != 0) return 0;
            semicolon = i;
        }
    if (semicolon <= 2 || semicolon + 1 >= p.answerLength || p.answerLength - semicolon > 4) return 0;
    uint16_t column = 0;
    for (uint16_t i = 2; i < p.answerLength; ++i) {
        uint8_t c = p.answer[i];
        if (i == semicolon) continue;
        if (c < '0' || c > '9') return 0;
        if (i > semicolon) column = static_cast<uint16_t>(column * 10 + (c - '0'));
    }
    return column;
}

// The probe's filter on the caller's data. Every report of a position is dropped; the
// first well-formed one decides. While asking, any other ESC [ sequence counts as a
// garbled answer and goes too (a cursor key typed in that second with it); anything
// else is the caller's typing.
uint16_t filterProbe(Line& l, const uint8_t* data, uint16_t count, uint8_t* out) {
    ProbeState& p = l.probe;
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        if (p.stage == Probe::off) {
            out[n++] = b;
            continue;
        }
        if (p.answerLength == 0) {
            if (b == 0x1B)
                p.answer[p.answerLength++] = b;
            else
                passByte(l, b, out, n);
            continue;
        }
        bool parameter = b >= 0x20 && b <= 0x3F;  // parameters and intermediates
        if (p.answerLength == 1 && b == '[') {
            p.answer[p.answerLength++] = b;
        } else if (p.answerLength >= 2 && parameter && p.answerLength < probeAnswerLongest) {
            p.answer[p.answerLength++] = b;
        } else if (p.answerLength >= 2 && b >= 0x40 && b <= 0x7E) {
            uint16_t column = b == 'R' ? reportedColumn(p) : 0;
            if (column != 0) {
                p.answerLength = 0;
                bool utf8 = column == utf8AnswerColumn;
                decideProbe(l, utf8,
                            utf8 ? "the caller's terminal takes UTF-8; the line runs as ,utf8"
                                 : "the caller's terminal takes no UTF-8; the line runs as CP437");
            } else if (p.stage == Probe::asking) {
                p.answerLength = 0;  // a garbled answer
            } else {
                giveBackAnswer(l, out, n);
                passByte(l, b, out, n);
            }
        } else {
            giveBackAnswer(l, out, n);
            if (b == 0x1B)
                p.answer[p.answerLength++] = b;
            else
                passByte(l, b, out, n);
        }
    }
    return n;
}

// The probe's clock and the caller leaving: no answer in time means CP437.
void checkProbe(Line& l) {
    ProbeState& p = l.probe;
    if (p.stage == Probe::off) return;
    uint64_t now = timers::now();
    if (p.stage == Probe::asking && !carrier(l)) {
        decideProbe(l, false, "the caller left during the UTF-8 probe");
    } else if (p.stage == Probe::asking && now >= p.sentAt + probeWait) {
        decideProbe(l, false, "no answer to the UTF-8 probe within 1 s; the line runs as CP437");
    }
    if (p.stage == Probe::listening && (now >= p.sentAt + lateAnswerWait || !carrier(l))) {
        uint8_t out[probeAnswerLongest];
        uint16_t n = 0;
        endProbe(l, out, n);
        putCallerData(l, out, n);
    }
}

// The caller's bytes through the filters the line has: telnet underneath, UTF-8 on the
// data telnet leaves.
void readHost(Line& l) {
    for (;;) {
        uint16_t room = readRoom(l);
        // Every byte read may need an answer: read no more than the answers have room for.
        if (l.telnet && room > replyRoom(l.transmit) / telnet::maxReplyPerByte)
            room = static_cast<uint16_t>(replyRoom(l.transmit) / telnet::maxReplyPerByte);
        if (room == 0) return;
        uint8_t raw[receiveCapacity];
        uint16_t count = wire::readInput(l.end, raw, room);
        if (count == 0 && l.utf8 && l.end.inputEnded) {
            uint8_t cut[1];
            putReceived(l.received, cut, utf8::finish(l.decoder, cut));
        }
        if (count == 0) return;
        machine::noteActivity();
        uint8_t* data = raw;
        uint16_t dataCount = count;
        uint8_t filtered[receiveCapacity];
        if (l.telnet) {
            uint8_t reply[receiveCapacity * telnet::maxReplyPerByte];
            uint16_t replyCount = 0;
            dataCount = telnet::receive(l.session, raw, count, filtered, reply, replyCount);
            data = filtered;
            if (replyCount > 0 && l.transmit.count == 0) l.transmit.since = timers::now();
            append(l.transmit, reply, replyCount);
        }
        uint8_t probed[receiveCapacity + probeAnswerLongest];
        if (l.probe.stage != Probe::off) {
            dataCount = filterProbe(l, data, dataCount, probed);
            data = probed;
        }
        putCallerData(l, data, dataCount);
        if (count < room) return;  // the host has no more now
    }
}

void writeHost(Line& l) {
    TransmitBuffer& t = l.transmit;
    wire::End& e = l.end;
    if (t.count == 0) {
        t.blocked = false;
        return;
    }
    if (e.outputBroken || (e.outFd < 0 && e.kind != Kind::script)) {
        t.count = 0;
        t.blocked = false;
        return;
    }
    uint16_t taken = wire::writeOutput(e, t.bytes, t.count, t.blocked);
    // A broken line, or a dead one with nobody left to take the rest: it would hold
    // THRE clear for ever.
    if (e.outputBroken || (t.blocked && (e.inputEnded || !e.connected))) {
        t.count = 0;
        t.blocked = false;
        return;
    }
    consume(t, taken);
    if (t.count > 0) t.since = timers::now();
}

// While the receive side is full its end of input cannot be read; the far end leaving
// must still drop carrier.
void checkHangup(Line& l) {
    wire::End& e = l.end;
    if (!e.connected || e.inputEnded || e.hangupSeen || e.inFd < 0 || readRoom(l) > 0) return;
    pollfd p{e.inFd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) e.hangupSeen = true;
}

// A caller the host gave no descriptor or memory for: tried again while one may be
// freed, never in a silent loop; at the last try the door says what failed and ends.
void tryAcceptLater(Line& l, int failure) {
    if (++l.acceptFailures < acceptTries) {
        l.acceptRetryAt = timers::now() + acceptRetryInterval;
        return;
    }
    char message[200];
    std::snprintf(message, sizeof message, "COM%d: cannot take the caller on %s: %s; the door ends", indexOf(l) + 1,
                  l.end.name, std::strerror(failure));
    if (tellSysop != nullptr) tellSysop(message);
    machine::endRun(1);
}

void serviceLine(Line& l) {
    wire::End& e = l.end;
    switch (e.kind) {
        case Kind::none: return;
        case Kind::listener: {
            if (l.acceptRetryAt > timers::lastNow) break;
            l.acceptRetryAt = 0;
            int listenFd = e.listenFd;
            int failure = 0;
            if (wire::acceptCaller(e, failure)) {
                watch(listenFd, 0, l.listenEvents);
                l.acceptFailures = 0;
                if (l.telnet) startTelnet(l);
                startProbe(l);
                machine::noteActivity();
            } else if (failure != 0) {
                tryAcceptLater(l, failure);
            }
            break;
        }
        case Kind::pty:
            // The program on the other end left and everything it sent is through.
            if (e.connected && (e.hangupSeen || e.inputEnded) && l.received.count == 0) {
                e.connected = false;
                e.inputEnded = false;
            }
            if (!e.connected && wire::ptyPeerPresent(e)) {
                e.connected = true;
                e.inputEnded = false;
                e.hangupSeen = false;
                startProbe(l);
                machine::noteActivity();
            }
            break;
        case Kind::device:
            if (e.modemPollable) wire::pollModemLines(e);
            break;
        case Kind::stream:
        case Kind::script: break;
    }
    readHost(l);
    checkHangup(l);
    checkProbe(l);
    writeHost(l);
    settle(l);
}

void drop(Line& l) {
    unwatchAll(l);
    wire::release(l.end);
    uint16_t readAhead = l.readAhead;  // the UART's speed stays what it was
    l = Line{};
    l.readAhead = readAhead;
    timers::disarm(batchTimer(indexOf(l)));
    timers::disarm(pollTimer(indexOf(l)));
    publish(l);
}

// A program run meanwhile inherits the descriptors the line shares with this process
// (stdio, fd:N): it gets them in their own modes, blocking, and the line takes them
// back afterwards. The line's own descriptors are closed on exec.
void suspendLines() {
    flushAll();
    for (Line& l : lines)
        if (l.end.kind != Kind::none && !l.end.owned) wire::giveBackHostModes(l.end);
}

void resumeLines() {
    for (Line& l : lines)
        if (l.end.kind != Kind::none && !l.end.owned) wire::takeHostModes(l.end);
}

void finishLines() {
    finalFlush();
    for (Line& l : lines)
        if (l.fromSetting) drop(l);
}

void addHooksOnce() {
    if (hooksAdded) return;
    hooksAdded = true;
    machine::addHostHooks(suspendLines, resumeLines, finishLines);
}

bool open(Line& l, const wiring::Wiring& w, char* error, size_t errorSize) {
    wire::End& e = l.end;
    switch (w.kind) {
        case wiring::Kind::none: return true;
        case wiring::Kind::stdio: wire::attachStdio(e); return true;
        case wiring::Kind::descriptor: return wire::attachInherited(e, w.descriptor, error, errorSize);
        case wiring::Kind::tcp: return wire::connectTcp(e, w.host, w.port, error, errorSize);
        case wiring::Kind::listen: return wire::openListener(e, w.host, w.port, error, errorSize);
        case wiring::Kind::pty: return wire::openPty(e, error, errorSize);
        case wiring::Kind::device: return wire::openDevice(e, w.path, error, errorSize);
    }
    return false;
}

bool anyWaiting() {
    for (int com = 0; com < lineCount; ++com)
        if (waitingForCaller(com)) return true;
    return false;
}

}  // namespace

uint8_t takeReceived(int com) {
    Line& l = lines[com];
    uint8_t b = line::takeReceived(l.received);
    receivedWaiting[com] = l.received.count;
    // Room again: the host is read at the next look, and watched again.
    if (l.received.count + 1 >= l.readAhead) {
        refreshInterest(l);
        if (l.end.kind == Kind::script) armPoll(l);
    }
    if (l.received.count == 0) publish(l);
    return b;
}

uint8_t send(int com, uint8_t b) {
    Line& l = lines[com];
    const wire::End& e = l.end;
    // No modem, a dead line or a caller still to come: the byte goes nowhere.
    if (e.kind == Kind::none || !e.connected || e.outputBroken || dataRoom(l.transmit) == 0) return transmitState[com];
    if (l.probe.stage == Probe::asking) return transmitState[com];  // not before the decision
    l.probe.lastSent = (l.probe.lastSent << 8) | b;
    if (l.probe.stage == Probe::listening && l.probe.lastSent == positionRequest) {
        // The door asks for itself: the answer from here on is the door's.
        uint8_t out[probeAnswerLongest];
        uint16_t n = 0;
        endProbe(l, out, n);
        putCallerData(l, out, n);
    }
    if (l.transmit.count == 0) {
        // Handed over when the batch timer falls due, or when the idle wait wakes for it.
        l.transmit.since = timers::now();
        timers::arm(batchTimer(com), l.transmit.since + batchAge);
    }
    TransmitBuffer& t = l.transmit;
    if (l.utf8 && b >= 0x80) {
        t.count = static_cast<uint16_t>(t.count + utf8::encode(b, t.bytes + t.count));
    } else {
        if (l.telnet && b == telnet::iac) t.bytes[t.count++] = telnet::iac;
        t.bytes[t.count++] = b;
    }
    if (t.count >= transmitCapacity) {
        writeHost(l);
        settle(l);
        return transmitState[com];
    }
    uint16_t needed = roomPerByte(l);
    transmitState[com] = static_cast<uint8_t>(dataRoom(t) >= needed ? uart::lsrThre : 0);
    return transmitState[com];
}

void setModemOutputs(int com, uint8_t modemControl) {
    wire::End& e = lines[com].end;
    if (e.kind == Kind::device) wire::applyModemControl(e, modemControl);
}

void setLineSettings(int com, uint16_t divisor, uint8_t lineControl) {
    Line& l = lines[com];
    uint32_t ahead = readAheadPerDivisor / (divisor == 0 ? 65536u : divisor);
    l.readAhead = static_cast<uint16_t>(ahead < leastReadAhead ? leastReadAhead : ahead);
    refreshInterest(l);
    wire::End& e = l.end;
    if (e.kind == Kind::device) wire::applyLineSettings(e, divisor, lineControl);
}

bool wire(int com, const wiring::Wiring& w, char* error, size_t errorSize) {
    Line& l = lines[com];
    drop(l);
    addHooksOnce();
    if (!open(l, w, error, errorSize)) {
        drop(l);
        return false;
    }
    l.fromSetting = l.end.kind != Kind::none;
    l.utf8 = w.utf8;
    l.utf8Auto = w.utf8Auto;
    if (w.telnet) {
        if (l.end.kind == Kind::listener)
            l.telnet = true;  // negotiation starts when the caller is accepted
        else
            startTelnet(l);
    }
    if (l.end.kind != Kind::listener) startProbe(l);  // a pty's waits for its peer
    (void)timers::now();
    settle(l);
    return true;
}

void wireDescriptors(int com, int inFd, int outFd, bool owned) {
    Line& l = lines[com];
    drop(l);
    addHooksOnce();
    wire::attach(l.end, inFd, outFd, owned);
    settle(l);
}

void wireScript(int com, bool utf8Auto) {
    Line& l = lines[com];
    drop(l);
    l.end.kind = Kind::script;
    l.end.script = com;
    l.end.connected = true;
    script::reset(com);
    l.utf8Auto = utf8Auto;
    (void)timers::now();
    startProbe(l);
    settle(l);
}

void unwire(int com) { drop(lines[com]); }

// Power-on: the lines hold what their UARTs take at the speed a BIOS leaves them.
void unwireAll() {
    for (Line& l : lines) {
        drop(l);
        l.readAhead = defaultReadAhead;
    }
}

bool isWired(int com) { return lines[com].end.kind != Kind::none; }

const char* lineName(int com) { return lines[com].end.name; }

bool speaksUtf8(int com) { return lines[com].utf8; }

bool waitingForCaller(int com) {
    const wire::End& e = lines[com].end;
    return e.kind == Kind::listener || (e.kind == Kind::pty && !e.connected);
}

void waitForCallers() {
    while (anyWaiting()) {
        // A signal while no caller has come ends the program as it would at any boundary.
        if (machine::endSignalPending()) machine::endRun(0);
        machine::idleWait();
    }
}

bool standardIoCarriesCaller() {
    char name[] = "LANGDOOR_COMx";
    for (char n = '1'; n <= '4'; ++n) {
        name[12] = n;
        const char* value = machine::setting(name);
        if (value == nullptr) continue;
        wiring::Wiring w;
        char error[160];
        if (!wiring::parse(value, w, error, sizeof error)) continue;
        if (w.kind == wiring::Kind::stdio) return true;
        if (w.kind == wiring::Kind::descriptor && (w.descriptor == 0 || w.descriptor == 1)) return true;
    }
    return false;
}

timers::Timer batchTimer(int com) { return static_cast<timers::Timer>(firstBatchTimer + com); }
timers::Timer pollTimer(int com) { return static_cast<timers::Timer>(firstPollTimer + com); }

void serviceAll() {
    for (Line& l : lines) serviceLine(l);
}

void batchDue(int com) {
    Line& l = lines[com];
    writeHost(l);
    readHost(l);
    settle(l);
}

void pollDue(int com) { serviceLine(lines[com]); }

void flushAll() {
    for (Line& l : lines) {
        if (l.transmit.count == 0) continue;
        writeHost(l);
        settle(l);
    }
}

void finalFlush() {
    uint64_t deadline = timers::now() + 1000 * timers::millisecond;
    for (Line& l : lines) {
        while (l.transmit.count > 0 && !l.end.outputBroken) {
            writeHost(l);
            if (!l.transmit.blocked) continue;
            uint64_t now = timers::now();
            if (now >= deadline || l.end.outFd < 0) break;
            pollfd p{l.end.outFd, POLLOUT, 0};
            poll(&p, 1, static_cast<int>((deadline - now) / timers::millisecond) + 1);
        }
        settle(l);
    }
}

uint64_t hostWriteCalls() { return wire::writeCalls(); }

bool scriptRow(int com, const uint8_t* waitFor, uint16_t waitForLength, const uint8_t* reply, uint16_t replyLength,
               uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds, bool keyboard) {
    Line& l = lines[com];
    if (l.end.kind != Kind::script) return false;
    bool added = script::addRow(com, waitFor, waitForLength, reply, replyLength, afterMilliseconds, hangUp,
                                limitMilliseconds, keyboard);
    settle(l);
    return added;
}

uint32_t scriptHeard(int com, uint8_t* out, uint32_t capacity) {
    Line& l = lines[com];
    if (l.end.kind != Kind::script) return 0;
    uint32_t taken = 0;
    for (;;) {
        writeHost(l);
        uint32_t n = script::takeHeard(com, out + taken, capacity - taken);
        taken += n;
        if (n == 0 || taken == capacity) break;
    }
    settle(l);
    return taken;
}

void scriptHold(int com, bool holding) {
    Line& l = lines[com];
    if (l.end.kind != Kind::script) return;
    script::hold(com, holding);
    writeHost(l);
    settle(l);
}

uint16_t scriptRowsLeft(int com) { return lines[com].end.kind == Kind::script ? script::rowsLeft(com) : 0; }

bool wiredToScript(int com) { return lines[com].end.kind == Kind::script; }

int32_t scriptTimedOutRow(int com) { return lines[com].end.kind == Kind::script ? script::timedOutRow(com) : -1; }

uint16_t scriptKeys(uint8_t* out, uint16_t room) {
    uint16_t given = 0;
    for (int com = 0; com < lineCount; ++com) {
        Line& l = lines[com];
        if (l.end.kind != Kind::script) continue;
        const uint16_t n = script::takeKeys(com, out + given, static_cast<uint16_t>(room - given));
        given = static_cast<uint16_t>(given + n);
        if (n > 0) armPoll(l);  // the rows behind them wait on the line
    }
    return given;
}

void scriptHangUp(int com) {
    Line& l = lines[com];
    if (l.end.kind != Kind::script) return;
    script::hangUpNow(com);
    serviceLine(l);
}

}  // namespace pc::line
