#pragma once
// Door code that draws, tested outside a program: each test starts on the door's
// fresh screen (support::freshDoor), a local caller with ANSI.
#include <gtest/gtest.h>

#include <string>

#include "base/door_state.h"
#include "pc/console.h"
#include "support/door.h"
#include "support/screen.h"
#include "terminal/ansi_emulator.h"

namespace support {

class DoorScreen : public ::testing::Test {
protected:
    void SetUp() override { freshDoor(); }
    void emulate(const char* s) { door::emulateText(makeText(s)); }
    void putText(int column, int row, const char* s) {
        pc::gotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
        pc::writeCString(s);
    }
    void expectCursor(int column, int row) {
        EXPECT_EQ(pc::whereX(), column);
        EXPECT_EQ(pc::whereY(), row);
    }
};

}  // namespace support
