#include "dos/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "pc/machine.h"
#include "pc/machine_settings_machine.h"

namespace pc::dosnames {

namespace {

constexpr uint8_t driveCount = 26;
constexpr uint8_t driveC = 2;

int16_t selectedDrive = -1;              // -1: the drive whose directory holds the cwd
std::string driveDirectory[driveCount];  // each drive's current directory while another is current

// Directories no drive's DOS name reaches (outside every drive, deeper than a name can
// say) are named by a descriptor the machine keeps open on them: "\proc\self\fd\N",
// a host name that leads back to that very directory at any depth.
constexpr int aliasCount = 4;
int aliases[aliasCount] = {-1, -1, -1, -1};
int nextAlias = 0;

Text aliasName(int fd) {
    Text name = makeText("\\proc\\self\\fd\\");
    appendText(name, numberText(fd));
    return name;
}

// The name of a descriptor on directory (the current one when empty): one already kept
// for the same directory, or a new one in place of the oldest.
Text aliasOf(const std::string& directory) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return makeText("\\");
    struct stat wanted = {};
    ::fstat(fd, &wanted);
    for (int kept : aliases) {
        struct stat info = {};
        if (kept >= 0 && ::fstat(kept, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
            ::close(fd);
            return aliasName(kept);
        }
    }
    if (aliases[nextAlias] >= 0) ::close(aliases[nextAlias]);
    aliases[nextAlias] = fd;
    nextAlias = (nextAlias + 1) % aliasCount;
    return aliasName(fd);
}

std::string hostCurrentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string("/");
    return std::string(buffer);
}

bool hostCurrentDirectoryKnown() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr;
}

bool contains(const std::string& root, const std::string& path) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// The drive with the longest root that holds path; -1 when none does.
int16_t driveHolding(const std::string& path) {
    int16_t best = -1;
    size_t bestLength = 0;
    for (uint8_t d = 0; d < driveCount; ++d) {
        std::string root;
        if (!driveRoot(d, root) || !contains(root, path)) continue;
        if (best < 0 || root.size() > bestLength) {
            best = d;
            bestLength = root.size();
        }
    }
    return best;
}

std::string joined(const std::string& prefix, const std::string& component) {
    if (prefix.empty()) return component;
    if (prefix.back() == '/') return prefix + component;
    return prefix + "/" + component;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return a[i] == '\0' && i == b.size();
}

// The entry of directory that matches component case-blind; of several, the first
// in byte order, so that a name always maps to the same file.
bool findIgnoringCase(const std::string& directory, const std::string& component, std::string& found) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    found.clear();
    while (dirent* entry = ::readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, component)) continue;
        if (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
    }
    ::closedir(dir);
    return !found.empty();
}

// The directory a drive-relative name ("D:NAME") starts from.
std::string directoryOfDrive(uint8_t drive, const std::string& root) {
    if (drive == currentDrive()) return hostCurrentDirectory();
    const std::string& kept = driveDirectory[drive];
    return !kept.empty() && contains(root, kept) ? kept : root;
}

}  // namespace

bool driveRoot(uint8_t drive, std::string& root) {
    if (drive >= driveCount) return false;
    char variable[] = "LANGDOOR_DRIVE_X";
    variable[sizeof variable - 2] = static_cast<char>('A' + drive);
    const char* value = machine::setting(variable);
    if (value == nullptr || *value == '\0') {
        if (drive != driveC) return false;
        value = "/";
    }
    char resolved[PATH_MAX];
    root = ::realpath(value, resolved) != nullptr ? resolved : value;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return true;
}

