/*
 * Runs a drop-file reader under pc::runProgram and turns its ending into an Outcome. DropDirectory
 * supplies a temporary directory with the files to read, and resetDoorState points doorState at it
 * before runReader is called. Since the program body and the end handler are plain functions,
 * runReader hands them the reader and takes back the result through file-wide variables, so runs
 * cannot be nested.
 */
#include "dropfiles/reader_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "door/door_state.h"
#include "platform/console.h"
#include "platform/program.h"

namespace readerrun {

namespace {

void (*readerToRun)() = nullptr;
Outcome outcome;
uint32_t bellsBefore = 0;

// Runs at the end of the program, after a return as well as after a failure report.
void noteEnd() {
    const uint8_t* video = pc::videoMemory(pc::colorSegment);
    std::string row;
    // A cell is two bytes, character then attribute, so column 79 is at byte 158 and the odd bytes
    // are skipped.
    for (int column = 0; column < 80; ++column) row += static_cast<char>(video[column * 2]);
    // For a blank row the search gives npos, and adding 1 wraps it to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    outcome.screen = row;
    outcome.bells = pc::bellCount() - bellsBefore;
    outcome.cursorColumn = pc::whereX();
    outcome.cursorRow = pc::whereY();
}

void readerProgram() {
    // Window, colour and clearing come first, so a message of an earlier run cannot be taken for
    // this reader's.
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 7;
    pc::clearWindow();
    // Taken just before the reader, as the count is a running total.
    bellsBefore = pc::bellCount();
    pc::setEndHandler(noteEnd);
    readerToRun();
    outcome.returned = true;
}

}  // namespace

DropDirectory::DropDirectory() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/ldXXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory = pattern;
}

DropDirectory::~DropDirectory() {
    std::error_code ignored;
    // The error_code form reports trouble without throwing, which a destructor must not do.
    std::filesystem::remove_all(directory, ignored);
}

void DropDirectory::write(const char* name, const std::string& bytes) const {
    // Binary mode keeps the bytes as given; the stream closes when the function ends, before a
    // reader opens the file.
    std::ofstream out(hostName(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

void DropDirectory::makeReadOnly(const char* name) const { ::chmod(hostName(name).c_str(), 0444); }

std::string DropDirectory::hostName(const char* name) const { return directory + "/" + name; }

// The backslash at the end is needed because file names are joined straight on, as failureLine
// also does.
Text DropDirectory::dropPath() const { return hostText(directory + "\\"); }

std::string dropLines(int count, const std::map<int, std::string>& lines) {
    std::string bytes;
    for (int line = 1; line <= count; ++line) {
        auto given = lines.find(line);
        bytes += given != lines.end() ? given->second : std::to_string(900 + line);
        bytes += "\r\n";
    }
    return bytes;
}

Outcome runReader(void (*reader)()) {
    ::setenv("LANGDOOR_CONSOLE", "none", 1);
    ::unsetenv("LANGDOOR_DRIVE_C");
    readerToRun = reader;
    // Drops the result of the run before.
    outcome = Outcome{};
    char programName[] = "langdoor";
    // argv takes writable strings and ends with a null pointer, as for main.
    char* argv[] = {programName, nullptr};
    outcome.exitCode = pc::runProgram(1, argv, readerProgram);
    return outcome;
}

::testing::AssertionResult endedWithMessage(const Outcome& outcome, const std::string& message) {
    if (outcome.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << outcome.exitCode;
    if (outcome.returned) return ::testing::AssertionFailure() << "the reader returned";
    if (outcome.bells != 2) return ::testing::AssertionFailure() << outcome.bells << " bells";
    if (outcome.screen != message)
        return ::testing::AssertionFailure() << "screen \"" << outcome.screen << "\", expected \"" << message << "\"";
    if (outcome.cursorColumn != 1 || outcome.cursorRow != 2)
        return ::testing::AssertionFailure() << "cursor at " << int{outcome.cursorColumn} << "," << int{outcome.cursorRow};
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult readCompletely(const Outcome& outcome) {
    if (outcome.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << outcome.exitCode;
    if (!outcome.returned)
        return ::testing::AssertionFailure() << "the reader ended the program: \"" << outcome.screen << "\"";
    if (outcome.bells != 0 || !outcome.screen.empty())
        return ::testing::AssertionFailure() << "it wrote \"" << outcome.screen << "\"";
    return ::testing::AssertionSuccess();
}

std::string failureLine(const char* prefix, const Text& dropPath, const char* suffix) {
    std::string line = prefix;
    for (uint16_t i = 0; i < dropPath.length; ++i) {
        char c = static_cast<char>(dropPath.bytes[i]);
        line += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return line + suffix;
}

void resetDoorState(const DropDirectory& directory) {
    doorState = DoorState{};
    doorState.dropPath = directory.dropPath();
}

std::string textString(const Text& text) {
    // Goes by the length, so zero bytes inside the text are kept.
    return std::string(reinterpret_cast<const char*>(text.bytes), text.length);
}

Text hostText(const std::string& s) {
    // The length is 16 bits wide, so s may hold at most 65535 bytes.
    return makeText(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
}

}  // namespace readerrun
