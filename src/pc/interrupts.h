#pragma once
// Software interrupts the door calls (int 10h, 15h, 21h, 2Fh) and the OS/2 virtual
// machine idle call, and the interrupt vector table as a program sets and gets it.
#include <cstdint>

#include "pc/vectors.h"

namespace pc {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFFu); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFFu); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
};

// int 10h: 01h set cursor shape (CX; 2000h hides), 03h read cursor (CX shape, DX position).
// int 15h: 101Ah, 1000h, 1025h (DESQview stack switch and pause).
// int 21h: 19h, 0Eh, 2Bh (2B01h is the DESQview probe), 2Ch, 30h.
// int 2Fh: 1600h enhanced-mode check, 1680h release time slice.
void intr(uint8_t number, Registers& registers);

InterruptHandler getInterruptVector(uint8_t number);                // int 21h function 35h
void setInterruptVector(uint8_t number, InterruptHandler handler);  // int 21h function 25h

// DX = 0, AX = 1, interrupts on, HLT followed by the bytes 35h CAh.
void os2IdleCall();

// Test control: the machine answers as plain DOS unless told otherwise.
enum class Personality : uint8_t { plainDos, desqview, windowsEnhanced, os2Version20, os2Version21, os2Version23 };
void answerAs(Personality answer, uint8_t windowsAl = 3);
uint32_t releaseCalls(uint16_t function);  // 0x1680, 0x1000 (DESQview pause), 0xCA35 (OS/2 idle)
void resetReleaseCalls();

namespace machine {
// The current drive as int 21h functions 0Eh and 19h see it, kept by the DOS file
// services, which fill both at static initialisation.
struct DriveService {
    void (*select)(uint8_t drive);  // 0 = A:
    uint8_t (*current)();
};
inline DriveService driveService{};
}  // namespace machine

}  // namespace pc
