#include "dos/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/files.h"
#include "dos/files_machine.h"
#include "host/sysop_tty.h"
#include "pc/clock_machine.h"
#include "pc/console.h"
#include "pc/console_machine.h"
#include "pc/door_log.h"
#include "pc/door_log_machine.h"
#include "pc/machine.h"
#include "pc/machine_settings_machine.h"
#include "pc/serial_wiring_machine.h"
#include "pc/sysop_terminal.h"

namespace pc {

namespace {

// Thrown by every end of the program and caught by runProgram, which then runs the
// one end path. errorNumber 0 is a planned end; otherwise a run-time error report.
struct ProgramEnd {
    int16_t exitCode;
    int16_t errorNumber;
};

// Signals that end the program through its one end path.
constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
// Faults: the sysop's terminal gets its own modes back, then the signal ends the process.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
// Every signal the program changes, and gives back: the end signals, SIGPIPE (a dead
// reader is a broken line), SIGXFSZ (a file-size limit is a write error) and the faults.
constexpr int handledSignals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT};
constexpr int handledSignalCount = static_cast<int>(sizeof handledSignals / sizeof handledSignals[0]);

int argumentCount = 0;
char** arguments = nullptr;
EndHandler endSlot = nullptr;
bool running = false;           // inside runProgram
bool ending = false;            // inside the end path
bool exitsWithProgram = false;  // the process ends with this program (runProgramAndExit)
bool vectorsSwapped = false;
ExitHook exitHook = nullptr;
int16_t lastDosError = 0;
uint32_t runNumber = 0;  // runs of the process so far
struct sigaction hostDispositions[handledSignalCount];
bool hostDispositionsSaved = false;

void onEndSignal(int) { machine::endSignalArrived = 1; }

// Async-signal-safe: tcsetattr only. The disposition is the default again on entry, so
// the signal raised again ends the process as it would have.
void onCrashSignal(int signalNumber) {
    host::restoreTtyModes();
    ::raise(signalNumber);
}

void setDisposition(int signalNumber, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking poll or wait returns, and the next boundary ends.
    action.sa_flags = flags;
    ::sigaction(signalNumber, &action, nullptr);
}

bool isEndSignal(int signalNumber) {
    for (int s : endSignals)
        if (s == signalNumber) return true;
    return false;
}

void takeSignals() {
    for (int s : endSignals) setDisposition(s, onEndSignal);
    setDisposition(SIGPIPE, SIG_IGN);
    setDisposition(SIGXFSZ, SIG_IGN);
    for (int s : crashSignals) setDisposition(s, onCrashSignal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
}

void defaultSignals() {
    for (int s : handledSignals) setDisposition(s, SIG_DFL);
}

void saveHostDispositions() {
    for (int i = 0; i < handledSignalCount; ++i) ::sigaction(handledSignals[i], nullptr, &hostDispositions[i]);
    hostDispositionsSaved = true;
}

// A process that ends with the program keeps its end signals caught to the last: a
// hang-up sent as the door's line closes must not decide how the process exits.
void restoreHostDispositions() {
    if (!hostDispositionsSaved) return;
    for (int i = 0; i < handledSignalCount; ++i) {
        if (exitsWithProgram && isEndSignal(handledSignals[i])) continue;
        ::sigaction(handledSignals[i], &hostDispositions[i], nullptr);
    }
    hostDispositionsSaved = false;
}

// A BBS that runs the door with standard input, output or error closed would let the
// first file or socket the door opens take that number, and the reports and messages
// meant for standard error would go into the selection file or to the caller.
void openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The environment a program the door runs gets: the door's without the machine's own
// settings, so a shell the sysop opens does not wire or watch as the door does.
char** childEnvironment() {
    constexpr int capacity = 4096;
    static char* kept[capacity + 1];
    int count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr && count < capacity; ++entry)
        if (std::strncmp(*entry, "LANGDOOR_", 9) != 0) kept[count++] = *entry;
    kept[count] = nullptr;
    return kept;
}

const char* errorName(int16_t errorNumber) {
    switch (errorNumber) {
        case 2: return "file not found";
        case 3: return "path not found";
        case 4: return "too many open files";
        case 5: return "file access denied";
        case 25: return "seek error";
        case 100: return "disk read error";
        case 101: return "disk write error";
        case 103: return "file not open";
        case 104: return "file not open for input";
        case 106: return "invalid numeric format";
        case 161: return "device read fault";
        default: return nullptr;
    }
}

bool takeEndSignal() {
    if (!running || ending || machine::endSignalArrived == 0) return false;
    machine::endSignalArrived = 0;
    return true;
}

// The machine's modules end the run through the program's one end path.
[[maybe_unused]] const bool endsClaimed = (machine::claimRunEnds({endProgram, runtimeError, takeEndSignal}), true);

// At an end before switchOnWiring: the terminal alone.
void switchOnTerminalOnly() {
    if (!machine::noteWiringOn()) return;
    machine::openSysopTerminal();
    machine::settleDoorLog();
}

void reportRuntimeError(int16_t errorNumber) {
    char line[64];
    const char* name = errorName(errorNumber);
    if (name != nullptr)
        std::snprintf(line, sizeof line, "Run-time error %d: %s", errorNumber, name);
    else
        std::snprintf(line, sizeof line, "Run-time error %d", errorNumber);
    writeCString(line);
    writeCString("\r\n");
    machine::logRuntimeError(line, errorNumber);
}

// The one end path. An end reached inside it (the handler ends the program, a report
// fails) takes over the exit code and report, but never starts the path again.
int finishProgram(ProgramEnd end) {
    ending = true;
    // An end before the program switched its wiring on: the sysop's terminal opens all
    // the same, to show why, but no line is wired (nor its caller waited for).
    if (!machine::wiringSwitchedOn()) {
        try {
            switchOnTerminalOnly();
        } catch (const ProgramEnd&) {
        }
    }
    constexpr int mostHandlers = 8;
    EndHandler ran[mostHandlers];
    int ranCount = 0;
    for (;;) {
        EndHandler handler = endSlot;
        endSlot = nullptr;
        if (handler == nullptr || ranCount == mostHandlers) break;
        bool ranBefore = false;
        for (int i = 0; i < ranCount; ++i) ranBefore = ranBefore || ran[i] == handler;
        if (ranBefore) break;
        ran[ranCount++] = handler;
        // A handler may put the one it replaced back in the slot; that one runs next.
        try {
            handler();
        } catch (const ProgramEnd& inner) {
            end = inner;
        }
    }
    try {
        machine::closeAllFiles();
    } catch (const ProgramEnd&) {
    }
    if (end.errorNumber != 0) {
        try {
            reportRuntimeError(end.errorNumber);
        } catch (const ProgramEnd&) {
        }
    }
    try {
        machine::finishHost();
    } catch (const ProgramEnd&) {
    }
    machine::startSettings(false);  // what the program handed over was its run's alone
    restoreHostDispositions();
    running = false;
    ending = false;
    vectorsSwapped = false;
    return static_cast<uint8_t>(end.exitCode);  // DOS keeps the low byte
}

[[noreturn]] void endWith(ProgramEnd end) {
    if (running || ending) throw end;
    // Outside runProgram (a test calling door code directly): end the process here.
    exitsWithProgram = true;
    std::fflush(stdout);
    std::exit(finishProgram(end));
}

int runWholeProgram(int argc, char** argv, void (*body)(), bool wiresItself) {
    openClosedStandardDescriptors();
    argumentCount = argc;
    arguments = argv;
    ++runNumber;
    setProgramName(nullptr);  // each run's program names itself
    endSlot = nullptr;
    ending = false;
    vectorsSwapped = false;
    lastDosError = 0;
    machine::endSignalArrived = 0;
    machine::resetFiles();
    running = true;
    restoreHostDispositions();
    saveHostDispositions();
    try {
        // Signals first: waiting for a caller at start is an end point like any other.
        takeSignals();
        machine::startSettings(wiresItself);
        machine::startClock();
        machine::startConsole();
        machine::startDoorLog();
        machine::startSerialHardware();
        // A port that cannot be wired is the machine's own failure to start.
        if (!wiresItself && !machine::wireLines()) throw ProgramEnd{1, 0};
        body();
    } catch (const ProgramEnd& end) {
        return finishProgram(end);
    }
    return finishProgram(ProgramEnd{0, 0});
}

}  // namespace

