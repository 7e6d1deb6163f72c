#pragma once
// The telnet layer of a socket line: the caller's telnet client sees a binary,
// server-echoed, go-ahead-free session; the UART sees only the caller's data bytes.
#include <cstdint>

namespace pc::telnet {

inline constexpr uint8_t iac = 255;
inline constexpr uint8_t dont = 254;
inline constexpr uint8_t doOption = 253;
inline constexpr uint8_t wont = 252;
inline constexpr uint8_t will = 251;
inline constexpr uint8_t sb = 250;
inline constexpr uint8_t areYouThere = 246;
inline constexpr uint8_t se = 240;
inline constexpr uint8_t optionBinary = 0;
inline constexpr uint8_t optionEcho = 1;
inline constexpr uint8_t optionSuppressGoAhead = 3;

// Where the input filter stands.
enum class State : uint8_t {
    data,      // caller's data bytes
    afterIac,  // IAC seen: a command byte comes
    verb,      // WILL, WONT, DO or DONT seen: its option byte comes
    sub,       // inside a subnegotiation
    subIac,    // IAC inside a subnegotiation: SE ends it
};

// One direction-pair's negotiation and input-filter state.
struct Session {
    State state;
    uint8_t verb;         // WILL/WONT/DO/DONT awaiting its option byte
    bool afterCr;         // the last data byte was CR: a following NUL or LF is dropped
    uint8_t ours[256];    // options on our side (we WILL): no, yes, or offered
    uint8_t theirs[256];  // options on the caller's side (they WILL): no, yes, or asked
};

// The longest reply one input byte can cause: a refusal (3 bytes), or the visible
// answer to "are you there".
inline constexpr uint16_t maxReplyPerByte = 5;
inline constexpr uint16_t openingLength = 12;

// Fresh session; writes the opening offers (WILL BINARY, DO BINARY, WILL ECHO,
// WILL SGA) into opening, openingLength bytes.
void start(Session& session, uint8_t* opening);

// Filters count bytes from the caller. Data bytes go to data (at most count),
// negotiation answers to reply (at most count * maxReplyPerByte). Returns the data
// count; replyCount receives the reply length.
uint16_t receive(Session& session, const uint8_t* in, uint16_t count, uint8_t* data, uint8_t* reply,
                 uint16_t& replyCount);

}  // namespace pc::telnet
