// DOS-style names on the host: a name on a drive maps inside the directory the drive
// stands for, whatever its dots, separators, letter case or length, and a change of
// directory by such a name never leaves the drive. A drive that stands for nothing
// maps nowhere. Wherever the program stands (on a drive, deeper than a name reaches,
// outside every drive), changing to the name of the current directory comes back to it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "dos/dos_names.h"
#include "dos/files.h"

namespace {

namespace fs = std::filesystem;

constexpr char mappedDrives[] = {'C', 'D', 'E'};
std::string roots[3];
// Where the program may stand when a name is mapped: each drive's root and a
// directory below it, a directory outside every drive, and one on C: whose name is
// longer than a DOS name may be.
constexpr int startingPointCount = 8;
std::string startingPoints[startingPointCount];

bool inside(const std::string& root, const std::string& path) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool climbs(const std::string& path) {
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (path.compare(at, end - at, "..") == 0 && end - at == 2) return true;
        at = end + 1;
    }
    return false;
}

// The drive a name starts with (0 = A:), or -1.
int driveOf(const Text& name) {
    if (name.length < 2 || name.bytes[1] != ':') return -1;
    const uint8_t letter = static_cast<uint8_t>(name.bytes[0] & ~0x20);
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

int mappedIndex(int drive) {
    for (int i = 0; i < 3; ++i)
        if (mappedDrives[i] - 'A' == drive) return i;
    return -1;
}

// What the host makes of the path: up to a NUL byte, which ends a C name.
std::string asTheHostSeesIt(const std::string& host) { return host.substr(0, host.find('\0')); }

// Where a name on a mapped drive may lead: inside the drive's directory; a drive-relative
// name starts from the drive's current directory, which is the host's when the program
// stands outside every drive (C: is then the current drive), and stays inside that.
// from: the host's current directory before the name was used, and whether the name's
// drive was the current one then.
bool withinReach(const Text& name, int mapped, const std::string& path, const std::string& from, bool onCurrent) {
    if (inside(roots[mapped], path)) return true;
    const bool relative = name.length == 2 || (name.bytes[2] != '\\' && name.bytes[2] != '/');
    return relative && onCurrent && !from.empty() && !inside(roots[mapped], from) && inside(from, path);
}

std::string hostCurrentDirectory() {
    std::error_code error;
    const std::string cwd = fs::current_path(error).string();
    return error ? std::string() : cwd;
}

void checkMapped(const Text& name) {
    const int drive = driveOf(name);
    std::string host;
    int16_t driveGiven = -2;
    const int16_t error = pc::dosnames::mapName(name, host, driveGiven);
    fuzz::check(error == 0 || error == 2 || error == 3, "a name failed with an error DOS does not give");
    fuzz::check(driveGiven == drive, "the drive given is not the name's");
    if (drive < 0) return;
    const int mapped = mappedIndex(drive);
    if (mapped < 0) {
        fuzz::check(error == 3 && host.empty(), "a drive that stands for nothing mapped somewhere");
        return;
    }
    const std::string seen = asTheHostSeesIt(host);
    fuzz::check(withinReach(name, mapped, seen, hostCurrentDirectory(), drive == pc::dosnames::currentDrive()),
                "a name on a drive mapped outside the drive's directory");
    fuzz::check(!climbs(seen), "a name on a drive mapped to a path that climbs");
}

}  // namespace

void fuzz::prepareTarget() {
    for (int i = 0; i < 3; ++i) {
        roots[i] = fuzz::scratch() + "/drive" + mappedDrives[i];
        fs::create_directories(roots[i] + "/Sub/Deeper");
        fs::create_directories(roots[i] + "/sub");  // two names for one case-blind match
        fuzz::writeFile(std::string("drive") + mappedDrives[i] + "/File.Txt", "x");
        const std::string setting = std::string("LANGDOOR_DRIVE_") + mappedDrives[i];
        setenv(setting.c_str(), roots[i].c_str(), 1);
        startingPoints[2 * i] = roots[i];
        startingPoints[2 * i + 1] = roots[i] + "/Sub/Deeper";
    }
    startingPoints[6] = fuzz::scratch() + "/elsewhere/below";
    startingPoints[7] =
        roots[0] + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    for (const std::string& point : startingPoints) fs::create_directories(point);
}

namespace {

// The current directory's own name leads back to it.
void checkNamedAgain() {
    std::error_code error;
    const fs::path before = fs::current_path(error);
    if (error) fuzz::fail("the host cannot name the current directory");
    pc::changeDirectory(pc::currentDirectory(0));
    fuzz::check(pc::ioResult() == 0, "the current directory's name is refused");
    fuzz::check(fs::equivalent(before, fs::current_path(error), error) && !error,
                "the current directory's name leads elsewhere");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // Where the program starts, then operations: a byte saying which, and a name (a piece).
    fuzz::Input in(input, size);
    if (::chdir(startingPoints[in.byte() % startingPointCount].c_str()) != 0) fuzz::fail("no starting point");
    pc::dosnames::reset();
    pc::setIoChecking(false);
    checkNamedAgain();
    while (!in.empty()) {
        const uint8_t operation = in.byte();
        const Text name = support::textFrom(in.piece());
        switch (operation % 4) {
            case 0:
            case 1: checkMapped(name); break;
            case 2: pc::dosnames::selectDrive(static_cast<uint8_t>(operation / 4 % 8)); break;
            case 3: {
                const int mapped = mappedIndex(driveOf(name));
                if (mapped < 0) break;  // only names on a drive: others may go anywhere on the host
                std::string host;
                int16_t driveGiven = 0;
                pc::dosnames::mapName(name, host, driveGiven);
                const std::string from = hostCurrentDirectory();
                const bool wasCurrent = driveOf(name) == pc::dosnames::currentDrive();
                pc::changeDirectory(name);
                if (pc::ioResult() != 0) break;  // refused: the program stays where it was
                std::error_code error;
                const std::string now = fs::current_path(error).string();
                fuzz::check(!error && fs::equivalent(asTheHostSeesIt(host), now, error) &&
                                withinReach(name, mapped, now, from, wasCurrent),
                            "a change of directory on a drive left it");
                break;
            }
        }
        checkNamedAgain();
    }
    pc::setIoChecking(true);
    fuzz::leaveScratch();
    return 0;
}
