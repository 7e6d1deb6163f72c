/*
 * Cuts a path at its last slash: "/run/door" gives "/run", "/door" gives "/" and "door" gives ".".
 */
#include "host/path_names.h"

#include <cstdio>
#include <cstring>

namespace pc::host {

void directoryOf(const char* path, char* out, size_t size) {
    std::snprintf(out, size, "%s", path);
    char* slash = std::strrchr(out, '/');
    if (slash == nullptr)
        std::snprintf(out, size, ".");
    else if (slash == out)
        slash[1] = '\0';
    else
        *slash = '\0';
}

}  // namespace pc::host
