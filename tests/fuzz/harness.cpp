#include "harness.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "door/door_state.h"
#include "dropfiles/drop_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/serial_wiring.h"
#include "serial/uart_driver.h"
#include "terminal/ansi_emulator.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string scratchDirectory;
int startDirectory = -1;
void (*bodyToRun)() = nullptr;

void removeScratch() {
    std::error_code ignored;
    if (!scratchDirectory.empty()) fs::remove_all(scratchDirectory, ignored);
}

void startBody() {
    pc::useVirtualClock(pc::TimeOfDay{10, 0, 0, 0});
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    std::memcpy(pc::videoMemory(pc::colorSegment), blankScreen().data(), pc::videoBytes);
    while (pc::keyPressed()) (void)pc::readKey();
    bodyToRun();
}

}  // namespace

const std::string& blankScreen() {
    static const std::string blank = [] {
        std::string cells;
        for (uint16_t i = 0; i < pc::videoBytes / 2; ++i) cells += " \x07";
        return cells;
    }();
    return blank;
}

void setUp() {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    for (const char* setting : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4", "LANGDOOR_VIDEO",
                                "LANGDOOR_DRIVE_C", "COMSPEC"})
        unsetenv(setting);
    // In memory where the host has it: every input writes files.
    std::error_code missing;
    const fs::path base = fs::is_directory("/dev/shm", missing) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "ldfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("no scratch directory could be made");
    scratchDirectory = pattern;
    std::atexit(removeScratch);
    startDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDirectory < 0) fail("the start directory cannot be kept");
}

void enterScratch() {
    if (::chdir(scratchDirectory.c_str()) != 0) fail("the scratch directory cannot be the current directory");
}

void leaveScratch() {
    if (::fchdir(startDirectory) != 0) fail("the start directory cannot be the current directory again");
}

const std::string& scratch() { return scratchDirectory; }

Text scratchDosPath() { return textOf(scratchDirectory + "\\"); }

void writeFile(const std::string& name, const std::string& bytes) {
    const fs::path file = scratchDirectory + "/" + name;
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) fail("a file of the scratch directory could not be written");
}

std::string readFile(const std::string& name) {
    std::ifstream in(scratchDirectory + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeFile(const std::string& name) {
    std::error_code ignored;
    fs::remove(scratchDirectory + "/" + name, ignored);
}

int runProgram(void (*body)(), const std::vector<std::string>& args, void (*caller)()) {
    pc::resetSerialHardware();
    if (caller != nullptr) {
        pc::wireComToScript(1);
        caller();
    }
    std::vector<std::string> words{"langdoor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    bodyToRun = body;
    enterScratch();
    const int exitCode = pc::runProgram(static_cast<int>(words.size()), argv.data(), startBody);
    leaveScratch();
    bodyToRun = nullptr;
    return exitCode;
}

std::string heardByCaller() {
    std::string heard;
    char chunk[4096];
    for (uint32_t n; (n = pc::takeScriptHeard(1, chunk, sizeof chunk)) > 0;) heard.append(chunk, n);
    return heard;
}

void freshDoor() {
    if (portIsOpen()) closePort();
    doorState = DoorState{};
    namedDropFile = Text{};
    statedSpeed = 0;
    resetEmulator();
}

void fail(const char* what) {
    __sanitizer_report_error_summary(what);
    std::abort();
}

uint8_t Input::byte() { return at < size ? bytes[at++] : 0; }

std::string Input::piece() {
    size_t length = byte();
    if (length > size - at) length = size - at;
    std::string taken(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
    return taken;
}

std::string Input::rest() {
    std::string taken(reinterpret_cast<const char*>(bytes + at), size - at);
    at = size;
    return taken;
}

std::string textString(const Text& text) { return std::string(reinterpret_cast<const char*>(text.bytes), text.length); }

Text textOf(const std::string& bytes) {
    return makeText(reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<uint16_t>(bytes.size() > textCapacity ? textCapacity : bytes.size()));
}

}  // namespace fuzz
