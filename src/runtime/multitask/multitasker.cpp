#include "multitask/multitasker.h"

#include "multitask/multitasker_internal.h"

#include "pc/interrupts.h"

namespace door {

namespace {

MultitaskerKind detectedKind = 0;

using Detector = bool (*)();
using Releaser = void (*)();

pc::Registers call(uint8_t interrupt, uint16_t ax) {
    pc::Registers registers;
    registers.ax = ax;
    pc::intr(interrupt, registers);
    return registers;
}

bool noneDetected() { return false; }

// The DOS set-date call with an impossible date: DOS refuses with AL = FFh,
// DESQview takes it as its sign.
bool desqviewDetected() {
    pc::Registers registers;
    registers.ax = 0x2B01;
    registers.cx = 0x4445;
    registers.dx = 0x5351;
    pc::intr(0x21, registers);
    return registers.al() != 0xFF;
}

bool windowsEnhancedDetected() {
    uint8_t al = call(0x2F, 0x1600).al();
    return al >= 3 && al != 0x80 && al != 0xFF;
}

// OS/2's DOS boxes report the OS/2 version times ten as the DOS version.
bool os2Version20Detected() {
    pc::Registers version = call(0x21, 0x3000);
    return version.al() >= 20 && version.ah() < 10;
}

bool os2Version21Detected() {
    pc::Registers version = call(0x21, 0x3000);
    return version.al() >= 20 && version.ah() >= 10;
}

void releaseNothing() {}

void releaseDesqview() {
    call(0x15, 0x101A);  // to DESQview's stack
    call(0x15, 0x1000);  // pause
    call(0x15, 0x1025);  // back to ours
}

void releaseMultiplex() { call(0x2F, 0x1680); }

void releaseOs2Idle() { pc::os2IdleCall(); }

constexpr Detector detectors[5] = {noneDetected, desqviewDetected, windowsEnhancedDetected, os2Version20Detected,
                                   os2Version21Detected};
constexpr Releaser releasers[5] = {releaseNothing, releaseDesqview, releaseMultiplex, releaseMultiplex, releaseOs2Idle};

}  // namespace

MultitaskerKind detectMultitasker() {
    for (MultitaskerKind kind = 1; kind <= 4; ++kind) {
        if (detectors[kind]()) {
            detectedKind = kind;
            return kind;
        }
    }
    return 0;
}

void releaseTimeSlice() { releasers[detectedKind](); }

void forgetMultitasker() { detectedKind = 0; }

}  // namespace door
