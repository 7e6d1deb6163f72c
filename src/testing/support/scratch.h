#pragma once
// A scratch directory for one test, removed with everything in it (the test kit's),
// and the DOS path a drop file names it by.
#include "langdoor/testing/scratch.h"
#include "pc/text.h"

namespace support {

class Scratch : public langdoor::testing::Scratch {
public:
    // The directory as a DOS path with its trailing backslash, as a drop-file path is.
    Text dosPath() const;
};

}  // namespace support
