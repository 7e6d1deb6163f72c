#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "startup/door_run.h"
#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "dos/program.h"
#include "pc/serial_wiring.h"
#include "serial/uart_driver.h"
#include "support/power_on.h"
#include "support/text.h"
#include "terminal/ansi_emulator.h"
#include "terminal/ansi_emulator_internal.h"

using namespace door;

namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string scratchDirectory;
int startDirectory = -1;
void (*bodyToRun)() = nullptr;
bool bodyStarted = false;

void removeScratch() {
    std::error_code ignored;
    if (!scratchDirectory.empty()) fs::remove_all(scratchDirectory, ignored);
}

// A target that found something ends at once, its scratch directory left behind; the
// next target to start takes away those whose process is gone.
void removeScratchOfEndedTargets(const fs::path& base) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ldfuzz-", 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + 7, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
    }
}

// The signals the fuzzer and the sanitizers keep for themselves: libFuzzer's -timeout
// alarm (every timeout/2 + 1 seconds), its stops, and the reports of a fault. A program
// takes them as end signals or fault ends. In a target they stay the process's own, or
// the fuzzer's alarm would end a door halfway through a run (a finding that is none)
// and a fault inside a run would end the process with no report and no input kept.
constexpr int fuzzerSignals[] = {SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
struct sigaction fuzzerDispositions[std::size(fuzzerSignals)];

void keepFuzzerSignals() {
    for (size_t i = 0; i < std::size(fuzzerSignals); ++i)
        ::sigaction(fuzzerSignals[i], nullptr, &fuzzerDispositions[i]);
}

// First thing in the program: one that came while the program's own handlers stood (to
// this or another of the fuzzer's threads) was the fuzzer's, not a request to end.
void giveFuzzerSignalsBack() {
    for (size_t i = 0; i < std::size(fuzzerSignals); ++i)
        ::sigaction(fuzzerSignals[i], &fuzzerDispositions[i], nullptr);
    pc::machine::endSignalArrived = 0;
}

void startBody() {
    giveFuzzerSignalsBack();
    bodyStarted = true;
    pc::useVirtualClock(pc::TimeOfDay{10, 0, 0, 0});
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    std::memcpy(pc::videoMemory(pc::colorSegment), blankScreen().data(), pc::videoBytes);
    while (pc::keyPressed()) (void)pc::readKey();
    bodyToRun();
}

volatile std::sig_atomic_t alarmsSeen = 0;
bool alarmedBodyEnded = false;

void countAlarm(int) { alarmsSeen = alarmsSeen + 1; }

void alarmedBody() {
    ::raise(SIGALRM);
    (void)pc::keyPressed();  // a boundary: an alarm the program took would end it here
    alarmedBodyEnded = true;
}

// Once at the start, as the fuzzer's handlers are not there yet: an alarm inside a run
// reaches the handler the process had, and the program runs on.
void checkAlarmStaysWithTheProcess() {
    struct sigaction counting {};
    struct sigaction before {};
    counting.sa_handler = countAlarm;
    sigemptyset(&counting.sa_mask);
    ::sigaction(SIGALRM, &counting, &before);
    const int exitCode = runProgram(alarmedBody);
    ::sigaction(SIGALRM, &before, nullptr);
    if (exitCode != 0 || !alarmedBodyEnded || alarmsSeen != 1) fail("an alarm inside a program run ends the program");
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
    removeScratchOfEndedTargets(base);
    std::string pattern = (base / ("ldfuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) fail("no scratch directory could be made");
    scratchDirectory = pattern;
    std::atexit(removeScratch);
    startDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDirectory < 0) fail("the start directory cannot be kept");
    checkAlarmStaysWithTheProcess();
}

void enterScratch() {
    if (::chdir(scratchDirectory.c_str()) != 0) fail("the scratch directory cannot be the current directory");
}

void leaveScratch() {
    if (::fchdir(startDirectory) != 0) fail("the start directory cannot be the current directory again");
}

const std::string& scratch() { return scratchDirectory; }

Text scratchDosPath() { return support::textFrom(scratchDirectory + "\\"); }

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
    std::vector<std::string> words{"langdoor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    bodyToRun = body;
    int exitCode = 0;
    // A fuzzer's signal that came in the program's own start-up, before its handlers
    // were given back, ended the program there: the run is made again.
    for (int attempt = 1;; ++attempt) {
        support::resetHardware();
        if (caller != nullptr) {
            pc::wireComToScript(1);
            caller();
        }
        bodyStarted = false;
        keepFuzzerSignals();
        enterScratch();
        exitCode = pc::runProgram(static_cast<int>(words.size()), argv.data(), startBody);
        leaveScratch();
        if (bodyStarted) break;
        if (attempt == 3) fail("a program ended in its start-up, before its body");
    }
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
    resetDoorRun();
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

std::vector<uint16_t> readSizes(Input& in, uint16_t most) {
    std::vector<uint16_t> sizes;
    for (uint8_t count = in.byte() % 17; count > 0; --count)
        sizes.push_back(static_cast<uint16_t>(1 + in.byte() % most));
    return sizes;
}

std::vector<std::vector<uint8_t>> inReads(const std::string& bytes, const std::vector<uint16_t>& sizes) {
    std::vector<std::vector<uint8_t>> reads;
    size_t at = 0;
    for (size_t next = 0; at < bytes.size(); ++next) {
        size_t count = next < sizes.size() ? sizes[next] : bytes.size() - at;
        if (count > bytes.size() - at) count = bytes.size() - at;
        reads.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
        at += count;
    }
    return reads;
}

// Targets without a preparation of their own.
__attribute__((weak)) void prepareTarget() {}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    fuzz::prepareTarget();
    return 0;
}
