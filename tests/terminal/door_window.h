#pragma once
// The door's local screen as the terminal tests need it: the 23-row door window,
// cleared in light grey, the emulator idle, a local caller with ANSI.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "door/door_state.h"
#include "platform/console.h"
#include "terminal/ansi_emulator.h"

inline uint8_t* colorScreen() { return pc::videoMemory(pc::colorSegment); }
inline uint8_t cellChar(int x, int y) { return colorScreen()[(y - 1) * 160 + (x - 1) * 2]; }
inline uint8_t cellAttr(int x, int y) { return colorScreen()[(y - 1) * 160 + (x - 1) * 2 + 1]; }

inline void putText(int x, int y, const char* s) {
    pc::gotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    pc::writeCString(s);
}

// Columns first..first+count-1 of a row, as a C string for readable failures.
inline std::string rowText(int y, int first, int count) {
    std::string s;
    for (int x = first; x < first + count; ++x) s += static_cast<char>(cellChar(x, y));
    return s;
}

class DoorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        doorState = DoorState{};
        pc::setWindow(1, 1, 80, 23);
        pc::currentAttr = 0x07;
        pc::clearWindow();
        resetEmulator();
    }
    void emulate(const char* s) { emulateText(makeText(s)); }
    void expectCursor(int x, int y) {
        EXPECT_EQ(pc::whereX(), x);
        EXPECT_EQ(pc::whereY(), y);
    }
};
