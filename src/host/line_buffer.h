#pragma once
// Inside the virtual PC: the buffers every serial line has between its wire end and
// its UART, whatever the kind of end. Received bytes wait for the UART; while the
// receive side is full the host is not read, so a fast caller is held back by its own
// socket or pty. Written bytes collect in a transmit batch for the host; while it is
// full the UART's THRE stays clear, so a slow caller holds the door back.
#include <cstdint>

namespace pc::line {

inline constexpr uint16_t receiveCapacity = 4096;
inline constexpr uint16_t transmitCapacity = 4096;
// Room past the batch for the telnet filter's answers, so negotiation never waits on THRE.
inline constexpr uint16_t replyReserve = 256;

struct ReceiveBuffer {
    uint8_t bytes[receiveCapacity];
    uint16_t head = 0, count = 0;
};

struct TransmitBuffer {
    uint8_t bytes[transmitCapacity + replyReserve];
    uint16_t count = 0;
    bool blocked = false;  // the host took less than offered: the rest waits for it
    uint64_t since = 0;    // when the oldest byte not yet offered came
};

inline uint16_t receiveRoom(const ReceiveBuffer& b) { return static_cast<uint16_t>(receiveCapacity - b.count); }
void putReceived(ReceiveBuffer& b, const uint8_t* bytes, uint16_t count);  // at most receiveRoom
uint8_t takeReceived(ReceiveBuffer& b);                                    // count > 0

// Room for the UART's bytes (the batch) and for the filter's answers (the reserve too).
inline uint16_t dataRoom(const TransmitBuffer& b) {
    return b.count < transmitCapacity ? static_cast<uint16_t>(transmitCapacity - b.count) : 0;
}
inline uint16_t replyRoom(const TransmitBuffer& b) {
    return static_cast<uint16_t>(transmitCapacity + replyReserve - b.count);
}
void append(TransmitBuffer& b, const uint8_t* bytes, uint16_t count);  // at most replyRoom
void consume(TransmitBuffer& b, uint16_t count);                       // the host took them

}  // namespace pc::line
