#pragma once
// A drop-file reader run as the whole program, and what it left: for comparing two
// runs (the same drop file with its line ends written another way, say).
#include <string>

#include "base/door_state.h"

namespace fuzz {

struct ReaderRun {
    int exitCode = -1;
    bool returned = false;  // the reader came back to its caller
    std::string screen;     // all 4000 bytes of the local screen at the end
    door::DoorState state;  // doorState as the reader left it
    int32_t statedSpeed = 0;
};

// The reader from power-on door state with the scratch directory as the drop path.
// Its two endings are checked: back in its caller with nothing on the screen, or a
// failure report (two bells, "\xFE " first) and exit code 0.
ReaderRun runReader(void (*reader)());

bool sameRun(const ReaderRun& a, const ReaderRun& b);

// Every line end (CR LF, a lone CR, a lone LF) written as LF: a file that reads the same.
std::string withLfLineEnds(const std::string& bytes);

}  // namespace fuzz
