/*
 * Moves a serial line's bytes through a ring for receiving and a flat batch for transmitting. The
 * functions do not check for room or for an empty buffer; the caller does that first.
 */
#include "host/line_buffer.h"

#include <cstring>

namespace pc::line {

void putReceived(ReceiveBuffer& b, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        // With head 4090 and count 10 the byte goes to index 4.
        b.bytes[(b.head + b.count) % receiveCapacity] = bytes[i];
        ++b.count;
    }
}

uint8_t takeReceived(ReceiveBuffer& b) {
    uint8_t value = b.bytes[b.head];
    b.head = static_cast<uint16_t>((b.head + 1) % receiveCapacity);
    --b.count;
    return value;
}

void append(TransmitBuffer& b, const uint8_t* bytes, uint16_t count) {
    std::memcpy(b.bytes + b.count, bytes, count);
    b.count = static_cast<uint16_t>(b.count + count);
}

void consume(TransmitBuffer& b, uint16_t count) {
    if (count == 0) return;
    // The remaining bytes overlap their new place, hence memmove.
    std::memmove(b.bytes, b.bytes + count, static_cast<size_t>(b.count - count));
    b.count = static_cast<uint16_t>(b.count - count);
}

}  // namespace pc::line
