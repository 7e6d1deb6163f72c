#pragma once
// Runs a drop-file reader as the whole program on a headless console, with its drop
// files in a directory of their own, and reads back how the program ended.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace readerrun {

// A fresh directory for one test's drop files, removed with its contents.
class DropDirectory {
public:
    DropDirectory();
    ~DropDirectory();
    DropDirectory(const DropDirectory&) = delete;
    DropDirectory& operator=(const DropDirectory&) = delete;

    void write(const char* name, const std::string& bytes) const;
    void makeReadOnly(const char* name) const;
    std::string hostName(const char* name) const;
    // As configuration line 2 leaves it: the directory with a trailing backslash.
    Text dropPath() const;

private:
    std::string directory;
};

// count lines, each ended by CR LF. A line not given holds 900 + its number, so a
// map read one line off shows up as a wrong value.
std::string dropLines(int count, const std::map<int, std::string>& lines);

struct Outcome {
    int exitCode = -1;
    bool returned = false;   // the reader came back to its caller
    uint32_t bells = 0;
    std::string screen;      // row 1 of the local screen, trailing blanks cut
    uint8_t cursorColumn = 0;
    uint8_t cursorRow = 0;
};

// doorState is left as the test set it; the screen is cleared before the reader runs.
Outcome runReader(void (*reader)());

// The failure report: exit code 0, two bells, the message on row 1, the cursor at the
// start of row 2, the reader never back.
::testing::AssertionResult endedWithMessage(const Outcome& outcome, const std::string& message);
// A complete read: back in its caller, nothing on the screen, no bell.
::testing::AssertionResult readCompletely(const Outcome& outcome);

// prefix + the drop path in capitals + suffix, as a failure report shows it.
std::string failureLine(const char* prefix, const Text& dropPath, const char* suffix);

// Power-on door state with the directory as the drop path.
void resetDoorState(const DropDirectory& directory);

std::string textString(const Text& text);
Text hostText(const std::string& s);

}  // namespace readerrun
