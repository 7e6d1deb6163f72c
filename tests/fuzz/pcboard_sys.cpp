// PCBOARD.SYS and its user file (USERS, or USERS.SYS) under any bytes: the reader takes
// both records or ends with its failure report and exit code 1, and a failure changes
// no field of the door state.
#include <string>

#include "dropfiles/drop_file.h"
#include "harness.h"
#include "reader_run.h"

using namespace door;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Which files there are (bit 0 PCBOARD.SYS, bit 1 USERS, bit 2 USERS.SYS), the drop
    // record (a piece), then the user file.
    fuzz::Input in(data, size);
    const uint8_t files = in.byte();
    const std::string drop = in.piece();
    const std::string users = in.rest();
    fuzz::removeFile("PCBOARD.SYS");
    fuzz::removeFile("USERS");
    fuzz::removeFile("USERS.SYS");
    if ((files & 1) != 0) fuzz::writeFile("PCBOARD.SYS", drop);
    if ((files & 2) != 0) fuzz::writeFile("USERS", users);
    if ((files & 4) != 0) fuzz::writeFile("USERS.SYS", (files & 2) != 0 ? std::string(800, 'x') : users);

    const fuzz::ReaderRun run = fuzz::runReader(readPcboardSys);
    if (!run.returned) {
        fuzz::freshDoor();
        doorState.dropPath = fuzz::scratchDosPath();
        fuzz::ReaderRun untouched;
        untouched.state = doorState;
        untouched.exitCode = run.exitCode;
        untouched.returned = false;
        untouched.screen = run.screen;
        fuzz::check(fuzz::sameRun(run, untouched), "a failed read changed the door state");
    }
    return 0;
}
