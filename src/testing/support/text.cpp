/*
 * Both directions copy by length and not up to a terminator, so zero bytes inside a text survive.
 */
#include "support/text.h"

namespace support {

std::string stringFrom(const Text& text) { return std::string(reinterpret_cast<const char*>(text.bytes), text.length); }

Text textFrom(const std::string& bytes) {
    uint16_t count = bytes.size() > textCapacity ? textCapacity : static_cast<uint16_t>(bytes.size());
    return makeText(reinterpret_cast<const uint8_t*>(bytes.data()), count);
}

}  // namespace support
