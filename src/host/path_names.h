#pragma once
// Pieces of host path names, for the checks that look at the directory a socket or
// file stands in. Nothing here ends the program.
#include <cstddef>

namespace pc::host {

// The directory path names: "." for a bare name, "/" for one in the root; cut to fit
// size bytes.
void directoryOf(const char* path, char* out, size_t size);

}  // namespace pc::host
