#pragma once
// Inside the virtual PC: a scripted caller as a wire end, for tests. The script is rows
// of wait-for and reply: a row waits until the door has sent its text (after the row
// before it matched; an empty text matches at once), then after its delay the reply
// is the caller's input, and a row may hang up once its reply is read. Everything the
// door sends is kept for the test to take. Time is the machine's clock, so on virtual
// time a delay of seconds passes as the program waits, in order and without threads.
// A row may give its wait a limit: once it has waited that long for its text (from the
// row before it typing), the caller hangs up and the script keeps that it timed out. A
// row's reply may be the sysop's keys on the PC's keyboard instead of the caller's.
#include <cstdint>

namespace pc::script {

inline constexpr int slotCount = 4;
inline constexpr uint16_t rowCapacity = 32;
inline constexpr uint16_t waitForCapacity = 64;
inline constexpr uint16_t replyCapacity = 16384;  // all replies not yet read
inline constexpr uint32_t heardCapacity = 32768;  // sent by the door, not yet taken

void reset(int slot);
// False when the row does not fit (too many rows, text or replies too long).
// limitMilliseconds 0: the row waits as long as it takes.
bool addRow(int slot, const uint8_t* waitFor, uint16_t waitForLength, const uint8_t* reply, uint16_t replyLength,
            uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds = 0, bool keyboard = false);
// A caller that stops reading: the door's output waits in the line while it holds.
void hold(int slot, bool holding);
void hangUpNow(int slot);

// The wire end's side. read: reply bytes due now (-1: hung up and all read). write:
// how many bytes of the door's output it took (-1: hung up).
int32_t read(int slot, uint8_t* buffer, uint16_t room);
int32_t write(int slot, const uint8_t* bytes, uint16_t count);
// When the script next has something for the line: the machine's clock, or never.
uint64_t nextEvent(int slot);

// The keyboard's side: the sysop's keys of rows now due (0 then a scan code: extended).
uint16_t takeKeys(int slot, uint8_t* out, uint16_t room);

uint32_t takeHeard(int slot, uint8_t* out, uint32_t capacity);
uint16_t rowsLeft(int slot);  // rows whose reply is not read yet
// The row (from 0, in the order added since the reset) whose wait ran out; -1: none.
int32_t timedOutRow(int slot);

}  // namespace pc::script
