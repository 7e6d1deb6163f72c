/*
 * Looks the account up with getpwuid_r and copies its name out of the local buffer; a failed
 * lookup prints the number instead.
 */
#include "host/user_name.h"

#include <pwd.h>

#include <cstdio>

namespace pc::host {

void nameOfUser(uid_t uid, char* out, size_t size) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        std::snprintf(out, size, "%s", found->pw_name);
    else
        std::snprintf(out, size, "uid %u", static_cast<unsigned>(uid));
}

}  // namespace pc::host
