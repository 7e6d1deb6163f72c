// The run reset: what one run leaves in the shared state is gone before the next.
#include <gtest/gtest.h>

#include "startup/configuration.h"
#include "startup/door_run.h"
#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "pc/text.h"
#include "support/text.h"

using namespace door;

namespace {

// Puts values unlike the defaults into the shared doorState, as a finished run could leave them,
// then calls resetDoorRun and checks that each of them is gone.
TEST(DoorRun, ResetLeavesNothingOfTheLastRun) {
    assignText(doorState.userName, "Ann Example");
    doorState.baudRate = 38400;
    doorState.nodeNumber = 7;
    doorState.inChat = true;
    doorState.localLogon = true;
    assignText(doorState.bbsType, "DOOR32");
    assignText(doorState.namedDropFile, "/bbs/node7/door32.sys");
    doorState.statedSpeed = 115200;

    resetDoorRun();

    EXPECT_EQ(support::stringFrom(doorState.userName), "");
    EXPECT_EQ(doorState.baudRate, 0);
    // The node number goes back to 1, not to 0 as the speeds do.
    EXPECT_EQ(doorState.nodeNumber, 1);
    EXPECT_FALSE(doorState.inChat);
    // The lines above do not change the segment, so this pins only its value after a reset.
    EXPECT_EQ(doorState.videoSegment, 0xB800);
    EXPECT_FALSE(doorState.localLogon);
    EXPECT_EQ(support::stringFrom(doorState.bbsType), "");
    EXPECT_EQ(support::stringFrom(doorState.namedDropFile), "");
    EXPECT_EQ(doorState.statedSpeed, 0);
}

}  // namespace
