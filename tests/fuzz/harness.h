#pragma once
// What every fuzz target shares: a process set up once (headless console, no line
// wired, a scratch directory), whole-program runs on the virtual clock in that
// directory, and the report of a property that does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/text.h"
#include "support/text.h"  // texts as strings and back

namespace fuzz {

// Once, from LLVMFuzzerInitialize (the harness's): the process set up, then the
// target's own preparation, where a target has one. The scratch directory goes at the
// process's exit.
void setUp();
void prepareTarget();
// The program runs in the scratch directory; libFuzzer's own paths (the corpus, the
// artifacts) are relative to the directory the target was started in, which every
// input gives back.
void enterScratch();
void leaveScratch();
const std::string& scratch();  // its host path
Text scratchDosPath();         // the same with a closing backslash, as a drop path is

// In the scratch directory; directories on the way are made.
void writeFile(const std::string& name, const std::string& bytes);
std::string readFile(const std::string& name);
void removeFile(const std::string& name);

// body runs as the whole program, in the scratch directory, with the parameters after the program's name, at
// 10:00 on the virtual clock, on a machine at power-on (the serial hardware reset, a
// blank screen with the full window, no key waiting). With a caller, a scripted caller
// is on COM1 from the start, carrier up, and caller() writes its script
// (pc::scriptCaller). The fuzzer's own signals stay the fuzzer's in the run (a run
// one of them cut short in the program's start-up is made again). Gives the exit code.
int runProgram(void (*body)(), const std::vector<std::string>& args = {}, void (*caller)() = nullptr);
// What the door sent the scripted caller on COM1 since the last look.
std::string heardByCaller();

// 4000 bytes of blanks in light grey, as a cleared screen holds them.
const std::string& blankScreen();

// The door state and the door's own modules as at power-on; the port closed.
void freshDoor();

// A property of the target that does not hold: reported the way a sanitizer reports
// its findings, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);
inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

// An input read from its front, so that a seed is easy to write by hand: single bytes,
// and pieces written as a length byte and that many bytes (cut short at the end).
class Input {
public:
    Input(const uint8_t* bytes, size_t size) : bytes(bytes), size(size) {}
    uint8_t byte();  // 0 once the input is used up
    std::string piece();
    std::string rest();
    bool empty() const { return at >= size; }

private:
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
};

// How a host splits bytes into reads: a count (of at most 16), then one byte a read
// for its size (1 to most); the bytes split so, the last read taking the rest. Each
// read is a vector of its own, exactly its size, so a look past it is caught.
std::vector<uint16_t> readSizes(Input& in, uint16_t most);
std::vector<std::vector<uint8_t>> inReads(const std::string& bytes, const std::vector<uint16_t>& sizes);

}  // namespace fuzz
