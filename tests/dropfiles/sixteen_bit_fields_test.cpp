// Numbers of the text drop files that go into 16-bit fields: read as 32 bits, then held
// at -32768 and 32767 rather than cut to their low 16 bits.
#include <gtest/gtest.h>

#include <string>

#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/reader_outcome.h"
#include "support/machine.h"
#include "support/scratch.h"

using namespace door;

using namespace readers;

namespace {

// Checks that out-of-range numbers in text drop files are clamped in each 16-bit DoorState field
// listed here. A table row names a file, its reader, the line to fill and the field that line
// feeds; the test crosses every row with every value. Results come back through the global
// doorState, so it is reset before each run, and each pair gets its own scratch directory.
struct FieldLine {
    const char* file;
    void (*reader)();
    int lineCount;
    // Counted from 1, and no greater than lineCount, or the number would not be in the file.
    int line;
    // A member pointer lets one loop check different fields of doorState.
    int16_t DoorState::*field;
    int32_t perUnit;  // CHAIN.TXT gives its time limit in seconds
};

const FieldLine fieldLines[] = {
    {"door.sys", readDoorSys, 52, 4, &DoorState::nodeNumber, 1},
    {"door.sys", readDoorSys, 52, 15, &DoorState::securityLevel, 1},
    {"door.sys", readDoorSys, 52, 19, &DoorState::timeLimit, 1},
    {"dorinfo1.def", readDorinfoDef, 13, 11, &DoorState::securityLevel, 1},
    {"dorinfo1.def", readDorinfoDef, 13, 12, &DoorState::timeLimit, 1},
    {"callinfo.bbs", readCallinfoBbs, 40, 4, &DoorState::securityLevel, 1},
    {"callinfo.bbs", readCallinfoBbs, 40, 5, &DoorState::timeLimit, 1},
    {"callinfo.bbs", readCallinfoBbs, 40, 35, &DoorState::nodeNumber, 1},
    {"sfdoors.dat", readSfdoorsDat, 30, 6, &DoorState::commPort, 1},
    {"sfdoors.dat", readSfdoorsDat, 30, 7, &DoorState::timeLimit, 1},
    {"sfdoors.dat", readSfdoorsDat, 30, 11, &DoorState::securityLevel, 1},
    {"sfdoors.dat", readSfdoorsDat, 30, 24, &DoorState::nodeNumber, 1},
    {"CHAIN.TXT", readChainTxt, 30, 11, &DoorState::securityLevel, 1},
    {"CHAIN.TXT", readChainTxt, 30, 16, &DoorState::timeLimit, 60},
    {"CHAIN.TXT", readChainTxt, 30, 21, &DoorState::commPort, 1},
    {"tribbs.sys", readTribbsSys, 20, 4, &DoorState::securityLevel, 1},
    {"tribbs.sys", readTribbsSys, 20, 7, &DoorState::timeLimit, 1},
    {"tribbs.sys", readTribbsSys, 20, 11, &DoorState::nodeNumber, 1},
    {"tribbs.sys", readTribbsSys, 20, 12, &DoorState::commPort, 1},
    {"door32.sys", readDoor32Sys, 11, 8, &DoorState::securityLevel, 1},
    {"door32.sys", readDoor32Sys, 11, 9, &DoorState::timeLimit, 1},
    {"door32.sys", readDoor32Sys, 11, 11, &DoorState::nodeNumber, 1},
};

TEST(SixteenBitFields, HoldAtTheirBoundsInsteadOfWrapping) {
    const struct {
        int64_t value;
        // The expected field value in the field's own unit, so minutes for a time limit given in
        // seconds.
        int16_t kept;
    } values[] = {
        {32767, 32767},          {32768, 32767},   {65536, 32767},   {65537, 32767},    {100000, 32767},
        {-32768, -32768},        {-32769, -32768}, {-65535, -32768}, {-100000, -32768}, {2147483647, 32767},
        {-2147483648LL, -32768}, {1, 1},           {-1, -1},
    };
    for (const FieldLine& f : fieldLines) {
        for (const auto& v : values) {
            // Worked out in 64 bits because 2147483647 * 60 overflows 32. For CHAIN.TXT, 32768 is
            // written as 1966080 seconds, which is 32768 minutes again and is held at 32767.
            const int64_t written = v.value * f.perUnit;
            // Skips only the two 32-bit extremes on the seconds row; 100000 * 60 = 6000000 still
            // fits.
            if (written > INT32_MAX || written < INT32_MIN) continue;
            SCOPED_TRACE(std::string(f.file) + " line " + std::to_string(f.line) + ": " + std::to_string(written));
            support::Scratch d;
            resetDoorState(d);
            d.write(f.file, dropLines(f.lineCount, {{f.line, std::to_string(written)}}));
            // A reader that did not complete makes the field meaningless, so the test stops here
            // instead of comparing it.
            ASSERT_TRUE(readCompletely(runReader(f.reader, support::Run().withCom1("none"))));
            EXPECT_EQ(doorState.*f.field, v.kept);
        }
    }
}

}  // namespace