int runProgram(int argc, char** argv, void (*body)(), bool wiresItself) {
    exitsWithProgram = false;
    return runWholeProgram(argc, argv, body, wiresItself);
}

void runProgramAndExit(int argc, char** argv, void (*body)(), bool wiresItself) {
    exitsWithProgram = exitHook == nullptr;
    int exitCode = runWholeProgram(argc, argv, body, wiresItself);
    if (exitHook != nullptr) exitHook(exitCode);
    std::fflush(stdout);
    std::exit(exitCode);
}

void setExitHook(ExitHook hook) { exitHook = hook; }

bool programRunning() { return running || ending; }

uint32_t programRunNumber() { return runNumber; }

int16_t paramCount() {
    machine::boundary();
    return static_cast<int16_t>(argumentCount > 1 ? argumentCount - 1 : 0);
}

Text paramStr(int16_t index) {
    machine::boundary();
    if (index < 0 || index >= argumentCount || arguments == nullptr || arguments[index] == nullptr) return Text{};
    return makeText(arguments[index]);
}

void endProgram(int16_t exitCode) { endWith(ProgramEnd{exitCode, 0}); }

void setEndHandler(EndHandler handler) {
    machine::boundary();
    endSlot = handler;
}

EndHandler currentEndHandler() {
    machine::boundary();
    return endSlot;
}

