#pragma once
// Inside the virtual PC: a caller on descriptors the door inherited. Standard input
// and output (stdio), or one descriptor (fd:N) that is a tty or a pipe. The line reads
// and writes them through descriptions of its own and gives their modes back.
#include <cstddef>

#include "host/wire_end.h"

namespace pc::wire {

void attachStdio(End& end);
// An inherited descriptor: a socket goes to wire_socket, anything else stays here.
bool attachInherited(End& end, int fd, char* error, size_t errorSize);

}  // namespace pc::wire
