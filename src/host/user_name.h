#pragma once
// The name a host user goes by, for the lines that name a peer or an owner. Nothing here
// ends the program.
#include <sys/types.h>

#include <cstddef>

namespace pc::host {

// The account's name, or "uid N" when it has none; cut to fit size bytes.
void nameOfUser(uid_t uid, char* out, size_t size);

}  // namespace pc::host
