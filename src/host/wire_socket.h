#pragma once
// Inside the virtual PC: stream sockets as wire ends. A connection to a listening BBS
// (tcp:), a listening socket that waits for one caller (listen:), and an inherited
// connected socket (fd:N).
#include <cstddef>
#include <cstdint>

#include "host/timers.h"
#include "host/wire_end.h"

namespace pc::wire {

// A caller a listening socket cannot take for want of descriptors or memory is tried
// again this often, so many times, while a descriptor may yet be freed.
inline constexpr uint64_t acceptRetryInterval = 100 * timers::millisecond;
inline constexpr uint8_t acceptTries = 10;

bool connectTcp(End& end, const char* host, uint16_t port, char* error, size_t errorSize);
// Ready at once; the end is a listener until acceptCaller takes its caller.
bool openListener(End& end, const char* host, uint16_t port, char* error, size_t errorSize);
// The caller has come: the end becomes the connected stream. False while nobody came,
// or when the caller could not be taken for want of descriptors or memory: then the
// host's error is in failure (0 otherwise), and the caller still waits to be taken.
bool acceptCaller(End& end, int& failure);
void attachSocket(End& end, int fd);

}  // namespace pc::wire
