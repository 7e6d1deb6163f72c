#pragma once
// A scratch directory for one test, removed with everything in it.
#include <set>
#include <string>

#include "pc/text.h"

namespace support {

class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& directory() const { return root; }
    std::string path(const std::string& name) const;
    // Writes the bytes (directories on the way are made); gives the file's path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;  // "" when there is no such file
    bool exists(const std::string& name) const;
    void makeReadOnly(const std::string& name) const;
    std::set<std::string> entries() const;  // names in the directory itself
    // The directory as a DOS path with its trailing backslash, as a drop-file path is.
    Text dosPath() const;

private:
    std::string root;
};

}  // namespace support
