/*
 * Maps a DOS name to its host path and turns that file's type and write bits into DOS attributes.
 */
#include "dos/file_attributes.h"

#include <sys/stat.h>

#include <string>

#include "dos/dos_names.h"
#include "pc/machine.h"

namespace pc {

bool getFileAttributes(const Text& name, uint8_t& attributes) {
    machine::boundary();
    attributes = 0;
    std::string host;
    int16_t drive = -1;
    if (dosnames::mapName(name, host, drive) != 0) return false;
    struct stat info = {};
    if (::stat(host.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode))
        attributes = attributeDirectory;
    else
        attributes = attributeArchive;
    // Read-only means that nobody may write: mode 0444 gets the bit, 0644 does not.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes = static_cast<uint8_t>(attributes | attributeReadOnly);
    return true;
}

}  // namespace pc
