#include "pc/interrupts.h"

#include "pc/clock.h"
#include "pc/clock_machine.h"
#include "pc/console.h"
#include "pc/console_machine.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/ports_machine.h"
#include "pc/vectors_machine.h"

namespace pc {

namespace {

Personality personality = Personality::plainDos;
uint8_t windowsEnhancedAl = 3;

uint32_t multiplexReleases = 0;  // int 2Fh 1680h
uint32_t desqviewPauses = 0;     // int 15h 1000h
uint32_t os2Idles = 0;           // HLT, 35h CAh

constexpr uint8_t lastDrive = 26;  // what select drive reports, as with LASTDRIVE=Z

void setAl(Registers& r, uint8_t al) { r.ax = static_cast<uint16_t>((r.ax & 0xFF00u) | al); }
void setAx(Registers& r, uint8_t ah, uint8_t al) { r.ax = static_cast<uint16_t>((ah << 8) | al); }
uint8_t dl(const Registers& r) { return static_cast<uint8_t>(r.dx & 0xFFu); }
uint8_t dh(const Registers& r) { return static_cast<uint8_t>(r.dx >> 8); }

void videoService(Registers& r) {
    switch (r.ah()) {
        case 0x01: machine::setConsoleCursorShape(r.cx); break;
        case 0x03:
            r.cx = cursorShape();
            r.dx = 0;
            break;
        default: break;
    }
}

void systemService(Registers& r) {
    // DESQview's stack switches and pause; the pause is its time-slice release.
    if (r.ax == 0x1000) ++desqviewPauses;
}

bool isOs2() {
    return personality == Personality::os2Version20 || personality == Personality::os2Version21 ||
           personality == Personality::os2Version23;
}

void dosService(Registers& r) {
    switch (r.ah()) {
        case 0x0E:
            if (machine::driveService.select != nullptr) machine::driveService.select(dl(r));
            setAl(r, lastDrive);
            break;
        case 0x19:
            if (machine::driveService.current != nullptr) setAl(r, machine::driveService.current());
            break;
        case 0x2B: {
            // Set date. The host's date is never changed; an impossible date is refused,
            // except that DESQview takes its probe (CX 4445h, DX 5351h) as a question.
            bool probe = r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351;
            bool valid = r.cx >= 1980 && r.cx <= 2099 && dh(r) >= 1 && dh(r) <= 12 && dl(r) >= 1 && dl(r) <= 31;
            if (probe && personality == Personality::desqview)
                setAl(r, 0x00);
            else
                setAl(r, valid ? 0x00 : 0xFF);
            break;
        }
        case 0x2C: {
            TimeOfDay now = getTime();
            r.cx = static_cast<uint16_t>((now.hour << 8) | now.minute);
            r.dx = static_cast<uint16_t>((now.second << 8) | now.hundredths);
            break;
        }
        case 0x30: {
            // OS/2's DOS boxes give 20 as the major version (AL) and the OS/2 minor
            // version in AH; everywhere else the machine is DOS 5.00.
            uint8_t minor = 0;
            if (personality == Personality::os2Version21) minor = 10;
            if (personality == Personality::os2Version23) minor = 30;
            if (isOs2())
                setAx(r, minor, 20);
            else
                setAx(r, 0, 5);
            r.bx = 0;
            r.cx = 0;
            break;
        }
        default: break;
    }
}

void multiplexService(Registers& r) {
    switch (r.ax) {
        case 0x1600: setAl(r, personality == Personality::windowsEnhanced ? windowsEnhancedAl : 0x00); break;
        case 0x1680:
            ++multiplexReleases;
            setAl(r, 0x00);
            break;
        default: break;
    }
}

}  // namespace

void intr(uint8_t number, Registers& registers) {
    machine::boundary();
    switch (number) {
        case 0x10: videoService(registers); break;
        case 0x15: systemService(registers); break;
        case 0x21: dosService(registers); break;
        case 0x2F: multiplexService(registers); break;
        default: break;
    }
}

InterruptHandler getInterruptVector(uint8_t number) {
    machine::boundary();
    return machine::vectorAt(number);
}

void setInterruptVector(uint8_t number, InterruptHandler handler) {
    machine::boundary();
    machine::placeVector(number, handler);
    machine::noteInterruptRouting();
}

void os2IdleCall() {
    machine::boundary();
    ++os2Idles;
    // The HLT sleeps until the next interrupt; the timer's comes with the next tick.
    enableInterrupts();
    machine::wakeAtNextTick();
    machine::idleWait();
    machine::boundary();
}

void answerAs(Personality answer, uint8_t windowsAl) {
    personality = answer;
    windowsEnhancedAl = windowsAl;
}

uint32_t releaseCalls(uint16_t function) {
    switch (function) {
        case 0x1680: return multiplexReleases;
        case 0x1000: return desqviewPauses;
        case 0xCA35: return os2Idles;
        default: return 0;
    }
}

void resetReleaseCalls() {
    multiplexReleases = 0;
    desqviewPauses = 0;
    os2Idles = 0;
}

}  // namespace pc