int16_t mapName(const Text& name, std::string& host, int16_t& driveGiven) {
    driveGiven = -1;
    uint16_t length = name.length;
    // DOS takes a name up to its first NUL byte, and so does the host: the rest must not
    // be mapped as if it were there ("D:\..<NUL>" would be the drive's parent).
    const void* nul = std::memchr(name.bytes, 0, length);
    if (nul != nullptr) length = static_cast<uint16_t>(static_cast<const uint8_t*>(nul) - name.bytes);
    if (length == 0) return 2;
    std::string dosName(reinterpret_cast<const char*>(name.bytes), length);
    for (char& c : dosName)
        if (c == '\\') c = '/';

    std::string path;  // built component by component; empty: the current directory
    std::string root;  // with a drive letter: the directory the drive stands for
    size_t at = 0;
    char first = asciiLower(dosName[0]);
    if (dosName.size() >= 2 && dosName[1] == ':' && first >= 'a' && first <= 'z') {
        uint8_t drive = static_cast<uint8_t>(first - 'a');
        driveGiven = drive;
        if (!driveRoot(drive, root)) {
            host.clear();
            return 3;
        }
        at = 2;
        path = at < dosName.size() && dosName[at] == '/' ? root : directoryOfDrive(drive, root);
    } else if (dosName[0] == '/') {
        path = "/";
    }

    bool missing = false;
    bool directoryMissing = false;
    while (at < dosName.size()) {
        size_t end = dosName.find('/', at);
        if (end == std::string::npos) end = dosName.size();
        std::string component = dosName.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        bool last = dosName.find_first_not_of('/', end) == std::string::npos;
        if (!root.empty() && (component == "." || component == "..")) {
            // On a drive, ".." climbs no higher than the drive's root, as on DOS: a
            // drive letter never reaches the host directories around its directory.
            if (component == ".." && path != root && contains(root, path)) {
                size_t slash = path.rfind('/');
                path = slash == 0 ? std::string("/") : path.substr(0, slash);
            }
            continue;
        }
        std::string written = joined(path, component);
        struct stat info = {};
        std::string found;
        if (missing || component == "." || component == ".." || ::lstat(written.c_str(), &info) == 0) {
            path = written;
        } else if (findIgnoringCase(path, component, found)) {
            path = joined(path, found);
        } else {
            path = written;
            missing = true;
            if (!last) directoryMissing = true;
        }
    }
    host = path.empty() ? std::string(".") : path;
    return directoryMissing ? 3 : 0;
}

uint8_t currentDrive() {
    std::string cwd = hostCurrentDirectory();
    std::string root;
    if (selectedDrive >= 0 && driveRoot(static_cast<uint8_t>(selectedDrive), root) && contains(root, cwd))
        return static_cast<uint8_t>(selectedDrive);
    int16_t holding = driveHolding(cwd);
    return holding < 0 ? driveC : static_cast<uint8_t>(holding);
}

void selectDrive(uint8_t drive) {
    std::string root;
    if (!driveRoot(drive, root)) return;
    uint8_t current = currentDrive();
    if (drive != current) {
        driveDirectory[current] = hostCurrentDirectory();
        std::string target = directoryOfDrive(drive, root);
        if (::chdir(target.c_str()) != 0 && ::chdir(root.c_str()) != 0) return;
    }
    selectedDrive = drive;
}

Text currentDirectory(uint8_t drive) {
    Text result;
    appendChar(result, static_cast<uint8_t>('A' + drive % driveCount));
    appendCString(result, ":\\");
    std::string root;
    if (!driveRoot(drive, root)) return result;
    bool current = drive == currentDrive();
    if (current && !hostCurrentDirectoryKnown()) return aliasOf("");
    std::string directory = directoryOfDrive(drive, root);
    if (!contains(root, directory)) return aliasOf(current ? "" : directory);
    size_t skip = root == "/" ? 1 : root.size() + 1;
    if (directory.size() <= skip) return result;
    // A name that does not fit, or holds a backslash, would lead somewhere else.
    if (result.length + directory.size() - skip > textCapacity || directory.find('\\', skip) != std::string::npos)
        return aliasOf(current ? "" : directory);
    for (size_t i = skip; i < directory.size(); ++i)
        appendChar(result, static_cast<uint8_t>(directory[i] == '/' ? '\\' : directory[i]));
    return result;
}

void noteDirectoryChanged(int16_t driveGiven) {
    if (driveGiven >= 0) selectedDrive = driveGiven;
}

void reset() {
    selectedDrive = -1;
    for (std::string& d : driveDirectory) d.clear();
    for (int& fd : aliases) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    nextAlias = 0;
}

}  // namespace pc::dosnames
