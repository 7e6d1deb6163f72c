/*
 * Adds the trailing backslash and converts through textFrom, with its length limit.
 */
#include "support/scratch.h"

#include "support/text.h"

namespace support {

Text Scratch::dosPath() const { return textFrom(directory() + "\\"); }

}  // namespace support
