#include "pc/uart.h"

#include "pc/line.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/uart_registers.h"
#include "host/timers.h"

namespace pc::uart {

namespace {

constexpr uint8_t standardIrqs[uartCount] = {4, 3, 4, 3};
constexpr uint8_t fifoSize = 16;
constexpr uint8_t triggerLevels[4] = {1, 4, 8, 14};

// The line delivers a character each character time of the programmed speed, and may
// run this many characters ahead after a pause, so that a keystroke or a short reply
// comes at once.
constexpr uint64_t burstCharacters = 16;

struct Uart {
    uint8_t irq;
    uint8_t ier, lcr, mcr, scr, dll, dlm;
    bool fifoEnabled;
    uint8_t trigger;
    uint8_t fifo[fifoSize];
    uint8_t head, count;
    uint8_t lastReceived;
    uint8_t lineErrors;   // LSR error bits waiting to be read
    uint8_t modemLines;   // MSR bits 4-7 as last looked at
    uint8_t modemDeltas;  // MSR bits 0-3
    bool timeoutPending;
    uint64_t lastReceiveEvent;  // a byte entered the FIFO or RBR was read
    uint64_t lineBusyUntil;     // the line has delivered its last character by then
    bool lineRanDry;            // the FIFO's newest bytes came from a line that had no more
    bool transmitInterrupt;
    bool thre;
    bool carrierOverride, carrierValue, ctsOverride, ctsValue;
    bool fullUnread;  // the FIFO was full at the last look and nothing was read since
    uint64_t charTime;
    bool gated;  // interrupt output as it reaches the bus (through OUT2, not in loopback)
};

Uart uarts[uartCount];

// After the lines' timers: a line's bytes are in before its FIFO's time-out is judged.
const timers::Timer firstReceiverTimer = timers::claim(2 * line::lineCount, uartCount, receiverDue);
// A line whose timer was served may have brought bytes or room for the UART.
[[maybe_unused]] const bool followsLines = (line::afterTimer = service, true);
// After an idle wait, once the lines have brought in what it brought.
[[maybe_unused]] const bool servedAfterWaits = machine::aroundIdleWait(3, nullptr, serviceAll);

uint8_t capacity(const Uart& u) { return u.fifoEnabled ? fifoSize : 1; }

void computeCharTime(Uart& u) {
    uint32_t divisor = static_cast<uint32_t>(u.dll | (u.dlm << 8));
    if (divisor == 0) divisor = 65536;
    uint32_t dataBits = 5u + (u.lcr & lcrWordLength);
    // In half bits: start, data, parity, and one, one and a half or two stop bits.
    uint32_t halfBits = 2u * (1u + dataBits + ((u.lcr & lcrParity) != 0 ? 1u : 0u));
    if ((u.lcr & lcrTwoStopBits) == 0)
        halfBits += 2;
    else
        halfBits += dataBits == 5 ? 3u : 4u;
    u.charTime = static_cast<uint64_t>(halfBits) * divisor * 1000000000ull / (2ull * 115200ull);
}

// The 8259 line the jumper's IRQ comes in on: the AT's slave took over the bus's IRQ 2
// pin on its line 1 (IRQ 9).
uint8_t picLineOf(uint8_t irq) { return irq == 2 ? 9 : irq; }

// The received-data interrupt reaches the CPU: a handler takes what comes.
bool interruptDriven(const Uart& u) {
    return (u.ier & ierReceived) != 0 && (u.mcr & (mcrOut2 | mcrLoop)) == mcrOut2 && !pic::lineMasked(picLineOf(u.irq));
}

// The modem sends while RTS is on; in loopback the wire is cut.
bool receiving(const Uart& u, int index) { return (u.mcr & (mcrRts | mcrLoop)) == mcrRts && line::isWired(index); }

// Four character times after the last receive event; at once when the characters just
// came from a line that has nothing more to deliver. A host line has no character
// timing of its own: what it gave is all there is for now, and the driver gets the tail
// without a second wake-up. A read of RBR starts the four character times again.
uint64_t timeoutAt(const Uart& u) { return u.lineRanDry ? u.lastReceiveEvent : u.lastReceiveEvent + 4 * u.charTime; }

// When the line's next character has come in whole: one character time after the last,
// or, after a pause, no earlier than the burst allowance lets it run ahead.
uint64_t lineStart(const Uart& u, uint64_t now) {
    uint64_t burst = burstCharacters * u.charTime;
    uint64_t earliest = now > burst ? now - burst : 0;
    return u.lineBusyUntil > earliest ? u.lineBusyUntil : earliest;
}

// Asked after every register access that may change the interrupt output.
[[gnu::always_inline]] inline uint8_t interruptId(const Uart& u) {
    if ((u.ier & ierLineStatus) != 0 && (u.lineErrors & lsrErrors) != 0) return iirLineStatus;
    if ((u.ier & ierReceived) != 0) {
        if (u.fifoEnabled) {
            if (u.count >= u.trigger) return iirReceived;
            if (u.timeoutPending && u.count > 0) return iirTimeout;
        } else if (u.count > 0) {
            return iirReceived;
        }
    }
    if ((u.ier & ierTransmit) != 0 && u.transmitInterrupt) return iirTransmit;
    if ((u.ier & ierModemStatus) != 0 && u.modemDeltas != 0) return iirModem;
    return iirNone;
}

// The 8259 sees the OR of the gated outputs of every UART on the line (COM1 and COM3
// share IRQ 4 on a PC).
void updateLine(uint8_t irq) {
    bool level = false;
    for (const Uart& u : uarts)
        if (picLineOf(u.irq) == picLineOf(irq) && u.gated) level = true;
    pic::setLine(picLineOf(irq), level);
}

// Out of line: the register accesses that need it are the rare ones, and the common
// ones stay small.
[[gnu::noinline]] void updateOutput(Uart& u) {
    bool gated = (u.mcr & (mcrOut2 | mcrLoop)) == mcrOut2 && interruptId(u) != iirNone;
    if (gated == u.gated) return;
    u.gated = gated;
    updateLine(u.irq);
}

void refreshModemLines(int index) {
    Uart& u = uarts[index];
    uint8_t v;
    if ((u.mcr & mcrLoop) != 0) {
        v = static_cast<uint8_t>(((u.mcr & mcrRts) != 0 ? msrCts : 0) | ((u.mcr & mcrDtr) != 0 ? msrDsr : 0) |
                                 ((u.mcr & mcrOut1) != 0 ? msrRi : 0) | ((u.mcr & mcrOut2) != 0 ? msrDcd : 0));
    } else {
        v = line::modemInputs(index);
        if (u.carrierOverride) v = static_cast<uint8_t>(u.carrierValue ? v | msrDcd : v & ~msrDcd);
        if (u.ctsOverride) v = static_cast<uint8_t>(u.ctsValue ? v | msrCts : v & ~msrCts);
    }
    uint8_t changed = static_cast<uint8_t>(v ^ u.modemLines);
    if (changed == 0) return;
    uint8_t deltas = 0;
    if ((changed & msrCts) != 0) deltas |= msrDeltaCts;
    if ((changed & msrDsr) != 0) deltas |= msrDeltaDsr;
    if ((u.modemLines & msrRi) != 0 && (v & msrRi) == 0) deltas |= msrTrailingRi;
    if ((changed & msrDcd) != 0) deltas |= msrDeltaDcd;
    u.modemDeltas = static_cast<uint8_t>(u.modemDeltas | deltas);
    u.modemLines = v;
    machine::noteActivity();
}

void receive(Uart& u, uint8_t b, uint64_t now) {
    if (u.count >= capacity(u)) {
        // A full FIFO keeps what it holds; without the FIFO the new byte takes RBR.
        if (!u.fifoEnabled) u.fifo[u.head] = b;
        u.lineErrors = static_cast<uint8_t>(u.lineErrors | lsrOverrun);
        return;
    }
    u.fifo[(u.head + u.count) % fifoSize] = b;
    ++u.count;
    u.lastReceiveEvent = now;
    u.timeoutPending = false;
}

// The receiver's next event: the line's next character (for a driver that takes them
// by interrupt, the one that reaches the trigger level), or the character time-out of
// what waits below the trigger level.
void armReceiver(int index) {
    Uart& u = uarts[index];
    uint64_t at = timers::never;
    if (u.fifoEnabled && u.count > 0 && u.count < u.trigger && !u.timeoutPending) at = timeoutAt(u);
    uint16_t waiting = line::receivable(index);
    if (receiving(u, index) && u.count < capacity(u) && waiting > 0) {
        uint64_t characters = 1;
        if (u.fifoEnabled && interruptDriven(u) && u.count < u.trigger) characters = u.trigger - u.count;
        if (characters > waiting) characters = waiting;
        uint64_t next = lineStart(u, timers::lastNow) + characters * u.charTime;
        if (next < at) at = next;
    }
    if (at == timers::never)
        timers::disarm(receiverTimer(index));
    else
        timers::arm(receiverTimer(index), at);
}

// The driver will take the FIFO's contents: the received-data interrupt is routed to
// the CPU and its request waits in the 8259.
bool attended(const Uart& u) {
    return (u.ier & ierReceived) != 0 && (u.mcr & (mcrOut2 | mcrLoop)) == mcrOut2 &&
           pic::requestLatched(picLineOf(u.irq));
}

// The wire. The line's characters cross at the programmed speed (the burst allowance
// aside); one that finds the FIFO full waits on the line, so nothing is lost while a
// handler keeps up, and a paste reaches the driver in order at the line's pace. Bytes
// that find the FIFO full while no request for it waits (the handler left it full, or
// nobody has the interrupt) are lost with an overrun, as on the hardware; with the FIFO
// off the newest of them stays in RBR.
void runWire(int index, uint64_t now) {
    Uart& u = uarts[index];
    bool wasFull = u.fullUnread;
    if (!receiving(u, index)) return;
    bool moved = false;
    if (u.count < capacity(u) && line::receivable(index) > 0) {
        uint64_t start = lineStart(u, now);
        while (u.count < capacity(u) && line::receivable(index) > 0 && start + u.charTime <= now) {
            receive(u, line::takeReceived(index), now);
            start += u.charTime;
            moved = true;
        }
        if (moved) {
            u.lineBusyUntil = start;
            u.lineRanDry = line::receivable(index) == 0;
        }
    }
    // The request for what just came in is latched before anyone asks whether one waits.
    if (moved) updateOutput(u);
    // What waits on the line has come in meanwhile, and found no room.
    bool stuck = u.count >= capacity(u) && wasFull && !attended(u);
    if (stuck && line::receivable(index) > 0) {
        uint8_t newest = 0;
        while (line::receivable(index) > 0) newest = line::takeReceived(index);
        if (!u.fifoEnabled) u.fifo[u.head] = newest;
        u.lineErrors = static_cast<uint8_t>(u.lineErrors | lsrOverrun);
        u.lineBusyUntil = now;
        moved = true;
    }
    if (moved) machine::noteActivity();
    u.fullUnread = u.count >= capacity(u);
}

void checkTimeout(Uart& u, uint64_t now) {
    if (!u.fifoEnabled || u.count == 0 || u.count >= u.trigger || u.timeoutPending) return;
    if (now < timeoutAt(u)) return;
    u.timeoutPending = true;
    machine::noteActivity();
}

uint8_t popReceived(int index) {
    Uart& u = uarts[index];
    if (u.count == 0) return u.lastReceived;
    u.lastReceived = u.fifo[u.head];
    u.fullUnread = false;
    u.lineRanDry = false;
    u.head = static_cast<uint8_t>((u.head + 1) % fifoSize);
    --u.count;
    u.lastReceiveEvent = timers::now();
    u.timeoutPending = false;
    machine::noteActivity();
    armReceiver(index);
    return u.lastReceived;
}

void transmit(int index, uint8_t value) {
    Uart& u = uarts[index];
    if ((u.mcr & mcrLoop) != 0) {
        u.lineRanDry = false;
        receive(u, value, timers::now());
        armReceiver(index);
        u.thre = true;
    } else {
        u.thre = (line::send(index, value) & lsrThre) != 0;
    }
    // The byte leaves the holding register at once; with room for the next one the
    // transmitter asks for it again.
    u.transmitInterrupt = u.thre;
    machine::noteActivity();
}

void writeFifoControl(int index, uint8_t value) {
    Uart& u = uarts[index];
    bool enable = (value & fcrEnable) != 0;
    if (enable != u.fifoEnabled || (enable && (value & fcrClearReceive) != 0)) {
        u.count = 0;
        u.head = 0;
        u.timeoutPending = false;
    }
    u.fifoEnabled = enable;
    // The transmit side is the line's batch, already on its way: a transmit reset
    // does not take bytes back.
    u.trigger = enable ? triggerLevels[value >> fcrTriggerShift] : 1;
    armReceiver(index);
}

}  // namespace

timers::Timer receiverTimer(int index) { return static_cast<timers::Timer>(firstReceiverTimer + index); }

void reset(int index) {
    Uart& u = uarts[index];
    uint8_t irq = u.irq;
    u = Uart{};
    u.gated = false;
    u.irq = standardIrqs[index];
    u.dll = 12;  // 9600 bit/s, as a BIOS leaves a port
    u.trigger = 1;
    u.thre = true;
    computeCharTime(u);
    u.modemLines = 0;
    refreshModemLines(index);
    u.modemDeltas = 0;
    timers::disarm(receiverTimer(index));
    if (irq != u.irq) updateLine(irq);
    updateLine(u.irq);
}

void resetAll() {
    for (int i = 0; i < uartCount; ++i) uarts[i].irq = standardIrqs[i];
    for (int i = 0; i < uartCount; ++i) reset(i);
}

uint8_t read(int index, uint8_t offset) {
    Uart& u = uarts[index];
    bool dlab = (u.lcr & lcrDlab) != 0;
    switch (offset) {
        case regData: {
            if (dlab) return u.dll;
            uint8_t value = popReceived(index);
            updateOutput(u);
            return value;
        }
        case regInterruptEnable: return dlab ? u.dlm : u.ier;
        case regInterruptId: {
            uint8_t value = interruptId(u);
            if (value == iirTransmit) {
                u.transmitInterrupt = false;
                updateOutput(u);
            }
            return u.fifoEnabled ? static_cast<uint8_t>(value | iirFifoBits) : value;
        }
        case regLineControl: return u.lcr;
        case regModemControl: return u.mcr;
        case regLineStatus: {
            bool loop = (u.mcr & mcrLoop) != 0;
            uint8_t status = line::transmitStatus(index);
            bool room = loop || (status & lsrThre) != 0;
            bool empty = room && (loop || (status & lsrTemt) != 0);
            uint8_t value = static_cast<uint8_t>((u.count > 0 ? lsrDataReady : 0) | u.lineErrors |
                                                 (room ? lsrThre : 0) | (empty ? lsrTemt : 0));
            if (u.lineErrors != 0) {
                u.lineErrors = 0;
                updateOutput(u);
            }
            if ((value & (lsrDataReady | lsrErrors | lsrFifoError)) == 0) machine::noteIdlePoll();
            return value;
        }
        case regModemStatus: {
            refreshModemLines(index);
            uint8_t value = static_cast<uint8_t>(u.modemLines | u.modemDeltas);
            if (u.modemDeltas != 0) {
                u.modemDeltas = 0;
                updateOutput(u);
            }
            if ((value & msrDeltas) == 0) machine::noteIdlePoll();
            return value;
        }
        default: return u.scr;
    }
}

void write(int index, uint8_t offset, uint8_t value) {
    Uart& u = uarts[index];
    bool dlab = (u.lcr & lcrDlab) != 0;
    switch (offset) {
        case regData:
            if (dlab) {
                u.dll = value;
                computeCharTime(u);
            } else {
                transmit(index, value);
                // Only the transmitter's interrupt and the loopback's receiver changed.
                if ((u.ier & ierTransmit) == 0 && (u.mcr & mcrLoop) == 0) return;
            }
            break;
        case regInterruptEnable:
            if (dlab) {
                u.dlm = value;
                computeCharTime(u);
            } else {
                bool wasOff = (u.ier & ierTransmit) == 0;
                u.ier = static_cast<uint8_t>(value & ierBits);
                if (wasOff && (u.ier & ierTransmit) != 0 && u.thre) u.transmitInterrupt = true;
            }
            break;
        case regInterruptId: writeFifoControl(index, value); break;
        case regLineControl:
            u.lcr = value;
            computeCharTime(u);
            if (!dlab || (value & lcrDlab) == 0)
                line::setLineSettings(index, static_cast<uint16_t>(u.dll | (u.dlm << 8)),
                                      static_cast<uint8_t>(value & ~lcrDlab));
            break;
        case regModemControl: {
            uint8_t mcr = static_cast<uint8_t>(value & mcrBits);
            if (line::takesModemOutputs[index]) line::setModemOutputs(index, mcr);
            // The driver sets DTR, RTS and OUT2 again before every byte it sends: the
            // same value changes nothing here, and the interrupt output stands as it was.
            if (mcr == u.mcr) return;
            bool out2Changed = ((mcr ^ u.mcr) & (mcrOut2 | mcrLoop)) != 0;
            u.mcr = mcr;
            refreshModemLines(index);
            armReceiver(index);
            updateOutput(u);
            if (out2Changed) machine::noteInterruptRouting();
            return;
        }
        case regScratch: u.scr = value; break;
        default: break;  // LSR and MSR writes are factory tests
    }
    updateOutput(u);
}

void setIrq(int index, uint8_t irq) {
    Uart& u = uarts[index];
    uint8_t old = u.irq;
    u.irq = irq == 0 ? standardIrqs[index] : static_cast<uint8_t>(irq & 0x0Fu);
    updateLine(old);
    updateLine(u.irq);
}

uint8_t standardIrq(int index) { return standardIrqs[index]; }

uint8_t raisedIrq(int index) {
    const Uart& u = uarts[index];
    return (u.mcr & (mcrOut2 | mcrLoop)) == mcrOut2 && line::isWired(index) ? u.irq : 0;
}

void overrideCarrier(int index, bool present) {
    uarts[index].carrierOverride = true;
    uarts[index].carrierValue = present;
    refreshModemLines(index);
    updateOutput(uarts[index]);
}

void overrideClearToSend(int index, bool clear) {
    uarts[index].ctsOverride = true;
    uarts[index].ctsValue = clear;
    refreshModemLines(index);
    updateOutput(uarts[index]);
}

void clearOverrides(int index) {
    uarts[index].carrierOverride = false;
    uarts[index].ctsOverride = false;
    refreshModemLines(index);
    updateOutput(uarts[index]);
}

void service(int index) {
    Uart& u = uarts[index];
    // Nothing on the wire and nothing in the FIFO: nothing can change here by itself.
    if (u.count == 0 && !line::isWired(index)) return;
    uint64_t now = timers::now();
    refreshModemLines(index);
    bool thre = (u.mcr & mcrLoop) != 0 || (line::transmitStatus(index) & lsrThre) != 0;
    if (thre && !u.thre) u.transmitInterrupt = true;
    u.thre = thre;
    runWire(index, now);
    checkTimeout(u, now);
    armReceiver(index);
    updateOutput(u);
}

void serviceAll() {
    for (int i = 0; i < uartCount; ++i) service(i);
}

void receiverDue(int index) {
    Uart& u = uarts[index];
    uint64_t now = timers::now();
    runWire(index, now);
    checkTimeout(u, now);
    armReceiver(index);
    updateOutput(u);
}

void settleModemLines() {
    for (int i = 0; i < uartCount; ++i) {
        refreshModemLines(i);
        uarts[i].modemDeltas = 0;
        updateOutput(uarts[i]);
    }
}

}  // namespace pc::uart
