#include "pc/pic.h"

namespace pc::pic {

namespace {

struct Controller {
    uint8_t imr, irr, isr;
    uint8_t lines;       // device outputs as they stand now
    uint8_t vectorBase;  // from ICW2
    uint8_t initStep;    // 0: running; 2..4: the next data-port write is ICW2..ICW4
    bool needIcw4;
    bool single;
    bool autoEoi;  // ICW4 bit 1: a request taken is never in service
    bool readIsr;  // OCW3: the command port reads ISR instead of IRR
};

Controller master;
Controller slave;
constexpr uint8_t cascadeLine = 2;
// As a BIOS leaves the master: timer, keyboard, cascade and floppy open; the COM and
// printer lines (IRQ 3, 4, 5, 7) masked until a driver unmasks its own. On the slave
// only IRQ 9 is open: the BIOS hands it to IRQ 2's vector, so a driver for the bus's
// IRQ 2 unmasks line 2 as it did on the XT.
constexpr uint8_t masterMaskAtStart = 0xB8;
constexpr uint8_t slaveMaskAtStart = 0xFD;

Controller& controllerFor(uint16_t port) { return (port & 0x80u) != 0 ? slave : master; }

uint8_t bit(uint8_t n) { return static_cast<uint8_t>(1u << n); }

// The highest-priority in-service level of c, or 8 when none.
uint8_t highestInService(const Controller& c) {
    for (uint8_t i = 0; i < 8; ++i)
        if ((c.isr & bit(i)) != 0) return i;
    return 8;
}

// The level the slave would request now (unmasked, above everything in service), or 8.
uint8_t slaveRequest() {
    for (uint8_t i = 0; i < 8; ++i) {
        if ((slave.isr & bit(i)) != 0) return 8;
        if ((slave.irr & ~slave.imr & bit(i)) != 0) return i;
    }
    return 8;
}

uint8_t masterRequest(uint8_t& slaveLevel) {
    slaveLevel = 8;
    for (uint8_t i = 0; i < 8; ++i) {
        if ((master.isr & bit(i)) != 0) return 8;
        if ((master.imr & bit(i)) != 0) continue;
        if (i == cascadeLine) {
            slaveLevel = slaveRequest();
            if (slaveLevel < 8) return i;
        } else if ((master.irr & bit(i)) != 0) {
            return i;
        }
    }
    return 8;
}

void nonSpecificEoi(Controller& c) {
    uint8_t level = highestInService(c);
    if (level < 8) c.isr = static_cast<uint8_t>(c.isr & ~bit(level));
}

void writeCommand(Controller& c, uint8_t value) {
    if ((value & 0x10u) != 0) {  // ICW1
        c.needIcw4 = (value & 0x01u) != 0;
        c.single = (value & 0x02u) != 0;
        c.autoEoi = false;  // without ICW4 its bits are 0
        c.imr = 0;
        c.irr = 0;
        c.isr = 0;
        c.readIsr = false;
        c.initStep = 2;
        return;
    }
    if ((value & 0x08u) != 0) {  // OCW3
        if ((value & 0x02u) != 0) c.readIsr = (value & 0x01u) != 0;
        return;
    }
    // OCW2: EOI forms; the rotating ones are served as their plain counterparts.
    switch (value & 0xE0u) {
        case 0x20:
        case 0xA0: nonSpecificEoi(c); break;
        case 0x60:
        case 0xE0: c.isr = static_cast<uint8_t>(c.isr & ~bit(value & 0x07u)); break;
        default: break;
    }
}

void writeData(Controller& c, uint8_t value) {
    switch (c.initStep) {
        case 2:
            c.vectorBase = static_cast<uint8_t>(value & 0xF8u);
            c.initStep = c.single ? (c.needIcw4 ? 4 : 0) : 3;
            return;
        case 3: c.initStep = c.needIcw4 ? 4 : 0; return;
        case 4:
            c.autoEoi = (value & 0x02u) != 0;
            c.initStep = 0;
            return;
        default: c.imr = value; return;
    }
}

void recomputeRequest() {
    uint8_t slaveLevel;
    requestWaiting = (master.irr | slave.irr) != 0 && masterRequest(slaveLevel) < 8;
}

}  // namespace

void reset() {
    master = Controller{masterMaskAtStart, 0, 0, 0, 0x08, 0, true, false, false, false};
    slave = Controller{slaveMaskAtStart, 0, 0, 0, 0x70, 0, true, false, false, false};
    recomputeRequest();
}

uint8_t read(uint16_t port) {
    Controller& c = controllerFor(port);
    if ((port & 1u) != 0) return c.imr;
    return c.readIsr ? c.isr : c.irr;
}

void write(uint16_t port, uint8_t value) {
    Controller& c = controllerFor(port);
    if ((port & 1u) != 0)
        writeData(c, value);
    else
        writeCommand(c, value);
    recomputeRequest();
}

void setLine(uint8_t irq, bool level) {
    Controller& c = irq >= 8 ? slave : master;
    uint8_t b = bit(static_cast<uint8_t>(irq & 7u));
    bool was = (c.lines & b) != 0;
    if (level) {
        c.lines = static_cast<uint8_t>(c.lines | b);
        if (!was) c.irr = static_cast<uint8_t>(c.irr | b);
    } else {
        c.lines = static_cast<uint8_t>(c.lines & ~b);
        c.irr = static_cast<uint8_t>(c.irr & ~b);
    }
    recomputeRequest();
}

bool acknowledge(uint8_t& irq, uint8_t& vector) {
    uint8_t slaveLevel;
    uint8_t level = masterRequest(slaveLevel);
    if (level >= 8) return false;
    // With automatic EOI the in-service bit falls again as the CPU takes the vector.
    if (!master.autoEoi) master.isr = static_cast<uint8_t>(master.isr | bit(level));
    if (level == cascadeLine) {
        if (!slave.autoEoi) slave.isr = static_cast<uint8_t>(slave.isr | bit(slaveLevel));
        slave.irr = static_cast<uint8_t>(slave.irr & ~bit(slaveLevel));
        irq = static_cast<uint8_t>(8 + slaveLevel);
        vector = static_cast<uint8_t>(slave.vectorBase + slaveLevel);
    } else {
        master.irr = static_cast<uint8_t>(master.irr & ~bit(level));
        irq = level;
        vector = static_cast<uint8_t>(master.vectorBase + level);
    }
    recomputeRequest();
    return true;
}

void biosEndOfInterrupt(uint8_t irq) {
    if (irq >= 8) nonSpecificEoi(slave);
    nonSpecificEoi(master);
    recomputeRequest();
}

bool lineMasked(uint8_t irq) {
    if (irq < 8) return (master.imr & bit(irq)) != 0;
    return (master.imr & bit(cascadeLine)) != 0 || (slave.imr & bit(static_cast<uint8_t>(irq - 8))) != 0;
}

bool requestLatched(uint8_t irq) {
    const Controller& c = irq >= 8 ? slave : master;
    return !lineMasked(irq) && (c.irr & bit(static_cast<uint8_t>(irq & 7u))) != 0;
}

}  // namespace pc::pic