void runtimeError(int16_t errorNumber) { endWith(ProgramEnd{errorNumber, errorNumber}); }

Text getEnvironment(const char* name) {
    machine::boundary();
    const char* value = std::getenv(name);
    return value == nullptr ? Text{} : makeText(value);
}

void swapVectors() {
    machine::boundary();
    if (!vectorsSwapped) {
        defaultSignals();
        machine::suspendHost();
    } else {
        takeSignals();
        machine::resumeHost();
    }
    vectorsSwapped = !vectorsSwapped;
}

void execProgram(const Text& path, const Text& commandLine) {
    machine::boundary();
    std::string program;
    if (path.length == 0) {
        const char* shell = std::getenv("SHELL");
        program = shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
    } else {
        char host[1024];
        if (!hostPathOf(path, host, sizeof host)) {
            lastDosError = ioFileNotFound;
            return;
        }
        program = host;
    }

    // The command line is split on blanks; no shell sees it.
    char words[textCapacity + 1];
    char* childArguments[textCapacity / 2 + 3];
    int wordCount = 0;
    childArguments[wordCount++] = program.data();
    uint16_t at = 0;
    for (uint16_t i = 0; i < commandLine.length; ++i) {
        char c = static_cast<char>(commandLine.bytes[i]);
        if (c == ' ' || c == '\t') {
            words[at++] = '\0';
            continue;
        }
        if (i == 0 || words[at - 1] == '\0') childArguments[wordCount++] = &words[at];
        words[at++] = c;
    }
    words[at] = '\0';
    childArguments[wordCount] = nullptr;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t childDefaults;
    sigemptyset(&childDefaults);
    for (int s : handledSignals) sigaddset(&childDefaults, s);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &childDefaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A sysop's screen that is a watcher's socket gives the child a terminal of its own,
    // opened after a new session is made, so that it is the child's controlling terminal.
    const char* terminal = sysopterm::childTerminalName();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    }
    posix_spawnattr_setflags(&attributes, flags);

    // The child has the terminal: Ctrl-C and Ctrl-\ there are the child's. A request to
    // end the door is kept and acted on once the child is gone.
    struct sigaction before[handledSignalCount];
    for (int i = 0; i < handledSignalCount; ++i) ::sigaction(handledSignals[i], nullptr, &before[i]);
    for (int s : endSignals) setDisposition(s, onEndSignal);
    setDisposition(SIGINT, SIG_IGN);
    setDisposition(SIGQUIT, SIG_IGN);

    pid_t child = 0;
    int failure = ::posix_spawn(&child, program.c_str(), &actions, &attributes, childArguments, childEnvironment());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure == 0) {
        int status = 0;
        if (terminal != nullptr)
            sysopterm::runChildOnTerminal(child);
        else
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        lastDosError = 0;
    } else {
        lastDosError = failure == EACCES || failure == EPERM || failure == EISDIR ? ioAccessDenied : ioFileNotFound;
    }
    for (int i = 0; i < handledSignalCount; ++i) ::sigaction(handledSignals[i], &before[i], nullptr);
}

int16_t dosError() {
    machine::boundary();
    return lastDosError;
}

void switchOnWiring() {
    machine::boundary();
    if (!machine::noteWiringOn()) return;
    machine::openSysopTerminal();
    machine::settleDoorLog();
    // A port that cannot be wired is the machine's own failure to start.
    if (!machine::wireLines()) endProgram(1);
}

}  // namespace pc
