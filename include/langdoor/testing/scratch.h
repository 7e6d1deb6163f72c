#pragma once
// <langdoor/testing/scratch.h>: a scratch directory for one test, under the system's
// temporary directory, removed with everything in it when the object goes. A file that
// cannot be made is a failure (failures.h); nothing here ends the program.
#include <set>
#include <string>

namespace langdoor::testing {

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

private:
    std::string root;
};

}  // namespace langdoor::testing
