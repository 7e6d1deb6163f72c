#pragma once
// Inside the virtual PC: a scripted caller as a wire end, for tests. The script is rows
// of wait-for and reply: a row waits until the door has sent its text (after the row
// before it matched; an empty text matches at once), then after its delay the reply
// is the caller's input, and a row may hang up once its reply is read. Everything the
// door sends is kept for the test to take. Time is the machine's clock, so on virtual
// time a delay of seconds passes as the program waits, in order and without threads.
#include <cstdint>

namespace pc::script {

inline constexpr int slotCount = 4;
inline constexpr uint16_t rowCapacity = 32;
inline constexpr uint16_t waitForCapacity = 64;
inline constexpr uint16_t replyCapacity = 16384;  // all replies not yet read
inline constexpr uint32_t heardCapacity = 32768;  // sent by the door, not yet taken

void reset(int slot);
// False when the row does not fit (too many rows, text or replies too long).
bool addRow(int slot, const uint8_t* waitFor, uint16_t waitForLength, const uint8_t* reply, uint16_t replyLength,
            uint32_t afterMilliseconds, bool hangUp);
// A caller that stops reading: the door's output waits in the line while it holds.
void hold(int slot, bool holding);
void hangUpNow(int slot);

// The wire end's side. read: reply bytes due now (-1: hung up and all read). write:
// how many bytes of the door's output it took (-1: hung up).
int32_t read(int slot, uint8_t* buffer, uint16_t room);
int32_t write(int slot, const uint8_t* bytes, uint16_t count);
// When the script next has something for the line: the machine's clock, or never.
uint64_t nextEvent(int slot);

uint32_t takeHeard(int slot, uint8_t* out, uint32_t capacity);
uint16_t rowsLeft(int slot);  // rows whose reply is not read yet

}  // namespace pc::script
