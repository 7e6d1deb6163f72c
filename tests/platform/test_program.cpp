/*
 * Runs small program bodies through the door's start and end path and checks exit codes, end
 * handlers, signals, terminal modes and the programs a door starts. Bodies take no arguments, so
 * they report through file-level variables or, from a forked child, through marker files in a
 * temporary directory. runAsProgram runs a body inside the test process; ChildProgram forks one
 * where a signal or a fault would otherwise hit the tests themselves. Where the test sends the
 * signals, it first waits for the child's ready byte. Settings travel by environment variables,
 * which must be set before the body starts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "pc/clock.h"
#include "dos/files.h"
#include "pc/machine.h"
#include "dos/program.h"

namespace {

namespace fs = std::filesystem;

int handlerRuns = 0;
int finishes = 0;
int suspends = 0;
int resumes = 0;

void countSuspend() { ++suspends; }
void countResume() { ++resumes; }
void countFinish() { ++finishes; }

// The hooks stay for the life of the test process, and the tests expect one count per program end,
// so a second registration is kept out.
void registerHostHooksOnce() {
    static bool registered = false;
    if (!registered) pc::machine::addHostHooks(countSuspend, countResume, countFinish);
    registered = true;
}

// Runs the body in this process and returns its exit code. The default argv gives the name
// langdoor, which the log lines checked below carry.
int runAsProgram(void (*body)(), int argc = 0, char** argv = nullptr) {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    registerHostHooksOnce();
    char name[] = "langdoor";
    char* plain[] = {name, nullptr};
    if (argv == nullptr) {
        argc = 1;
        argv = plain;
    }
    return pc::runProgram(argc, argv, body);
}

void countingHandler() {
    ++handlerRuns;
    EXPECT_EQ(pc::currentEndHandler(), nullptr);  // taken out of its slot before it runs
}

// An error raised while the handler runs must not start it again: its slot is already empty, so
// the program ends with 3 after one run.
void failingHandler() {
    ++handlerRuns;
    pc::runtimeError(3);
}

// Refills its own slot before ending again. The table expects one run and code 9, so a nested
// endProgram sets the exit code without calling the handler it finds there.
void stubbornHandler() {
    ++handlerRuns;
    pc::setEndHandler(stubbornHandler);
    pc::endProgram(9);
}

pc::EndHandler replaced = nullptr;
// Refilling the slot and returning is the way to hand over: the end path then runs the handler put
// back, so chainsTwoHandlers counts two runs.
void chainedHandler() {
    ++handlerRuns;
    pc::setEndHandler(replaced);
}

void returns() { pc::setEndHandler(countingHandler); }
void ends() {
    pc::setEndHandler(countingHandler);
    pc::endProgram(7);
    ADD_FAILURE() << "endProgram returned";
}
void failsFatally() {
    pc::setEndHandler(countingHandler);
    pc::runtimeError(5);
}
void failsInHandler() { pc::setEndHandler(failingHandler); }
void endsInHandlerAgain() { pc::setEndHandler(stubbornHandler); }
void chainsTwoHandlers() {
    pc::setEndHandler(countingHandler);
    replaced = pc::currentEndHandler();
    pc::setEndHandler(chainedHandler);
}
void endsWithoutHandler() { pc::endProgram(4); }
void endsWithHighCode() {
    pc::setEndHandler(countingHandler);
    pc::endProgram(256 + 12);
}

TEST(ProgramTest, EveryEndRunsTheHandlerOnceAndGivesItsExitCode) {
    struct Case {
        const char* what;
        void (*body)();
        int exitCode;
        int handlerRuns;
    } cases[] = {
        {"body returns", returns, 0, 1},
        {"endProgram", ends, 7, 1},
        {"runtimeError", failsFatally, 5, 1},
        {"fatal error inside the handler", failsInHandler, 3, 1},
        {"handler puts itself back and ends", endsInHandlerAgain, 9, 1},
        {"handler hands over to the one it replaced", chainsTwoHandlers, 0, 2},
        {"no handler", endsWithoutHandler, 4, 0},
        {"only the low byte of the code", endsWithHighCode, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handlerRuns = 0;
        // finishes keeps growing over the whole test process, so the case compares the difference.
        // The host is finished once per run, even when the handler itself fails.
        int finishesBefore = finishes;
        EXPECT_EQ(runAsProgram(c.body), c.exitCode);
        EXPECT_EQ(handlerRuns, c.handlerRuns);
        EXPECT_EQ(finishes, finishesBefore + 1);
    }
}

void failsWithFileNotFound() { pc::runtimeError(2); }
void failsWithUnnamedError() { pc::runtimeError(77); }

pc::TextFile fileThatFails;
void failsOpeningAFile() { pc::openTextFile(fileThatFails, makeText("/nonexistent-langdoor-dir/LANG.TXT")); }

TEST(ProgramTest, RuntimeErrorReportReachesTheLogWhenHeadless) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runAsProgram(failsWithFileNotFound), 2);
    EXPECT_EQ(runAsProgram(failsWithUnnamedError), 77);
    EXPECT_EQ(runAsProgram(failsOpeningAFile), 3);
    // A run without an error adds no line. regex_match has to fit the whole captured text, so a
    // fourth line would fail the test.
    EXPECT_EQ(runAsProgram(returns), 0);
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d langdoor\\[\\d+\\] node \\?: ";
    EXPECT_TRUE(std::regex_match(
        ::testing::internal::GetCapturedStderr(),
        std::regex(stamp + "Run-time error 2: file not found\n" + stamp + "Run-time error 77\n" + stamp +
                   "Run-time error 3: path not found \\(/nonexistent-langdoor-dir/LANG\\.TXT\\)\n")));
}

// Runs as the body, with four argv entries: the name is parameter 0 and is not counted. Indexes
// past the end or below 0 give a text of length 0, and the 300 characters of parameter 3 come back
// as 255.
void checksParameters() {
    EXPECT_EQ(pc::paramCount(), 3);
    EXPECT_TRUE(textEquals(pc::paramStr(0), "langdoor"));
    EXPECT_TRUE(textEquals(pc::paramStr(1), "LANG.CFG"));
    EXPECT_TRUE(textEquals(pc::paramStr(2), "/l"));
    EXPECT_EQ(pc::paramStr(3).length, 255);  // cut like every text
    EXPECT_EQ(pc::paramStr(4).length, 0);
    EXPECT_EQ(pc::paramStr(-1).length, 0);
    EXPECT_TRUE(textEquals(pc::getEnvironment("LANGDOOR_TEST_COMSPEC"), "/bin/sh"));
    EXPECT_EQ(pc::getEnvironment("LANGDOOR_TEST_UNSET").length, 0);
}

TEST(ProgramTest, ParametersAndEnvironment) {
    std::string longParameter(300, 'p');
    char a0[] = "langdoor", a1[] = "LANG.CFG", a2[] = "/l";
    char* argv[] = {a0, a1, a2, longParameter.data(), nullptr};
    setenv("LANGDOOR_TEST_COMSPEC", "/bin/sh", 1);
    unsetenv("LANGDOOR_TEST_UNSET");
    EXPECT_EQ(runAsProgram(checksParameters, 4, argv), 0);
}

void (*signalDisposition(int signalNumber))(int) {
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    return now.sa_handler;
}

void swapsTwice() {
    EXPECT_NE(signalDisposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(signalDisposition(SIGPIPE), SIG_IGN);
    // The first swap restores the default signal actions and runs the suspend hook; the second
    // takes the signals again and runs the resume hook. The counters read exactly 1 because the
    // test sets them to 0 beforehand.
    pc::swapVectors();
    EXPECT_EQ(signalDisposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(signalDisposition(SIGPIPE), SIG_DFL);
    EXPECT_EQ(suspends, 1);
    pc::swapVectors();
    EXPECT_NE(signalDisposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(resumes, 1);
    // A closed pipe is an error to see, not the end of the door.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // With SIGPIPE ignored again, writing to a pipe without a reader returns -1 and EPIPE; under
    // the default action it would kill the test process.
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST(ProgramTest, SwapVectorsHandsTheHostBackAndTakesItAgain) {
    suspends = resumes = 0;
    EXPECT_EQ(runAsProgram(swapsTwice), 0);
    EXPECT_EQ(signalDisposition(SIGTERM), SIG_DFL);  // the test process gets its own back
}

TEST(ProgramTest, EndOutsideAProgramStillRunsTheHandlerAndExits) {
    EXPECT_EXIT(
        {
            pc::setEndHandler([] { fprintf(stderr, "handler ran\n"); });
            pc::endProgram(6);
        },
        ::testing::ExitedWithCode(6), "handler ran");
}

void opensAFile() {
    char pattern[] = "/tmp/langdoor-descriptor-XXXXXX";
    std::string name = std::string(mkdtemp(pattern)) + "/SELECT.DAT";
    pc::RecordFile file;
    pc::createRecordFile(file, makeText(name.c_str()), 256);
    int handle = file.handle;
    pc::closeRecordFile(file);
    fs::remove_all(fs::path(name).parent_path());
    // Standard error must not be the selection file.
    _exit(handle > STDERR_FILENO ? 0 : 1);
}

TEST(ProgramTest, StandardDescriptorsClosedByTheBbsAreNoFilesOfTheDoor) {
    EXPECT_EXIT(
        {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            runAsProgram(opensAFile);
        },
        ::testing::ExitedWithCode(0), "");
}

// Whole programs in a child process: the test plays the BBS that signals them.
struct ChildProgram {
    // -1 means there is no child left to reap. The destructor's test for pid > 0 matters: kill
    // with -1 would signal every process it may reach, and a reaped number may already belong to
    // another process.
    pid_t pid = -1;
    int ready = -1;  // the child writes one byte when it waits
    std::string directory;

    ChildProgram() {
        char pattern[] = "/tmp/langdoor-program-XXXXXX";
        directory = mkdtemp(pattern);
    }
    ~ChildProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (ready >= 0) close(ready);
        fs::remove_all(directory);
    }

    // exiting: the child ends as the door's own process does (runProgramAndExit).
    void start(void (*body)(), const char* console = "none", bool exiting = false) {
        // The settings go into the test's own environment before the fork, so the child inherits
        // them; the pipe's write end travels as a number in a variable.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        setenv("LANGDOOR_CONSOLE", console, 1);
        setenv("DOOR_TEST_DIR", directory.c_str(), 1);
        setenv("LANGDOOR_TEST_READY_FD", std::to_string(ends[1]).c_str(), 1);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ends[0]);
            char name[] = "langdoor";
            char* argv[] = {name, nullptr};
            if (exiting) pc::runProgramAndExit(1, argv, body);
            // _exit keeps the child from returning into the test runner, where it would go on with
            // the tests as a second copy.
            _exit(pc::runProgram(1, argv, body));
        }
        // The parent must drop its copy of the write end. If the child dies early, the pipe then
        // closes, poll wakes, read returns 0 and waitReady reports false without waiting out its
        // 10 s.
        close(ends[1]);
        ready = ends[0];
    }

    bool waitReady() {
        pollfd p{ready, POLLIN, 0};
        char byte;
        return poll(&p, 1, 10000) == 1 && read(ready, &byte, 1) == 1;
    }

    // The exit code, or -1 when the child did not end normally within 10 s.
    int exitCode() {
        // waitpid has no timeout, so poll waits on a pidfd, which becomes readable when the
        // process ends. After a timeout pid keeps its value, and the destructor kills the child.
        int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (ended < 0) return -1;
        pollfd p{ended, POLLIN, 0};
        bool gone = poll(&p, 1, 10000) == 1;
        close(ended);
        int status = 0;
        if (!gone || waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that does not exist reads as an empty text, so the tests can also check that a marker
    // was not written.
    std::string file(const char* name) const {
        std::ifstream in(directory + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

void appendMarker(const char* name, const char* line) {
    std::string path = std::string(getenv("DOOR_TEST_DIR")) + "/" + name;
    // Appending makes repeats visible: a handler that ran twice would leave two lines, and the
    // comparison with one would fail.
    std::ofstream(path, std::ios::app) << line << "\n";
}

void signalReady() {
    int fd = atoi(getenv("LANGDOOR_TEST_READY_FD"));
    if (write(fd, "r", 1) != 1) _exit(99);
}

void markEnd() { appendMarker("ended", "handler"); }

void waitsLikeADoor() {
    // The handler has to be in place before the ready byte, because the test signals as soon as
    // that arrives.
    pc::setEndHandler(markEnd);
    signalReady();
    // A door waiting at its prompt: the idle wait blocks in the host between ticks.
    for (;;) pc::biosTickCount();
}

TEST(ProgramTest, EndSignalsEndTheProgramThroughTheHandler) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ChildProgram child;
        child.start(waitsLikeADoor);
        ASSERT_TRUE(child.waitReady());
        kill(child.pid, signalNumber);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.file("ended"), "handler\n");
    }
}

// The end handler runs; the BBS signals the door then, and goes on signalling while it
// finishes. The exit code stays the one the program ended with.
void endsWithSevenAndWaitsInTheHandler() {
    pc::setEndHandler([] {
        // The ready byte is sent from inside the handler, and the loop waits until a signal has
        // been noted, so the signals fall into the end path.
        signalReady();
        while (pc::machine::endSignalArrived == 0) (void)pc::biosTickCount();
        appendMarker("ended", "handler");
    });
    pc::endProgram(7);
}

TEST(ProgramTest, SignalsDuringTheEndPathChangeNothing) {
    ChildProgram child;
    child.start(endsWithSevenAndWaitsInTheHandler, "none", true);
    ASSERT_TRUE(child.waitReady());
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGHUP})
        kill(child.pid, signalNumber);
    EXPECT_EQ(child.exitCode(), 7);
    EXPECT_EQ(child.file("ended"), "handler\n");
}

// The sysop's terminal is a pseudo-terminal the door puts in raw mode; a fault (sent
// here as the signal) still ends the process by that signal, with the modes given back
// first. The end path is not run: the program is in no state to run it.
TEST(ProgramTest, AFaultGivesTheTerminalItsModesBackAndEndsByItsSignal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    auto lineModes = [&slave] {
        termios modes{};
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(tcgetattr(fd, &modes), 0);
        close(fd);
        return modes.c_lflag & (ICANON | ECHO);
    };
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ChildProgram child;
        child.start(waitsLikeADoor, slave.c_str());
        ASSERT_TRUE(child.waitReady());
        EXPECT_EQ(lineModes(), 0u) << "raw while the door runs";
        kill(child.pid, signalNumber);
        // exitCode would turn a death by signal into -1, so the wait is written out here to keep
        // the raw status.
        int ended = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
        ASSERT_GE(ended, 0);
        pollfd p{ended, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        close(ended);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        child.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_EQ(lineModes(), static_cast<tcflag_t>(ICANON | ECHO));
        EXPECT_EQ(child.file("ended"), "");
    }
    close(master);
    setenv("LANGDOOR_CONSOLE", "none", 1);
}

void runsScript() {
    pc::setEndHandler(markEnd);
    std::string script = std::string(getenv("DOOR_TEST_DIR")) + "/script";
    pc::execProgram(makeText("/bin/sh"), makeText(script.c_str()));
    EXPECT_EQ(pc::dosError(), 0);
    appendMarker("continued", "yes");
}

TEST(ProgramTest, WhileAChildRunsTheDoorIgnoresCtrlCAndKeepsAnEndRequest) {
    struct Case {
        const char* script;
        bool continued;
    } cases[] = {
        // Ctrl-C at the terminal reaches the whole group; only the child reacts.
        {"kill -INT $PPID; kill -INT $$; touch \"$DOOR_TEST_DIR/survived\"", true},
        // The BBS ends the door while the shell runs: the door ends once it is back.
        {"kill -TERM $PPID; sleep 0.1; touch \"$DOOR_TEST_DIR/survived\"", false},
    };
    // In the first case the shell kills itself before touch, while the door ignores its SIGINT and
    // goes on. In the second the shell lives to touch the file, and the door ends on its held
    // SIGTERM before it writes continued. So survived exists exactly when continued does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProgram child;
        std::ofstream(child.directory + "/script") << c.script << "\n";
        child.start(runsScript);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.file("ended"), "handler\n");
        EXPECT_EQ(child.file("continued"), c.continued ? "yes\n" : "");
        EXPECT_EQ(fs::exists(child.directory + "/survived"), !c.continued);
    }
}

// The sysop's shell on a door whose caller is an inherited socket: it sees neither the
// socket nor a machine setting, and the rest of the environment as it was.
constexpr int callerDescriptor = 57;  // far above what a shell opens for itself
void runsAShellThatLooks() {
    std::string directory = getenv("DOOR_TEST_DIR");
    std::ofstream(directory + "/script") << "env > \"$DOOR_TEST_DIR/env\"\n"
                                         << "if [ -e /proc/$$/fd/" << callerDescriptor << " ]; then echo open; "
                                         << "else echo closed; fi > \"$DOOR_TEST_DIR/caller\"\n";
    pc::execProgram(makeText("/bin/sh"), makeText((directory + "/script").c_str()));
    EXPECT_EQ(pc::dosError(), 0);
    appendMarker("continued", "yes");
}

TEST(ProgramTest, AProgramTheDoorRunsInheritsNoCallerSocketAndNoMachineSetting) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // dup2 leaves the copy without close-on-exec, so the shell would inherit 57 unless the door
    // holds it back.
    ASSERT_EQ(dup2(pair[0], callerDescriptor), callerDescriptor);
    close(pair[0]);
    setenv("LANGDOOR_COM1", ("fd:" + std::to_string(callerDescriptor)).c_str(), 1);
    setenv("LANGDOOR_VIDEO", "mono", 1);
    setenv("DOOR_TEST_KEPT", "kept as it was", 1);
    {
        ChildProgram child;
        child.start(runsAShellThatLooks);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.file("continued"), "yes\n");
        EXPECT_EQ(child.file("caller"), "closed\n");
        std::string env = child.file("env");
        // The prefix also covers what start sets for the child, such as LANGDOOR_CONSOLE.
        // DOOR_TEST_DIR lacks it and must get through, since the script writes its results there.
        EXPECT_EQ(env.find("LANGDOOR_"), std::string::npos) << env;
        EXPECT_NE(env.find("DOOR_TEST_KEPT=kept as it was\n"), std::string::npos) << env;
    }
    unsetenv("LANGDOOR_COM1");
    unsetenv("LANGDOOR_VIDEO");
    unsetenv("DOOR_TEST_KEPT");
    close(callerDescriptor);
    close(pair[1]);
}

std::string execDirectory;
void runsPrograms() {
    // The command line puts two blanks between the names, and one name holds a literal $HOME:
    // splitting must yield two arguments and leave the dollar sign alone.
    std::string a = execDirectory + "/a", b = execDirectory + "/b$HOME";
    pc::execProgram(makeText("/usr/bin/touch"), makeText((a + "  " + b).c_str()));
    EXPECT_EQ(pc::dosError(), 0);
    // A program that cannot be found sets error 2 and returns to the body instead of ending the
    // door.
    pc::execProgram(makeText("/usr/bin/no-such-program"), makeText(""));
    EXPECT_EQ(pc::dosError(), 2);
    // SHELL names touch for the next call, so the file called shell appears only if that call ran
    // what SHELL names.
    setenv("SHELL", "/usr/bin/touch", 1);
    pc::execProgram(makeText(""), makeText((execDirectory + "/shell").c_str()));
    EXPECT_EQ(pc::dosError(), 0);
    unsetenv("SHELL");
    std::ofstream(execDirectory + "/script") << "touch \"" << execDirectory << "/sh\"\n";
    pc::execProgram(makeText(""), makeText((execDirectory + "/script").c_str()));
    EXPECT_EQ(pc::dosError(), 0);
}

TEST(ProgramTest, ExecProgramSplitsTheCommandLineWithoutAShell) {
    char pattern[] = "/tmp/langdoor-exec-XXXXXX";
    execDirectory = mkdtemp(pattern);
    const char* shell = getenv("SHELL");
    // The copy is needed because the body's setenv and unsetenv can invalidate the pointer getenv
    // returned. If SHELL was not set before, the body's unsetenv already leaves it so.
    std::string savedShell = shell != nullptr ? shell : "";
    EXPECT_EQ(runAsProgram(runsPrograms), 0);
    if (shell != nullptr) setenv("SHELL", savedShell.c_str(), 1);
    EXPECT_TRUE(fs::exists(execDirectory + "/a"));
    EXPECT_TRUE(fs::exists(execDirectory + "/b$HOME"));  // no shell expanded it
    EXPECT_TRUE(fs::exists(execDirectory + "/shell"));
    EXPECT_TRUE(fs::exists(execDirectory + "/sh"));
    fs::remove_all(execDirectory);
}

}  // namespace
