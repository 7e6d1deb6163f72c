/*
 * Gives a test its own temporary directory, made on construction and removed with all its contents
 * on destruction. The other methods take names relative to that root.
 */
#include "langdoor/testing/scratch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "langdoor/testing/failures.h"

namespace langdoor::testing {

namespace fs = std::filesystem;

Scratch::Scratch() {
    // A short name: a drop path shows in messages that must fit on one row of 80.
    std::random_device random;
    // A name already taken makes create_directory return false, so the loop draws another instead
    // of sharing a directory; it gives up after 100 tries.
    for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "ld-%08x", static_cast<unsigned>(random()));
        fs::path candidate = fs::temp_directory_path() / name;
        std::error_code error;
        if (fs::create_directory(candidate, error)) root = candidate.string();
    }
    if (root.empty()) fail("no scratch directory could be made");
}

Scratch::~Scratch() {
    std::error_code ignored;
    // Owner rights come back first, since a root made read-only would keep its entries from being
    // removed. The error_code overloads report trouble without throwing, as suits a destructor.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

std::string Scratch::path(const std::string& name) const { return root + "/" + name; }

// The name may hold subdirectories, which are made as needed. Existing content is replaced, and
// the full path is returned even after a reported failure.
std::string Scratch::write(const std::string& name, const std::string& bytes) const {
    std::string file = path(name);
    std::error_code ignored;
    fs::create_directories(fs::path(file).parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) fail("could not write " + file);
    return file;
}

// A file that cannot be opened reads as an empty string, so use exists() to tell it from an empty
// file.
std::string Scratch::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Scratch::exists(const std::string& name) const { return fs::exists(path(name)); }

void Scratch::makeReadOnly(const std::string& name) const {
    std::error_code error;
    // Replaces the whole set of rights, so write and execute are dropped for everyone.
    fs::permissions(path(name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, error);
    if (error) fail("could not make " + name + " read-only: " + error.message());
}

// Lists the top level only, as bare names; the set puts them in sorted order whatever order the
// directory gives.
std::set<std::string> Scratch::entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace langdoor::testing
